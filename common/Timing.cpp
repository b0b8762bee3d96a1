#include "Timing.h"

#include <cstdlib>

namespace {

constexpr TimingEntry kTimings[] = {
    {Timing::PipeOpenRetryPause, "PipeOpenRetryPause", 200},
    {Timing::PipeBusyRetryPause, "PipeBusyRetryPause", 3000},
    {Timing::PipeWritePause, "PipeWritePause", 500},
    {Timing::PipeBusyWaitSlice, "PipeBusyWaitSlice", 100},
    {Timing::PipeBusyWaitLimit, "PipeBusyWaitLimit", 120000},
    {Timing::DiscoveryAdapterWait, "DiscoveryAdapterWait", 15000},
    {Timing::DiscoveryStartWait, "DiscoveryStartWait", 15000},
    {Timing::DiscoveryStartGrace, "DiscoveryStartGrace", 2000},
    {Timing::DiscoveryStopPoll, "DiscoveryStopPoll", 500},
    {Timing::DiscoveryStopSettle, "DiscoveryStopSettle", 5000},
    {Timing::StopLinkPause, "StopLinkPause", 1000},
    // Socket lines and peer queries
    {Timing::LineWritableSlice, "LineWritableSlice", 5000},
    {Timing::LineAddressRetryPause, "LineAddressRetryPause", 500},
    {Timing::LineBindRetryPause, "LineBindRetryPause", 500},
    {Timing::PeerConnectedPoll, "PeerConnectedPoll", 500},
    {Timing::PeerConnectedWait, "PeerConnectedWait", 60000},
    {Timing::PeerReplyWait, "PeerReplyWait", 35000},
    // File sender: the tray's send-to pipe
    {Timing::SendToQueryReadLimit, "SendToQueryReadLimit", 60000},
    {Timing::SendToAddReadLimit, "SendToAddReadLimit", 200000},
    // Tray link manager and device handler thread
    {Timing::LinkAddressFirstPause, "LinkAddressFirstPause", 5000},
    {Timing::LinkAddressRetryPause, "LinkAddressRetryPause", 1000},
    {Timing::SendToWakeWait, "SendToWakeWait", 60000},
    {Timing::DevHdlrAdapterWait, "DevHdlrAdapterWait", 15000},
    {Timing::DevHdlrStopWait, "DevHdlrStopWait", 3000},
    {Timing::InstallWaitLimit, "InstallWaitLimit", 120000},
    {Timing::InstallQuietPeriod, "InstallQuietPeriod", 6000},
    {Timing::InstallQuietPoll, "InstallQuietPoll", 500},
    {Timing::ProgressClosePause, "ProgressClosePause", 500},
    // Tray dialogs
    {Timing::ConnProgressTick, "ConnProgressTick", 1000},
    // Receiving files: the receive process and its progress page
    {Timing::RecvDisconnectPause, "RecvDisconnectPause", 1000},
    {Timing::RecvStopPause, "RecvStopPause", 3000},
    {Timing::RecvNoAddressPause, "RecvNoAddressPause", 3000},
    {Timing::RecvLocalIpRetryPause, "RecvLocalIpRetryPause", 500},
    {Timing::RecvPageShownWait, "RecvPageShownWait", 4000},
    {Timing::RecvHandOverPause, "RecvHandOverPause", 5},
    // Receive FTP server
    {Timing::FtpCommandWait, "FtpCommandWait", 20000},
    {Timing::FtpRecvRequestWait, "FtpRecvRequestWait", 2000},
    {Timing::FtpDataArriveWait, "FtpDataArriveWait", 120000},
    {Timing::FtpDataIdleWait, "FtpDataIdleWait", 20000},
    {Timing::FtpListDoneWait, "FtpListDoneWait", 25000},
    {Timing::FtpSpeedInterval, "FtpSpeedInterval", 1000},
    {Timing::FtpProgressInterval, "FtpProgressInterval", 100},
    {Timing::FtpDataTurnWait, "FtpDataTurnWait", 10000},
    {Timing::FtpIdleYieldWait, "FtpIdleYieldWait", 10000},
    {Timing::FtpSessionIdleLimit, "FtpSessionIdleLimit", 300000},
    // Tray pipe server and peer-query responder
    {Timing::PipeServerCreateRetryPause, "PipeServerCreateRetryPause", 200},
    {Timing::PipeServerIoLimit, "PipeServerIoLimit", 120000},
    {Timing::SendToLinkWait, "SendToLinkWait", 130000},
    {Timing::PeerRespRetryWait, "PeerRespRetryWait", 1000},
    {Timing::PeerRespMessageWait, "PeerRespMessageWait", 30000},
    // Tray program: start-up, status poll, worker thread
    {Timing::TrayStartupDelay, "TrayStartupDelay", 5000},
    {Timing::TrayStatusFirstPoll, "TrayStatusFirstPoll", 4000},
    {Timing::TrayStatusPoll, "TrayStatusPoll", 30000},
    {Timing::TrayWorkerExitWait, "TrayWorkerExitWait", 3000},
    {Timing::StoredConnectRetryPause, "StoredConnectRetryPause", 500},
    {Timing::StoredConnectListWait, "StoredConnectListWait", 15000},
    {Timing::StoredConnectFailPause, "StoredConnectFailPause", 500},
    // FTP client of the file sender
    {Timing::FtpClientConnectWait, "FtpClientConnectWait", 45000},
    {Timing::FtpClientLoginWait, "FtpClientLoginWait", 60000},
    {Timing::FtpClientReplyWait, "FtpClientReplyWait", 20000},
    {Timing::FtpClientAlloWait, "FtpClientAlloWait", 5000},
    {Timing::FtpClientDataReadyWait, "FtpClientDataReadyWait", 120000},
    {Timing::FtpClientFinalReplyWait, "FtpClientFinalReplyWait", 120000},
    {Timing::FtpClientDataStallWait, "FtpClientDataStallWait", 60000},
    // Send wizard of the file sender
    {Timing::SendPollPause, "SendPollPause", 5000},
    {Timing::SendProgressShowPause, "SendProgressShowPause", 500},
    {Timing::SendStopWait, "SendStopWait", 1000},
    {Timing::SendThreadEndWait, "SendThreadEndWait", 60000},
    // Receiving files: the tray worker's receive branch
    {Timing::RecvSpacing, "RecvSpacing", 35000},
    {Timing::RecvRunningWait, "RecvRunningWait", 20000},
    {Timing::RecvReplacePause, "RecvReplacePause", 1000},
    {Timing::RecvReplaceWait, "RecvReplaceWait", 30000},
    {Timing::RecvStartPause, "RecvStartPause", 500},
    {Timing::RecvWaitThreadEndWait, "RecvWaitThreadEndWait", 3000},
    // Device folder: the tray's server pipe and the properties sheet
    {Timing::TrayStatusReadLimit, "TrayStatusReadLimit", 30000},
    {Timing::DeviceStatusPoll, "DeviceStatusPoll", 45000},
    {Timing::RemoteAddressDelay, "RemoteAddressDelay", 800},
    // Tray wizards
    {Timing::WizardCheckDiscovery, "WizardCheckDiscovery", 2000},
    {Timing::WizardDeviceScan, "WizardDeviceScan", 40000},
    {Timing::WizardConnectLimit, "WizardConnectLimit", 121000},
    {Timing::WizardDiscoveryPoll, "WizardDiscoveryPoll", 500},
    // Peer queries (continued)
    {Timing::PeerQueryResendPause, "PeerQueryResendPause", 1000},
    // Tray main window (continued)
    {Timing::ListenMinute, "ListenMinute", 60000},
};
// The loop finds rows out of place: with the first two swapped, row 0 would carry id 1. A row
// missing at the end passes the loop, so the number of rows is compared with Count as well.
constexpr bool InEnumOrder()
{
    for (size_t i = 0; i < sizeof(kTimings) / sizeof(kTimings[0]); ++i)
        if ((size_t)kTimings[i].id != i) return false;
    return sizeof(kTimings) / sizeof(kTimings[0]) == (size_t)Timing::Count;
}
// Without this, a misplaced row would make TimingBaseMs return another wait's time, and a missing
// one could make it read past the table.
static_assert(InEnumOrder(), "one entry per wait, in the order of the enum");

// Falls back to 1.0, the full times, for a factor that is absent or unusable.
double ReadScale()
{
    wchar_t text[64] = {};
    DWORD n = GetEnvironmentVariableW(L"HALCYX_TIMING_SCALE", text, 64);
    // The call returns 0 for an unset or empty variable. For a text that does not fit it returns
    // the size needed, NUL included, which is then above 64, and the buffer must not be used.
    if (n == 0 || n >= 64) return 1.0;
    double scale = wcstod(text, nullptr);
    // wcstod gives 0 for a text that does not start with a number, so "abc" ends as 1.0. A factor
    // can only shorten: 0.05 is taken, 2 is not. NaN fails both comparisons and also gives 1.0.
    return (scale > 0.0 && scale <= 1.0) ? scale : 1.0;
}

} // namespace

double TimingScale()
{
    // A local static is initialised once, even when several threads call at the same time, so all
    // waits share one factor.
    static const double scale = ReadScale();
    return scale;
}

// The index is not checked: id must be a real wait, not Count.
DWORD TimingBaseMs(Timing id)
{
    return kTimings[(size_t)id].ms;
}

DWORD TimingMs(Timing id)
{
    DWORD base = TimingBaseMs(id);
    // Both values have a special meaning in Windows waits, not to wait at all and to wait without
    // end. Scaling INFINITE would turn it into a finite time.
    if (base == 0 || base == INFINITE) return base;
    // The fraction is cut off. As the factor is at most 1, the product cannot exceed the base and
    // fits a DWORD.
    DWORD scaled = (DWORD)(base * TimingScale());
    // With a factor of 0.05, 200 becomes 10, but 5 becomes 0.25 and is cut to 0. It is raised to 1
    // because a zero would turn a pause between attempts into a loop without rest.
    return scaled ? scaled : 1;
}
