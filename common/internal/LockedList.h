#pragma once
// Internal to common: one list of shared entries with its own lock, the shape of the wrapper's lists.
#include "CritSec.h"

#include <algorithm>
#include <memory>
#include <vector>

template <class T, template <class...> class Seq = std::vector>
class LockedList {
public:
    using Ptr = std::shared_ptr<T>;
    using Items = Seq<Ptr>;

    int Count()
    {
        CAutoLock lock(m_lock);
        return (int)m_items.size();
    }
    // The entry at index, shared with the caller; false when there is none there.
    bool At(int index, Ptr& out)
    {
        CAutoLock lock(m_lock);
        if (index < 0 || (size_t)index >= m_items.size()) return false;
        out = m_items[index];
        return out != nullptr;
    }
    // The first entry that matches; out is untouched when none does.
    template <class Match>
    bool Find(Match match, Ptr& out)
    {
        CAutoLock lock(m_lock);
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Ptr& p) { return p && match(*p); });
        if (it == m_items.end()) return false;
        out = *it;
        return true;
    }
    template <class Match>
    bool Any(Match match)
    {
        Ptr found;
        return Find(match, found);
    }
    // Removes the first entry that matches; it is released after the lock is left.
    template <class Match>
    bool EraseFirst(Match match)
    {
        Ptr removed;
        CAutoLock lock(m_lock);
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Ptr& p) { return p && match(*p); });
        if (it == m_items.end()) return false;
        removed = std::move(*it);
        m_items.erase(it);
        return true;
    }
    // work(items) under the list's lock, for what the operations above do not cover.
    template <class Work>
    auto With(Work work)
    {
        CAutoLock lock(m_lock);
        return work(m_items);
    }
    // Empties the list; then, still under the lock, after(). The entries are released after
    // the lock is left.
    template <class After>
    void Clear(After after)
    {
        Items removed;
        CAutoLock lock(m_lock);
        removed.swap(m_items);
        after();
    }
    void Clear()
    {
        Clear([] {});
    }

private:
    CCritSec m_lock;
    Items m_items;
};
