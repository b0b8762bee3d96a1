#pragma once
#include <CritSec.h>

#include <set>
#include <string>

// Names of the files that this receive process created in the receive folder. Only these
// are shown to the peer (listing, sizes, times) and only these may be replaced by a STOR.
class CFTPReceivedFiles {
public:
    void Add(const std::wstring& name);
    bool Contains(const std::wstring& name) const;

private:
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    mutable CCritSec m_lock;
    std::set<std::wstring, NoCase> m_names;
};
