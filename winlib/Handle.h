/*
 * Gives each kind of Windows handle a single owner that closes it on destruction or replacement.
 * Handle leaves the differences to a traits type, which supplies the empty value, the validity
 * test and the close call. Ownership moves through Release and Reset, so a moved-from object is
 * empty and closes nothing.
 */
#pragma once
#include <windows.h>

#include <utility>

// One owning handle type for every kind of handle: the traits say what "none" is and how
// the handle is closed. Move-only; the owner closes it once.
template <class Traits>
class Handle {
public:
    using Type = typename Traits::Type;

    Handle() = default;
    // Invalid values become None here: a failed CreateFileW's INVALID_HANDLE_VALUE is stored as
    // null by the kernel traits.
    explicit Handle(Type h) : m_h(Traits::IsValid(h) ? h : Traits::None()) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_h(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    void Reset(Type h = Traits::None())
    {
        // The new handle is in place before the old one is closed. Do not pass the handle already
        // held: it would be closed and still stored.
        Type old = std::exchange(m_h, Traits::IsValid(h) ? h : Traits::None());
        if (Traits::IsValid(old)) Traits::Close(old);
    }
    Type Get() const { return m_h; }
    // Gives the handle up without closing it; the caller must close it.
    Type Release() { return std::exchange(m_h, Traits::None()); }
    explicit operator bool() const { return Traits::IsValid(m_h); }

private:
    Type m_h = Traits::None();
};

// Kernel objects: null and INVALID_HANDLE_VALUE both mean none.
struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() { return nullptr; }
    // The pseudo-handle from GetCurrentProcess equals INVALID_HANDLE_VALUE, so it counts as none
    // too.
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { ::CloseHandle(h); }
};

// For icons the owner may destroy, not shared ones such as LoadIconW returns.
struct IconTraits {
    using Type = HICON;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DestroyIcon(h); }
};

// DestroyMenu takes submenus with it; a menu assigned to a window is destroyed by that window, so
// release it first.
struct MenuTraits {
    using Type = HMENU;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DestroyMenu(h); }
};

// DeleteObject fails while a pen, brush or bitmap is selected into a device context.
struct GdiTraits {
    using Type = HGDIOBJ;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::DeleteObject(h); }
};

// FreeLibrary drops one reference, so the handle must come from a call that added one, not from
// GetModuleHandleW.
struct ModuleTraits {
    using Type = HMODULE;
    static Type None() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { ::FreeLibrary(h); }
};

using UniqueHandle = Handle<KernelHandleTraits>;
using UniqueIcon = Handle<IconTraits>;
using UniqueMenu = Handle<MenuTraits>;
using UniqueGdiObject = Handle<GdiTraits>;
using UniqueModule = Handle<ModuleTraits>;

// An unnamed manual-reset event, created non-signalled.
inline HANDLE CreateManualResetEvent()
{
    // Once set, it stays signalled for every waiter until ResetEvent. The result is null on
    // failure, and the caller owns it.
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
