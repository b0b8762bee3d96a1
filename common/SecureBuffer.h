#pragma once
// Buffers that wipe what they held: for PINs, keys and passphrases.
#include <windows.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

// Allocator that wipes its memory before giving it back, for buffers that hold a PIN, a
// key or a passphrase in the clear (also while a vector grows).
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n)
    {
        SecureZeroMemory(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const WipingAllocator<U>&) const { return false; }
};

using SecureBytes = std::vector<BYTE, WipingAllocator<BYTE>>;

// Wipes a fixed buffer on the stack when it goes out of scope.
template <class T, size_t N>
class WipedArray {
public:
    WipedArray() { SecureZeroMemory(m_data, sizeof(m_data)); }
    ~WipedArray() { SecureZeroMemory(m_data, sizeof(m_data)); }
    WipedArray(const WipedArray&) = delete;
    WipedArray& operator=(const WipedArray&) = delete;
    T* data() { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    static constexpr size_t size() { return N; }
    static constexpr DWORD bytes() { return (DWORD)sizeof(T) * N; }
    void Clear() { SecureZeroMemory(m_data, sizeof(m_data)); }

private:
    T m_data[N];
};

// Overwrites a text that held a secret before it is released.
inline void WipeText(std::wstring& text)
{
    if (!text.empty()) SecureZeroMemory(&text[0], text.size() * sizeof(wchar_t));
}
