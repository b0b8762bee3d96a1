#pragma once
// The CryptoAPI key container behind every encrypted registry value, and its handles.
#include <windows.h>
#include <wincrypt.h>

#include <vector>

// The CryptoAPI key container whose key-exchange key protects every encrypted registry
// value. Values under HKEY_CURRENT_USER use the user key set, all others the machine key set.
extern const wchar_t kWfdKeyContainerName[]; // "Quintrel Wi-Fi Direct Key Container Name"

// Provider handle; released by the destructor.
class CCryptProv {
public:
    CCryptProv() = default;
    ~CCryptProv() { Release(); }
    CCryptProv(const CCryptProv&) = delete;
    CCryptProv& operator=(const CCryptProv&) = delete;

    // CryptAcquireContextW on the container; false with GetLastError() set on failure.
    bool Acquire(DWORD flags);
    void Release();
    HCRYPTPROV Handle() const { return m_prov; }

private:
    HCRYPTPROV m_prov = 0;
};

// The process's one context of a key set (CRYPT_MACHINE_KEYSET or 0), held locked while this
// lives. Wine's provider keeps a registry handle of the container for every acquire that its
// release does not give back: acquiring once per process keeps a tray that reads its stored
// secrets for weeks from gaining a handle each time. Making or deleting the key set here
// releases it first; the next use acquires it anew.
class CSharedKeySet {
public:
    explicit CSharedKeySet(DWORD keySet);
    ~CSharedKeySet();
    CSharedKeySet(const CSharedKeySet&) = delete;
    CSharedKeySet& operator=(const CSharedKeySet&) = delete;

    // The context, acquired on first use; false with GetLastError() set on failure.
    bool Acquire();
    HCRYPTPROV Handle() const;
    // After a new key pair: Wine's provider stores it into the container only when the context
    // is released, and other processes must find it there.
    void ReleaseWhenDone() { m_release = true; }

private:
    DWORD m_keySet;
    bool m_release = false;
};

// Key handle; destroyed by the destructor.
class CCryptKey {
public:
    CCryptKey() = default;
    ~CCryptKey() { Destroy(); }
    CCryptKey(const CCryptKey&) = delete;
    CCryptKey& operator=(const CCryptKey&) = delete;

    HCRYPTKEY* Out() { Destroy(); return &m_key; }
    HCRYPTKEY Handle() const { return m_key; }
    void Destroy();

private:
    HCRYPTKEY m_key = 0;
};

// Security descriptor of the machine key set: full access for SYSTEM, Administrators,
// the creator owner and interactive users, so that every signed-in user's programs can
// use the one container.
class CKeySetSecurity {
public:
    // Builds it; false (GetLastError() set) when a part cannot be made.
    bool Build();
    PSECURITY_DESCRIPTOR Descriptor() { return &m_sd; }
    PACL Dacl() { return reinterpret_cast<PACL>(m_acl.data()); }

private:
    SECURITY_DESCRIPTOR m_sd = {};
    std::vector<BYTE> m_acl;
};

bool WFDIsMachineKeyContainerExist();
DWORD WFDInitializeMachineKeyContainer();
bool WFDDeleteMachineKeyContainer();
bool WFDIsUserKeyContainerExist();
DWORD WFDInitializeUserKeyContainer();
bool WFDDeleteUserKeyContainers();

// Makes sure the machine key set exists, creating it when it does not; true when usable.
bool WFDEnsureMachineKeyContainer();
