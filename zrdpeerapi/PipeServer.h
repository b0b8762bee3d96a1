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
    // Creates the first instance of the pipe; null when another process already serves it.
    static HANDLE Claim(const std::wstring& name);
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
