#pragma once
// A set of control-connection indexes that hands out the most recently added first.
#include <algorithm>
#include <cstddef>
#include <deque>

// The managers' queues keep each index once, and take the newest first; an index queued
// again keeps the place it had.
class CFTPIndexQueue {
public:
    void Add(int index)
    {
        if (!Contains(index)) m_items.push_front(index);
    }
    bool Contains(int index) const { return std::find(m_items.begin(), m_items.end(), index) != m_items.end(); }
    // Takes the first index for which accept(index) holds; false when there is none.
    template <class Accept>
    bool TakeFirst(int* index, Accept accept)
    {
        auto it = std::find_if(m_items.begin(), m_items.end(), accept);
        if (it == m_items.end()) return false;
        *index = *it;
        m_items.erase(it);
        return true;
    }
    bool TakeFirst(int* index)
    {
        return TakeFirst(index, [](int) { return true; });
    }
    bool Remove(int index)
    {
        auto it = std::find(m_items.begin(), m_items.end(), index);
        if (it == m_items.end()) return false;
        m_items.erase(it);
        return true;
    }
    void Clear() { m_items.clear(); }
    size_t Count() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }

private:
    std::deque<int> m_items;
};
