// The join points of the wizards, the receive process and the pipe servers.
#include "TraySeams.h"

#include "TrayFileReceive.h"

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
    WorkerCommands commands;
    // Shared by the two commands; it lives as long as the worker keeps its commands.
    auto receive = std::make_shared<CTrayFileReceive>();
    commands.StartFileReceive = [receive](WizardPageContext& context, HANDLE quit) {
        return receive->StartFileReceive(context, quit);
    };
    commands.StopFileReceive = [receive] { receive->StopFileReceive(); };
    return commands;
}

std::unique_ptr<ITrayPipeServers> DefaultPipeServers()
{
    return std::make_unique<NoPipeServers>();
}
