#pragma once
// Stand-ins for the wizards of the worker thread: each records its call and may be held.
#include "CritSec.h"
#include "Handle.h"
#include "TraySeams.h"

#include <string>
#include <vector>

class RecordingCommands {
public:
    RecordingCommands() : m_release(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    // While held, every command waits inside until Release.
    void Hold() { ResetEvent(m_release.Get()); }
    void Release() { SetEvent(m_release.Get()); }
    std::vector<std::wstring> Seen() const;
    WorkerCommands Commands();

private:
    void Record(const std::wstring& what);
    mutable CCritSec m_lock;
    std::vector<std::wstring> m_seen;
    UniqueHandle m_release;
};
