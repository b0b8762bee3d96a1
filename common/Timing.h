#pragma once
#include <windows.h>

// Every fixed wait and time limit of the programs, in one table. The product uses the
// values as they stand; a test run may scale them all down with HALCYX_TIMING_SCALE
// (a factor such as 0.05, read once at start).
enum class Timing {
    PipeOpenRetryPause,   // pause between attempts to open a pipe that is not there
    PipeBusyRetryPause,   // pause after a failed wait for a busy pipe
    PipeWritePause,       // pause before a request record is written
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
