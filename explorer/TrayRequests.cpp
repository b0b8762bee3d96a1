// Each request is one connection of its own to the tray's server pipe and one 48-byte record.
#include "TrayRequests.h"

#include "NamedPipeClient.h"
#include "TextUtil.h"
#include "Timing.h"
#include "Trace.h"
#include "TraceText.h"

#include <cwchar>
#include <memory>

namespace {

// Holds the lock only when it was free: a request never waits for another one.
class TryScope {
public:
    explicit TryScope(CCritSec& lock) : m_lock(lock), m_held(lock.TryLock()) {}
    // Unlocks only what this object locked itself; without the m_held test a refused request would
    // release the lock under the one still running.
    ~TryScope()
    {
        if (m_held) m_lock.Unlock();
    }
    TryScope(const TryScope&) = delete;
    TryScope& operator=(const TryScope&) = delete;
    bool Held() const { return m_held; }

private:
    CCritSec& m_lock;
    bool m_held;
};

// A null mac leaves the address field all zero, which is how the add-device record goes out.
PIPE_CMD_DATA Request(const BYTE* mac, PIPE_COMMAND command)
{
    PIPE_CMD_DATA data;
    InitPipeCmdData(data);
    if (mac) memcpy(data.mac, mac, sizeof(data.mac));
    // Has to follow InitPipeCmdData, which zeroes the record and presets eGET_DEVICE_STATUS.
    data.command = command;
    return data;
}

// Opens, writes the record and closes without reading; false when the tray was not reached.
bool SendOnly(const PIPE_CMD_DATA& data)
{
    CNamedPipeClient client(kTrayServerPipeName);
    if (!client.OpenConnection(true)) return false;
    return client.WriteData(&data, sizeof(data));
}

} // namespace

CCritSec& PipeRequestLock()
{
    static CCritSec lock;
    return lock;
}

void InitPipeCmdData(PIPE_CMD_DATA& data)
{
    memset(&data, 0, sizeof(data));
    data.command = eGET_DEVICE_STATUS;
}

// Returns kTrayUnreachable only when the lock is taken or the pipe does not open. Once the pipe is
// open, a failed write, a failed read or a short answer leaves connected at the zero set by
// Request, so the result is kTrayNotConnected and ip stays empty.
TrayStatus ObtainConnectionStatus(CCritSec& lock, const BYTE mac[6], std::wstring& ip)
{
    ip.clear();
    TryScope scope(lock);
    if (!scope.Held()) return kTrayUnreachable;
    PIPE_CMD_DATA data = Request(mac, eGET_DEVICE_STATUS);
    WFDTrace(false, "Inside ObtainConnectionStatus");
    CNamedPipeClient client(kTrayServerPipeName);
    if (!client.OpenConnection(true)) return kTrayUnreachable;
    if (client.WriteData(&data, sizeof(data))) {
        std::unique_ptr<wchar_t[]> answer;
        DWORD length = 0;
        if (client.ReadData(answer, length, TimingMs(Timing::TrayStatusReadLimit)) && length >= sizeof(data)) {
            // The answer replaces the request in the same record, so connected and ip are the
            // tray's from here on.
            memcpy(&data, answer.get(), sizeof(data));
            // The answer comes from outside: its text need not end inside the field.
            ip = TrimText(std::wstring(data.ip, wcsnlen(data.ip, _countof(data.ip))));
            if (!ip.empty())
                WFDTrace(false, "CFolderViewCommandProvider::s_GetConnectionStatus-Connected Value and IP Address:%d,%s\n",
                         data.connected, TraceText(ip).c_str());
            else
                WFDTrace(false, "CFolderViewCommandProvider::s_GetConnectionStatus-Connected Value:%d\n", data.connected);
        }
    } else {
        WFDTrace(true, "CFolderViewCommandProvider::s_GetConnectionStatus-Write data failed");
    }
    // Only the exact value 1 means connected; a 2, for instance, gives kTrayNotConnected.
    return data.connected == 1 ? kTrayConnected : kTrayNotConnected;
}

int ConnectDisconectDevice(CCritSec& lock, const BYTE mac[6], bool connect)
{
    std::wstring ip;
    // The status call takes and releases the lock itself, so the scope below comes after it. The
    // lock is free in between: if another request gets it first, the command is not sent. Status
    // and command travel over two separate connections.
    if (ObtainConnectionStatus(lock, mac, ip) == kTrayUnreachable) return 0;
    TryScope scope(lock);
    if (!scope.Held()) return 0;
    PIPE_CMD_DATA data = Request(mac, connect ? eCONNECT_DEVICE : eDISCONNECT_DEVICE);
    WFDTrace(false, "Inside ConnectDisconectDevice");
    WFDTrace(false, "Entering OpenConnection in ConnectDisconectDevice");
    if (SendOnly(data))
        WFDTrace(false, "Connect/Disconnect command being handled, %2x:%2x:%2x:%2x:%2x:%2x\n", mac[0], mac[1], mac[2],
                 mac[3], mac[4], mac[5]);
    return 0;
}

int s_OnAddDeviceConnect(CCritSec& lock)
{
    TryScope scope(lock);
    if (!scope.Held()) return 0;
    // No status request goes first, since there is no device to ask about; the tray sees a single
    // record.
    PIPE_CMD_DATA data = Request(nullptr, eADD_DEVICE);
    if (SendOnly(data))
        WFDTrace(false, "Add device command being handled, %2x::%2x::%2x::%2x::%2x::%2x\n", data.mac[0], data.mac[1],
                 data.mac[2], data.mac[3], data.mac[4], data.mac[5]);
    return 0;
}
