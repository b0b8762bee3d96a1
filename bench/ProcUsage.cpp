// proc_usage NAME: the handle count, private bytes and their peak of each running process of
// that image name in this machine, one line each, for the soak to sample from outside.
#include "Handle.h"
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// Wine answers every handle count with 0: the system's list of all handles is counted instead.
// (Asking each handle value of the other process through DuplicateHandle hung at times.)
DWORD CountHandles(DWORD pid, HANDLE process)
{
    DWORD count = 0;
    if (GetProcessHandleCount(process, &count) && count) return count;
    const NTSTATUS lengthMismatch = (NTSTATUS)0xC0000004L;
    std::vector<BYTE> buffer(1 << 20);
    NTSTATUS status;
    ULONG needed = 0;
    while ((status = NtQuerySystemInformation(SystemHandleInformation, buffer.data(), (ULONG)buffer.size(),
                                              &needed)) == lengthMismatch &&
           buffer.size() < (256u << 20))
        buffer.resize(buffer.size() * 2);
    if (status < 0) return 0;
    const auto* list = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
    for (ULONG i = 0; i < list->Count; ++i)
        if (list->Handle[i].OwnerPid == pid) ++count;
    return count;
}

bool Report(DWORD pid)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) return false;
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        return false;
    // Wine leaves PrivateUsage 0; its commit charge is the same figure.
    SIZE_T priv = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    std::printf("pid=%lu handles=%lu private-bytes=%llu peak-private-bytes=%llu\n", pid, CountHandles(pid, process.Get()),
                (unsigned long long)priv, (unsigned long long)counters.PeakPagefileUsage);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: proc_usage IMAGE-NAME\n", stderr);
        return 2;
    }
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 2;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (_wcsicmp(entry.szExeFile, argv[1]) == 0 && Report(entry.th32ProcessID)) ++found;
    return found ? 0 : 1;
}
