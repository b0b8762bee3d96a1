#pragma once
// The program's animated busy cursor ("ANIMATED_CURSOR" resource) shown in a static control of a page.
#include <windows.h>

class BusyCursor {
public:
    BusyCursor() = default;
    ~BusyCursor() { Reset(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // Loads the cursor from module and sets it into the static; false (control left empty) when
    // the resource is missing or unreadable. A cursor already held is kept.
    bool Load(HMODULE module, UINT resourceId, HWND dialog, int controlId);
    // Shows or hides the busy indicator.
    void Show(bool busy) const;
    HCURSOR Get() const { return m_cursor; }
    // Hands the cursor to the caller, who destroys it.
    HCURSOR Release()
    {
        HCURSOR cursor = m_cursor;
        m_cursor = nullptr;
        return cursor;
    }

private:
    void Reset();
    HCURSOR m_cursor = nullptr;
    HWND m_control = nullptr;
};
