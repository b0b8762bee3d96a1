#pragma once
// The control pipe of the process that hosts this machine's radio: every other process of
// the machine (and every test) reaches the radio through it.
#include "Engine.h"
#include <string>

namespace zrdsim {

Bytes EncodeNotification(const Notification& n);
bool DecodeNotification(const Bytes& b, Notification* n);

class PipeServer {
public:
    // Makes this process the machine's host for good, unless another process is; then the
    // first instance of the pipe (null when that fails; the server retries).
    static bool Claim(const std::wstring& machine, const std::wstring& name, HANDLE* first);
    PipeServer(const std::wstring& name, HANDLE firstInstance, Engine* engine);
    void Start();

private:
    void Listen();
    void Serve(HANDLE pipe);
    const std::wstring m_name;
    HANDLE m_first;
    Engine* m_engine;
};

} // namespace zrdsim
