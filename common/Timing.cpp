#include "Timing.h"

#include <cstdlib>

namespace {

constexpr TimingEntry kTimings[] = {
    {Timing::PipeOpenRetryPause, "PipeOpenRetryPause", 200},
    {Timing::PipeBusyRetryPause, "PipeBusyRetryPause", 3000},
    {Timing::PipeWritePause, "PipeWritePause", 500},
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
    {Timing::SendToQueryReadLimit, "SendToQueryReadLimit", 30000},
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
    // Tray wizards
    {Timing::WizardCheckDiscovery, "WizardCheckDiscovery", 2000},
    {Timing::WizardDeviceScan, "WizardDeviceScan", 40000},
    {Timing::WizardConnectLimit, "WizardConnectLimit", 121000},
    {Timing::WizardDiscoveryPoll, "WizardDiscoveryPoll", 500},
};
constexpr bool InEnumOrder()
{
    for (size_t i = 0; i < sizeof(kTimings) / sizeof(kTimings[0]); ++i)
        if ((size_t)kTimings[i].id != i) return false;
    return sizeof(kTimings) / sizeof(kTimings[0]) == (size_t)Timing::Count;
}
static_assert(InEnumOrder(), "one entry per wait, in the order of the enum");

double ReadScale()
{
    wchar_t text[64] = {};
    DWORD n = GetEnvironmentVariableW(L"HALCYX_TIMING_SCALE", text, 64);
    if (n == 0 || n >= 64) return 1.0;
    double scale = wcstod(text, nullptr);
    return (scale > 0.0 && scale <= 1.0) ? scale : 1.0;
}

} // namespace

double TimingScale()
{
    static const double scale = ReadScale();
    return scale;
}

DWORD TimingBaseMs(Timing id)
{
    return kTimings[(size_t)id].ms;
}

DWORD TimingMs(Timing id)
{
    DWORD base = TimingBaseMs(id);
    if (base == 0 || base == INFINITE) return base;
    DWORD scaled = (DWORD)(base * TimingScale());
    return scaled ? scaled : 1;
}
