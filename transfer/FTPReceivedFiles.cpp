#include "FTPReceivedFiles.h"

#include <windows.h>

// File names compare as the file system does: without regard to case.
bool CFTPReceivedFiles::NoCase::operator()(const std::wstring& a, const std::wstring& b) const
{
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) == CSTR_LESS_THAN;
}

void CFTPReceivedFiles::Add(const std::wstring& name)
{
    CAutoLock lock(m_lock);
    m_names.insert(name);
}

bool CFTPReceivedFiles::Contains(const std::wstring& name) const
{
    CAutoLock lock(m_lock);
    return m_names.count(name) != 0;
}
