#pragma once
// One data connection of the receive server: a line, and a thread of the highest normal
// priority that stores the received blocks or sends a listing.
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "CritSec.h"
#include "Handle.h"
#include "PoolThread.h"
#include "PeerTxSrvr.h"
#include "RecvProgressSink.h"

#include <cstdint>
#include <memory>
#include <string>

class CFTPStrUtils;

class CFTPServerDataPort {
public:
    // Writing stops, and the store fails, while the volume has less than this free.
    static constexpr uint64_t FreeSpaceReserve = 64ull << 20;

    CFTPServerDataPort(CFTPStrUtils* strUtils, CRecvProgressRelay* relay);
    // Stops the line and joins the thread before anything they use goes.
    virtual ~CFTPServerDataPort();
    CFTPServerDataPort(const CFTPServerDataPort&) = delete;
    CFTPServerDataPort& operator=(const CFTPServerDataPort&) = delete;

    bool AttachDataSocket(SOCKET* socket);
    // Control thread: hand the data thread its job; the done events say when it ended.
    void RequestStore(bool unique, const std::wstring& fileName, uint64_t announcedSize);
    void RequestList();

    HANDLE StoreDoneEvent() const { return m_storeDoneEvent.Get(); }
    HANDLE ListDoneEvent() const { return m_listDoneEvent.Get(); }
    HANDLE LineStopEvent() const { return m_line ? m_line->m_stopEvent : nullptr; }
    HANDLE PeerClosedEvent() const { return m_line ? m_line->m_peerClosedEvent : nullptr; }
    bool HasLine() const { return m_line && m_line->Line(); }
    bool HasQueuedData() const { return HasLine() && m_line->Line()->ReceiveQueueCount() != 0; }
    DWORD Connected();

    // Results of the last job, read after its done event.
    bool Status() const { return m_status; }
    uint64_t BytesReceived() const { return m_bytesReceived; }

private:
    enum class End { Closed, LineError, Idle, Quit };

    static unsigned __stdcall DataThread(void* port);
    void HandleDataEvents();
    bool StartDataThread();
    bool OpenTargetFile();
    bool ReceiveFile();
    End ReceiveBlocks();
    void ParseRecdMessage(const CMsg& block);
    void WriteBlock(const BYTE* bytes, DWORD count);
    void Sample();
    bool SendListing();

    UniqueHandle m_listRequestEvent{CreateManualResetEvent()};
    UniqueHandle m_listDoneEvent{CreateManualResetEvent()};
    UniqueHandle m_storeRequestEvent{CreateManualResetEvent()};
    UniqueHandle m_storeDoneEvent{CreateManualResetEvent()};
    UniqueHandle m_quitEvent{CreateManualResetEvent()};
    std::unique_ptr<CPeerTxSrvr> m_line;
    CFTPStrUtils* m_strUtils;   // the control connection's; not owned
    CRecvProgressRelay* m_relay; // the manager's; not owned
    CRecvProgressRelay::Clock m_clock;
    CPoolThread m_thread;
    CCritSec m_connectedLock;
    DWORD m_connected = 0;

    // Written by the data thread only, read by the control thread after a done event.
    bool m_unique = false;
    std::wstring m_fileName;
    uint64_t m_announcedSize = 0;
    UniqueHandle m_targetFile;
    bool m_writeFailed = false;
    bool m_status = false;
    uint64_t m_bytesReceived = 0;
    uint64_t m_sampleBytes = 0;
    uint64_t m_checkedBytes = 0;
    ULONGLONG m_sampleTime = 0;
    DWORD m_percent = 0;
    DWORD m_speed = 0;
};
