#pragma once
// The bytes in use in every heap of this process, for tests that look for what a repeated
// action leaves behind.
#include <windows.h>

#include <vector>

inline SIZE_T BusyHeapBytes()
{
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps((DWORD)heaps.size(), heaps.data()));
    SIZE_T busy = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        HeapUnlock(heap);
    }
    return busy;
}
