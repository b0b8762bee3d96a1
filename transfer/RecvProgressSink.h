#pragma once
// What the receive server tells the receive page about each file, and the guarded, coalesced
// path through which it tells it.
#include "CritSec.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Implemented by the receive progress page; called on the server's data and control threads.
class IRecvProgressSink {
public:
    virtual ~IRecvProgressSink() = default;
    // After blocks of a file; percent 100 with bytes 0 and speed 0: the file is complete.
    virtual void UpdateProgress(const std::wstring& fileName, DWORD percent, uint64_t bytes, DWORD speedKBs) = 0;
    virtual void MarkFileFailed(const std::wstring& fileName) = 0;
};

// Holds the current sink. A call runs under the lock, so that once SetSink has returned no
// call reaches the sink that was replaced. Block reports are thinned to one per interval;
// completion and failure pass at once. Outcomes that come before the first sink (the
// receive process took its time to show its page) are kept and given to that sink.
class CRecvProgressRelay {
public:
    void SetSink(IRecvProgressSink* sink);
    bool HasSink();
    // One report per store in flight; the store's own clock decides what passes.
    struct Clock {
        ULONGLONG last = 0;
        bool any = false;
    };
    void Block(Clock& clock, const std::wstring& fileName, DWORD percent, uint64_t bytes, DWORD speedKBs);
    // False without a sink.
    bool Complete(const std::wstring& fileName);
    bool Failed(const std::wstring& fileName);

private:
    struct Outcome {
        std::wstring fileName;
        bool complete;
    };
    bool Report(const std::wstring& fileName, bool complete);
    static void Tell(IRecvProgressSink& sink, const Outcome& outcome);

    CCritSec m_lock;
    IRecvProgressSink* m_sink = nullptr;
    bool m_hadSink = false;
    std::vector<Outcome> m_early; // until the first sink
};
