#pragma once
// Device-library adapter layer: the library's client handle and one adapter's calls.
#include <windows.h>

#include <memory>
#include <string>

#include "zrdpeerapi.h"

// A buffer that the device library handed out; released with LumbraFreeMemory.
struct LumbraMemoryFree {
    void operator()(void* buffer) const;
};
template <class T>
using LumbraPtr = std::unique_ptr<T, LumbraMemoryFree>;
using LumbraBuffer = LumbraPtr<void>;

// Our own deep copy of a notification record and its data block.
struct LumbraNotificationFree {
    void operator()(LUMBRA_NOTIFICATION_DATA* record) const;
};
using LumbraNotificationPtr = std::unique_ptr<LUMBRA_NOTIFICATION_DATA, LumbraNotificationFree>;

// One client handle of the device library, and the notification registration made on it.
class LumbraBase {
public:
    LumbraBase() = default;
    virtual ~LumbraBase();
    LumbraBase(const LumbraBase&) = delete;
    LumbraBase& operator=(const LumbraBase&) = delete;

    // True when the library speaks client version 7 or later.
    bool OpenHandle();
    void CloseHandle();
    bool IsOpen() const { return m_handle != nullptr; }

    bool RegisterNotifications(LUMBRA_NOTIFICATION_CALLBACK callback, PVOID context);
    bool ResetNotifications();
    LumbraPtr<LUMBRA_INTERFACE_LIST> EnumerateInterfaces();

    static void FreeMemory(PVOID buffer);
    // Runs on the library's callback thread: the record is valid only during the callback.
    // Null in, null out.
    static LumbraNotificationPtr CopyNotification(const LUMBRA_NOTIFICATION_DATA* source);
    static void FreeNotification(LUMBRA_NOTIFICATION_DATA* record);

protected:
    LUMBRA_HANDLE m_handle = nullptr;
};

// One Wi-Fi Direct interface of the library, with a client handle of its own.
class LumbraAdapter : public LumbraBase {
public:
    explicit LumbraAdapter(const std::wstring& guidText);
    ~LumbraAdapter() override = default;

    // Accepts the bare form as well as braces and quotes around it.
    static RPC_STATUS GuidFromText(const std::wstring& text, GUID& guid);
    // Lower case, no braces; empty when the conversion fails.
    static std::wstring GuidToText(const GUID& guid);

    bool InterfaceQueryProperty(DWORD id, DWORD& size, LumbraBuffer& buffer);
    // Falls back to the GUID text when the interface cannot tell.
    std::wstring GetInterfaceDescription();

    const GUID& Guid() const { return m_guid; }
    const std::wstring& GuidText() const { return m_guidText; }
    const std::wstring& Description() const { return m_description; }

protected:
    GUID m_guid = {};
    std::wstring m_guidText;
    std::wstring m_description;
};

// The per-interface Wi-Fi Direct calls. Each is one library call on this adapter's handle
// and GUID; true when the library returned 0. Failures are traced with the reason the
// library gave, and the reason is also handed out when asked for.
class LumbraPrivateAdapter : public LumbraAdapter {
public:
    explicit LumbraPrivateAdapter(const std::wstring& guidText) : LumbraAdapter(guidText) {}
    ~LumbraPrivateAdapter() override = default;

    bool WFDQueryProperty(DWORD id, DWORD& size, LumbraBuffer& buffer);
    bool WFDSetProperty(DWORD id, DWORD size, PVOID buffer);
    bool WFDDiscoverStart(const LUMBRA_WFD_DISCOVERY_PARAMS* params, DWORD* reason);
    bool WFDDiscoverStop(DWORD* reason);
    LumbraPtr<LUMBRA_WFD_DISCOVERY_RESULT> WFDDiscoverGetResult();
    bool WFDCreateLinkStart(const LUMBRA_WFD_PEER_DESCRIPTION* peer, DWORD* reason);
    bool WFDCreateLinkStop(DWORD* reason);
    bool WFDAcceptRejectCreateLink(const LUMBRA_WFD_PEER_DESCRIPTION* peer, bool accept, const WCHAR* pin,
                                   DWORD* reason);
    bool WFDAcceptRejectProvDisRequest(const LUMBRA_WFD_PEER_DESCRIPTION* peer, bool accept, const WCHAR* pin,
                                       DWORD* reason);
    bool WFDWaitForPeerCompleteCreateLink(const LUMBRA_WFD_PEER_DESCRIPTION* peer, const WCHAR* pin,
                                          const LUMBRA_WFD_DISCOVERY_PARAMS* params, DWORD* reason);
    LumbraPtr<LUMBRA_WFD_STATUS> WFDQueryStatus();

    static bool GenerateWpsPin(WCHAR* buffer, DWORD size);
    static bool ValidateWpsPin(const WCHAR* pin);
};
