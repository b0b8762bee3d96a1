// Reference-counted COM base: QueryInterface from the class's interface list, an atomic count, the module lock.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <new>

// The library's count of live objects and server locks; DllCanUnloadNow reads it.
class ComModule {
public:
    static void Lock() { s_locks.fetch_add(1, std::memory_order_relaxed); }
    static void Unlock() { s_locks.fetch_sub(1, std::memory_order_relaxed); }
    static long LockCount() { return s_locks.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<long> s_locks{0};
};

// Every object holds the module while it lives: the shell may keep any of them (enumerators,
// providers, callbacks) after it last asked whether the library can unload.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() { ComModule::Lock(); }
    virtual ~ComObject() { ComModule::Unlock(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == __uuidof(IUnknown)) {
            *ppv = FirstInterface();
        } else {
            ((riid == __uuidof(Interfaces) && (*ppv = static_cast<Interfaces*>(this))) || ...);
            if (!*ppv) *ppv = QueryBase(riid);
        }
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0) delete this;
        return refs;
    }

    // A new object of class T with one reference, asked for riid; the creation reference is
    // dropped, so a refused interface frees the object.
    template <class T, class... Args>
    static HRESULT CreateInstance(REFIID riid, void** ppv, Args&&... args)
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        T* object = new (std::nothrow) T(std::forward<Args>(args)...);
        if (!object) return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }

protected:
    // Interfaces that the listed ones derive from (IShellFolder under IShellFolder2, ...).
    virtual void* QueryBase(REFIID) { return nullptr; }

private:
    template <class First, class...>
    struct Head { using Type = First; };
    IUnknown* FirstInterface() { return static_cast<typename Head<Interfaces...>::Type*>(this); }

    std::atomic<ULONG> m_refs{1};
};
