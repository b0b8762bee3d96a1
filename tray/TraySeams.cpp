// The join points of the wizards, the receive process and the pipe servers: none yet.
#include "TraySeams.h"

namespace {

class NoPipeServers : public ITrayPipeServers {
public:
    void Start(HWND) override {}
    void Stop() override {}
    void SignalSendToLinkReady() override {}
};

} // namespace

WorkerCommands DefaultWorkerCommands()
{
    return WorkerCommands();
}

std::unique_ptr<ITrayPipeServers> DefaultPipeServers()
{
    return std::make_unique<NoPipeServers>();
}
