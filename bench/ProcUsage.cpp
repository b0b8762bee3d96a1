// proc_usage NAME [list]: the handle count, private bytes (Wine's figure, their peak, and the private
// memory committed) of each running process of that image name in this machine, one line each,
// for the soak to sample from outside; with list, each handle before that line.
#include "Handle.h"
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

extern "C" NTSTATUS NTAPI NtQueryKey(HANDLE key, int infoClass, void* info, ULONG length, ULONG* needed);

namespace {

// The full name of a registry key or of a named object, for a leaked handle's list line.
std::wstring ObjectName(HANDLE process, USHORT value)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>((ULONG_PTR)value), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return L"";
    UniqueHandle owned(copy);
    const int keyNameInformation = 3;
    std::vector<BYTE> info(4096);
    ULONG needed = 0;
    if (NtQueryKey(copy, keyNameInformation, info.data(), (ULONG)info.size() - 2, &needed) >= 0) {
        ULONG bytes = *reinterpret_cast<ULONG*>(info.data());
        return std::wstring(reinterpret_cast<wchar_t*>(info.data() + sizeof(ULONG)), bytes / sizeof(wchar_t));
    }
    if (NtQueryObject(copy, ObjectNameInformation, info.data(), (ULONG)info.size() - 2, &needed) < 0) return L"";
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(info.data());
    return name->Buffer ? std::wstring(name->Buffer, name->Length / sizeof(wchar_t)) : L"";
}

// Wine answers every handle count with 0: the system's list of all handles is counted instead.
// (Asking each handle value of the other process through DuplicateHandle hung at times.)
// With list, each one is printed too (value, type index, access), for finding a leaked one.
DWORD CountHandles(DWORD pid, HANDLE process, bool list)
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
    const auto* all = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buffer.data());
    for (ULONG i = 0; i < all->Count; ++i) {
        const SYSTEM_HANDLE_ENTRY& h = all->Handle[i];
        if (h.OwnerPid != pid) continue;
        ++count;
        if (list)
            std::printf("handle=0x%x type=%u access=0x%lx %ls\n", h.HandleValue, h.ObjectType, h.AccessMask,
                        ObjectName(process, h.HandleValue).c_str());
    }
    return count;
}

// The process's GDI objects (fonts, bitmaps, brushes: what a window leaves behind when it
// forgets to delete them), as the total and "type:count" pairs. Wine answers GetGuiResources
// with 0: the shared handle table that the system maps into each process is counted instead
// (its address in the process block, 24 bytes an entry, the type in byte 14, 0 when free).
std::string GdiObjects(HANDLE process)
{
    DWORD count = GetGuiResources(process, GR_GDIOBJECTS);
    if (count) return std::to_string(count);
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG got = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &got) < 0) return "?";
    ULONG64 table = 0;
    const SIZE_T tableField = 0xf8; // of the 64-bit process block
    if (!ReadProcessMemory(process, (BYTE*)basic.PebBaseAddress + tableField, &table, sizeof table, nullptr) || !table)
        return "?";
    const size_t entryBytes = 24, entries = 0x10000;
    std::vector<BYTE> all(entryBytes * entries);
    SIZE_T read = 0;
    ReadProcessMemory(process, (void*)(ULONG_PTR)table, all.data(), all.size(), &read);
    std::map<int, int> byType;
    for (size_t i = 0; i + entryBytes <= read; i += entryBytes)
        if (BYTE type = all[i + 14]) ++byType[type];
    int total = 0;
    std::string types;
    for (const auto& [type, n] : byType) {
        total += n;
        types += " " + std::to_string(type) + ":" + std::to_string(n);
    }
    return std::to_string(total) + " (" + types.substr(types.empty() ? 0 : 1) + ")";
}

// The process's windows, top-level and child: a window that outlives its use stays here.
int Windows(DWORD pid)
{
    struct Count {
        DWORD pid;
        int n;
    } count = {pid, 0};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* c = reinterpret_cast<Count*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != c->pid) return TRUE;
            ++c->n;
            EnumChildWindows(window, [](HWND, LPARAM p) -> BOOL { return ++*reinterpret_cast<int*>(p), TRUE; },
                             reinterpret_cast<LPARAM>(&c->n));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.n;
}

// Private memory committed in the process's own address space: what Windows counts as its
// private bytes. Wine's figure (PagefileUsage) is the resident memory of the whole Linux
// process, Wine's own C library included, whose pools keep what its threads freed.
unsigned long long CommittedPrivate(HANDLE process)
{
    unsigned long long total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (BYTE* at = nullptr; VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        BYTE* next = static_cast<BYTE*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

bool Report(DWORD pid, bool list)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, pid));
    if (!process) return false;
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        return false;
    // Wine leaves PrivateUsage 0 and answers the other with the Linux process's resident memory.
    SIZE_T priv = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    std::printf("pid=%lu handles=%lu private-bytes=%llu peak-private-bytes=%llu committed-private=%llu windows=%d "
                "gdi-objects=%s\n",
                pid, CountHandles(pid, process.Get(), list), (unsigned long long)priv,
                (unsigned long long)counters.PeakPagefileUsage, CommittedPrivate(process.Get()), Windows(pid),
                GdiObjects(process.Get()).c_str());
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool list = argc == 3 && wcscmp(argv[2], L"list") == 0;
    if (argc != 2 && !list) {
        std::fputs("usage: proc_usage IMAGE-NAME [list]\n", stderr);
        return 2;
    }
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 2;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (_wcsicmp(entry.szExeFile, argv[1]) == 0 && Report(entry.th32ProcessID, list)) ++found;
    return found ? 0 : 1;
}
