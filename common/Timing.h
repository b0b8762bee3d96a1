#pragma once
#include <windows.h>

// Every fixed wait and time limit of the programs, in one table. The product uses the
// values as they stand; a test run may scale them all down with HALCYX_TIMING_SCALE
// (a factor such as 0.05, read once at start).
enum class Timing {
    PipeOpenRetryPause,   // pause between attempts to open a pipe that is not there
    PipeBusyRetryPause,   // pause after a failed wait for a busy pipe
    PipeWritePause,       // pause before a request record is written
    DiscoveryAdapterWait, // discovery start: wait for an adapter
    DiscoveryStartWait,   // discovery start: wait for the library to report discovery running
    DiscoveryStartGrace,  // discovery start: further wait when it did not report in time
    DiscoveryStopPoll,    // discovery stop: pause between looks at the discovery events
    DiscoveryStopSettle,  // discovery stop: time the events must stay clear after the stop
    StopLinkPause,        // pause after a link stop, whatever its result
    // Socket lines and peer queries
    LineWritableSlice,    // one look at a line's writability; the stop event is checked between
    LineAddressRetryPause, // pause between local-address look-ups of a UDP line
    LineBindRetryPause,   // pause between bind attempts of a UDP line or a TCP manager
    PeerConnectedPoll,    // pause between looks at the query line's connected flag
    PeerConnectedWait,    // longest wait for the query line's connected flag
    PeerReplyWait,        // longest wait for a peer's reply to one query
    // File sender: the tray's send-to pipe
    SendToQueryReadLimit, // read limit for the device-list and FTP-port answers
    SendToAddReadLimit,   // read limit for the answer to the add request
    // Tray link manager and device handler thread
    LinkAddressFirstPause,  // before the first peer address look-up of a link with one peer
    LinkAddressRetryPause,  // between peer address look-ups
    SendToWakeWait,         // for the pipe server to answer the file sender after a link
    DevHdlrAdapterWait,     // device handler start: wait for an adapter
    DevHdlrStopWait,        // device handler stop: each of the two waits for its end
    InstallWaitLimit,       // device installation wait after a link, in all
    InstallQuietPeriod,     // no pending installation for this long ends the wait
    InstallQuietPoll,       // between looks during the quiet period
    ProgressClosePause,     // after the progress window was told to close
    // Tray wizards
    WizardCheckDiscovery,   // device page: first look at discovery after activation
    WizardDeviceScan,       // device page: how long a scan runs before nothing-found
    WizardConnectLimit,     // device and PIN pages: longest wait for a link
    WizardDiscoveryPoll,    // device page: between looks at the discovery event
    Count
};

struct TimingEntry {
    Timing id;
    const char* name;
    DWORD ms;
};

// Scaled value in milliseconds; never below 1 for a non-zero wait.
DWORD TimingMs(Timing id);
// The unscaled table value.
DWORD TimingBaseMs(Timing id);
double TimingScale();
