#pragma once
#include <windows.h>

// Every fixed wait and time limit of the programs, in one table. The product uses the
// values as they stand; a test run may scale them all down with HALCYX_TIMING_SCALE
// (a factor such as 0.05, read once at start).
enum class Timing {
    PipeOpenRetryPause,   // pause between attempts to open a pipe that is not there
    PipeBusyRetryPause,   // pause after a failed wait for a busy pipe
    PipeWritePause,       // pause before a request record is written
    PipeBusyWaitSlice,    // one wait for a busy pipe when the request may be stopped
    PipeBusyWaitLimit,    // all of that wait: the tray pipes' default wait for a busy pipe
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
    SendToQueryReadLimit, // read limit for the device-list and FTP-port answers: beyond the
                          // tray's longest peer query (its set-up and PeerReplyWait)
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
    // Tray dialogs
    ConnProgressTick,       // one step of the connection-progress bar (150 steps, then failure)
    // Receiving files: the receive process and its progress page
    RecvDisconnectPause,    // progress page's Finish or Cancel, before the sender is disconnected
    RecvStopPause,          // receive process stop, after the server was stopped
    RecvNoAddressPause,     // no local address: notice shown, then the wait wizard is closed
    RecvLocalIpRetryPause,  // between local-address look-ups
    RecvPageShownWait,      // longest wait for the progress page before the wait wizard closes
    RecvHandOverPause,      // after the progress page was shown, before the wait wizard closes
    // Receive FTP server
    FtpCommandWait,       // longest wait for the next block of a control connection
    FtpRecvRequestWait,   // longest wait for the receive process to take a store's request
    FtpDataArriveWait,    // longest wait for the data connection of a STOR, STOU or LIST
    FtpDataIdleWait,      // a store ends failed after this long without a block
    FtpListDoneWait,      // longest wait for a listing to be sent
    FtpSpeedInterval,     // speed sample interval of a store
    FtpProgressInterval,  // least time between two progress reports of one store
    FtpDataTurnWait,      // longest wait of a PASV for another session's data connection of its address
    FtpIdleYieldWait,     // a session this long without a command lets the next sender in
    FtpSessionIdleLimit,  // a session this long without a command is closed (421)
    // Tray pipe server and peer-query responder
    PipeServerCreateRetryPause, // after the pipe could not be created
    PipeServerIoLimit,          // longest read, write, or wait for the client to take the answer
    SendToLinkWait,             // add request of the file sender: wait for its link
    PeerRespRetryWait,          // responder: between passes while the link is up
    PeerRespMessageWait,        // responder: one wait for a query
    // Tray program: start-up, status poll, worker thread
    TrayStartupDelay,        // before the tray icon, the library, the worker and the pipes
    TrayStatusFirstPoll,     // status poll until the adapter is first seen
    TrayStatusPoll,          // status poll for the rest of the run
    TrayWorkerExitWait,      // at exit, for the worker thread to end
    StoredConnectRetryPause, // stored-device connect: between looks at the discovery event
    StoredConnectListWait,   // stored-device connect: for new discovery results
    StoredConnectFailPause,  // stored-device connect: after the progress window was closed
    // FTP client of the file sender
    FtpClientConnectWait, // longest wait for the control connection to come up
    FtpClientLoginWait,   // longest time for greeting, USER, PASS and TYPE together
    FtpClientReplyWait,   // longest wait for one reply of the server
    FtpClientAlloWait,    // wait for the answer to ALLO; none lets the file go on
    FtpClientDataReadyWait, // longest wait for the data connection after PASV
    FtpClientFinalReplyWait, // longest wait for the reply after a file's last byte
    FtpClientDataStallWait, // longest time the data connection may take no byte
    // Send wizard of the file sender
    SendPollPause,        // pause between the connect wait's device queries
    SendProgressShowPause, // pause between the send thread's start and the progress page's show
    SendStopWait,         // wait for a stopped send or connect wait thread before the wizard closes
    SendThreadEndWait,    // longest wait for the send thread before its pages go
    // Receiving files: the tray worker's receive branch
    RecvSpacing,             // least time from the end of one receive process to the next
    RecvRunningWait,         // a new receive asked for: wait for the running one to end
    RecvReplacePause,        // after the running receive ended, before it is replaced
    RecvReplaceWait,         // after it was replaced, before the new one starts
    RecvStartPause,          // after a new wait wizard was started, before it is told to wait
    RecvWaitThreadEndWait,   // for the wait wizard to come up, or to end after its Finish was pressed
    // Device folder: the tray's server pipe and the properties sheet
    TrayStatusReadLimit,  // read limit for the answer to a status request
    DeviceStatusPoll,     // properties sheet: period of the status poll
    RemoteAddressDelay,   // properties sheet: one-shot wait before the address look-up
    // Tray wizards
    WizardCheckDiscovery,   // device page: first look at discovery after activation
    WizardDeviceScan,       // device page: how long a scan runs before nothing-found
    WizardConnectLimit,     // device and PIN pages: longest wait for a link
    WizardDiscoveryPoll,    // device page: between looks at the discovery event
    // Peer queries (continued)
    PeerQueryResendPause,   // a question without reply is sent again after this long
    // Tray main window (continued)
    ListenMinute,           // one minute of the listen time-out (LocalSettings ListenTime)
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
