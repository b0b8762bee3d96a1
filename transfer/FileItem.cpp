// The locked list of received files.
#include "FileItem.h"

#include <algorithm>

bool CFileItemList::AddFileItem(const std::wstring& name, uint64_t size)
{
    if (name.empty() || size == 0) return false;
    // Held over both the search and the append, so two threads cannot add the same name twice.
    CAutoLock lock(m_lock);
    bool known = std::any_of(m_items.begin(), m_items.end(), [&](const CFileItem& i) { return i.name == name; });
    if (known) return false;
    m_items.push_back({name, size});
    return true;
}

void CFileItemList::FreeFileItems()
{
    CAutoLock lock(m_lock);
    m_items.clear();
}

std::vector<std::wstring> CFileItemList::CollectReceivedFiles() const
{
    // The names are copied under the lock, so the caller can use them after the list has been
    // freed.
    CAutoLock lock(m_lock);
    std::vector<std::wstring> names;
    for (auto& item : m_items) names.push_back(item.name);
    return names;
}
