/*
 * Keeps a map from file name to the sender that owns it, behind one lock that each method of the
 * class takes. A connection draws its number first, then claims a name or adds it outright; once
 * Add has set the stored flag, IsStoredBy lets that sender's next store replace the file. Nothing
 * here removes an entry, so a name keeps its first owner.
 */
#include "FTPReceivedFiles.h"

#include <windows.h>

// File names compare as the file system does: without regard to case.
bool CFTPReceivedFiles::NoCase::operator()(const std::wstring& a, const std::wstring& b) const
{
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) == CSTR_LESS_THAN;
}

CFTPReceivedFiles::Sender CFTPReceivedFiles::NewSender()
{
    CAutoLock lock(m_lock);
    // Counting before returning makes the first number 1 and leaves 0 for none.
    return ++m_lastSender;
}

bool CFTPReceivedFiles::Claim(const std::wstring& name, Sender sender)
{
    CAutoLock lock(m_lock);
    auto found = m_names.find(name);
    if (found != m_names.end()) return found->second.sender == sender;
    m_names.emplace(name, Entry{sender, false});
    return true;
}

void CFTPReceivedFiles::Add(const std::wstring& name, Sender sender)
{
    CAutoLock lock(m_lock);
    // An existing entry stays as it is, so another sender's name is neither taken over nor marked.
    Entry& entry = m_names.emplace(name, Entry{sender, false}).first->second;
    if (entry.sender == sender) entry.stored = true;
}

bool CFTPReceivedFiles::Contains(const std::wstring& name) const
{
    CAutoLock lock(m_lock);
    return m_names.count(name) != 0;
}

bool CFTPReceivedFiles::IsFrom(const std::wstring& name, Sender sender) const
{
    CAutoLock lock(m_lock);
    auto found = m_names.find(name);
    return found != m_names.end() && found->second.sender == sender;
}

bool CFTPReceivedFiles::IsStoredBy(const std::wstring& name, Sender sender) const
{
    CAutoLock lock(m_lock);
    auto found = m_names.find(name);
    return found != m_names.end() && found->second.sender == sender && found->second.stored;
}
