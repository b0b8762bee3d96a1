#pragma once
// The received-files list control: a name column and a size column, newest file first.
#include "ListView.h"

#include <cstdint>
#include <string>

class CFileRecvList : public ListView {
public:
    // Loads the column titles from the resource library and inserts both columns.
    void InsertColumns();
    void AddFileRow(const std::wstring& name, uint64_t size);
    // "1.5 KB" for 1536 bytes; empty for 0.
    static std::wstring SizeText(uint64_t size);
};
