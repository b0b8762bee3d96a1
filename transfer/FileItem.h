#pragma once
// One received file of the current receive process, and the page's locked list of them.
#include "CritSec.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct CFileItem {
    std::wstring name; // as the sender stored it, no folder
    uint64_t size = 0; // bytes received
};

// First in, first out; a name is kept once (exact comparison). The FTP control thread adds,
// the progress UI thread reads and frees.
class CFileItemList {
public:
    // False when nothing was added: empty name, no bytes, or the name is already there.
    bool AddFileItem(const std::wstring& name, uint64_t size);
    void FreeFileItems();
    // The names in the order they completed; empty when none.
    std::vector<std::wstring> CollectReceivedFiles() const;

private:
    mutable CCritSec m_lock;
    std::deque<CFileItem> m_items;
};
