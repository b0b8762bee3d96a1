// The list of sent files that the progress and result pages show: name and size, newest first.
#pragma once
#include "ListView.h"

#include <cstdint>
#include <string>

// One file that reached the peer: its name without directory and the bytes sent.
struct CFileItem {
    std::wstring Name;
    uint64_t Size = 0;
};

// "%.1f  KB" of the size in KiB; empty for 0.
std::wstring FileSizeText(uint64_t size);

class CFileSendList : public ListView {
public:
    // Two columns: file name (200 px) and size (100 px).
    void SetupColumns();
    // A row at the top: the newest file stands first.
    void AddFileRow(const std::wstring& name, uint64_t size);
};
