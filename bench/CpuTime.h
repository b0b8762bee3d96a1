// The CPU time this process has spent, user and kernel, from its own times.
#pragma once
#include <windows.h>

#include <cstdint>

inline double CpuSeconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) { return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 1e7;
}

// CPU seconds spent since a start, per GiB moved.
inline double CpuPerGiB(double startCpu, uint64_t bytes)
{
    return bytes ? (CpuSeconds() - startCpu) * 1073741824.0 / bytes : 0;
}
