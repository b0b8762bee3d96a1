// Device-library adapter layer: each call, its trace on failure and the buffers it hands out.
#include "LumbraAdapter.h"

#include "Trace.h"

#include <rpc.h>

#include <cstring>
#include <new>

namespace {

// The library's reason when it gives none, so a failure trace still prints a number.
const DWORD kNoReason = 0;

// Wraps the device library's C calls in methods that return a bool or an owning pointer and trace
// most failures. LumbraBase holds the library handle, LumbraAdapter adds one interface's GUID and
// description, and LumbraPrivateAdapter adds the Wi-Fi Direct calls. The small templates carry the
// shared pattern: make the call, take over what it hands out, trace when it fails. Memory has two
// origins that must not be mixed: library buffers go back through LumbraFreeMemory, while
// notification copies made here are freed with delete.
DWORD* ReasonOut(DWORD* reason, DWORD& local)
{
    local = kNoReason;
    return reason ? reason : &local;
}

// Chooses the trace level: discovery and link start or stop report failures as Info, while answers
// to a peer and property sets report them as Error.
enum TraceKind { Info, Error };

// The result of one library call; a failure is traced with the reason the call gave.
bool Succeeded(DWORD status, TraceKind kind, const wchar_t* format, const DWORD* reason)
{
    // The library reports success as 0. The format may use one number at most, the reason.
    if (status == 0) return true;
    (kind == Error ? TraceError : TraceInfo)(format, *reason);
    return false;
}

// One adapter call that reports a reason: the caller's reason word, or one of our own when
// the caller passes none, then the call's trace on failure.
template <class Call, class... Args>
bool CallWithReason(Call call, TraceKind kind, const wchar_t* format, DWORD* reason, LUMBRA_HANDLE handle,
                    const GUID* guid, Args... args)
{
    DWORD local;
    DWORD* out = ReasonOut(reason, local);
    // Succeeded gets the address of the reason, not its value. The call runs as another argument
    // of the same expression, and the value must be read only after it has returned.
    return Succeeded(call(handle, guid, args..., out, 0), kind, format, out);
}

// A property query through call (the interface's or the Wi-Fi Direct one): the buffer it
// hands out is ours to release from here on.
template <class Call>
bool QueryProperty(Call call, LUMBRA_HANDLE handle, const GUID* guid, DWORD id, DWORD& size, LumbraBuffer& buffer,
                   const wchar_t* failure)
{
    DWORD reason = kNoReason;
    PVOID out = nullptr;
    DWORD outSize = 0;
    DWORD status = call(handle, guid, id, &outSize, &out, &reason, 0);
    // On failure the buffer is emptied too, so the caller never keeps an older result, and a
    // pointer left by a failed call is not freed.
    buffer.reset(status == 0 ? out : nullptr);
    if (status != 0) {
        TraceError(failure);
        return false;
    }
    // Set only on success; after a failure the caller's size is unchanged.
    size = outSize;
    return true;
}

// A call that hands out one record, ours from here on; a failure, or no record, is traced
// with the call's status.
template <class T, class Call>
LumbraPtr<T> TakeRecord(Call call, LUMBRA_HANDLE handle, const GUID* guid, const wchar_t* failure)
{
    T* record = nullptr;
    DWORD status = call(handle, guid, &record, 0);
    LumbraPtr<T> owned(status == 0 ? record : nullptr);
    // Status 0 without a record also counts as a failure, and the trace then shows 0.
    if (!owned) TraceError(failure, status);
    return owned;
}

} // namespace

void LumbraMemoryFree::operator()(void* buffer) const
{
    LumbraBase::FreeMemory(buffer);
}

// Separate from LumbraMemoryFree because these records come from CopyNotification, not from the
// library.
void LumbraNotificationFree::operator()(LUMBRA_NOTIFICATION_DATA* record) const
{
    LumbraBase::FreeNotification(record);
}

// ---- LumbraBase ----

LumbraBase::~LumbraBase()
{
    CloseHandle();
}

bool LumbraBase::OpenHandle()
{
    // Opening again replaces the old handle instead of leaking it.
    CloseHandle();
    DWORD version = 0;
    LUMBRA_HANDLE handle = nullptr;
    if (LumbraOpenHandle(LUMBRA_CLIENT_VERSION, 0, &version, &handle) != 0) return false;
    // Stored before the version check, so when the library is too old and this returns false,
    // CloseHandle or the destructor still closes it.
    m_handle = handle;
    if (version < LUMBRA_CLIENT_VERSION) {
        TraceError(L"Unsupported version of Lumbra API\n");
        return false;
    }
    return true;
}

void LumbraBase::CloseHandle()
{
    if (!m_handle) return;
    LumbraCloseHandle(m_handle, 0);
    // Cleared so that a second call, such as the destructor's after an explicit close, does
    // nothing.
    m_handle = nullptr;
}

bool LumbraBase::RegisterNotifications(LUMBRA_NOTIFICATION_CALLBACK callback, PVOID context)
{
    if (LumbraRegisterNotification(m_handle, LUMBRA_NOTIFICATION_MASK_ALL, callback, context, 0) != 0) return false;
    TraceInfo(L"Lumbra Notifications set\n");
    return true;
}

bool LumbraBase::ResetNotifications()
{
    // An empty mask without a callback withdraws the registration.
    if (LumbraRegisterNotification(m_handle, 0, nullptr, nullptr, 0) != 0) return false;
    TraceInfo(L"Lumbra Notifications reset\n");
    return true;
}

LumbraPtr<LUMBRA_INTERFACE_LIST> LumbraBase::EnumerateInterfaces()
{
    LUMBRA_INTERFACE_LIST* list = nullptr;
    DWORD status = LumbraEnumInterfaces(m_handle, 0, &list);
    LumbraPtr<LUMBRA_INTERFACE_LIST> owned(status == 0 ? list : nullptr);
    if (!owned) TraceError(L"EnumerateInterfaces failed\n");
    return owned;
}

void LumbraBase::FreeMemory(PVOID buffer)
{
    if (!buffer) return;
    // A failure is only traced: this also runs from a smart pointer's deleter, which has nobody to
    // report to.
    if (LumbraFreeMemory(buffer) != 0) TraceError(L"LumbraFreeMemory failed\n");
}

// Makes a deep copy, so the result does not depend on the source's data block. Null means a null
// source or no memory; a copy without data is a valid result.
LumbraNotificationPtr LumbraBase::CopyNotification(const LUMBRA_NOTIFICATION_DATA* source)
{
    // A record is only ever queued filled in: a null source gives nothing to queue.
    if (!source) return nullptr;
    // The braces zero all fields, so the record can be freed properly at every later return.
    LumbraNotificationPtr copy(new (std::nothrow) LUMBRA_NOTIFICATION_DATA{});
    if (!copy) return nullptr;
    copy->NotificationSource = source->NotificationSource;
    copy->NotificationCode = source->NotificationCode;
    copy->InterfaceGuid = source->InterfaceGuid;
    // A size without a block would leave the copy claiming data it does not have.
    if (source->dwDataSize == 0 || !source->pData) return copy;
    BYTE* data = new (std::nothrow) BYTE[source->dwDataSize]();
    // Leaving here frees the half-made copy through its deleter; pData is still null, which
    // delete[] accepts.
    if (!data) return nullptr;
    memcpy(data, source->pData, source->dwDataSize);
    // Size and pointer are set only once the block is filled, so the two always agree. The record
    // owns the block from here on.
    copy->dwDataSize = source->dwDataSize;
    copy->pData = data;
    return copy;
}

void LumbraBase::FreeNotification(LUMBRA_NOTIFICATION_DATA* record)
{
    if (!record) return;
    // Must match the new BYTE[] in CopyNotification; deleting through the untyped pointer would be
    // undefined.
    delete[] static_cast<BYTE*>(record->pData);
    delete record;
}

// ---- LumbraAdapter ----

LumbraAdapter::LumbraAdapter(const std::wstring& guidText)
{
    // The order counts: the description query needs the open handle and the parsed GUID, and falls
    // back on m_guidText, so all three come first. A failed open does not stop construction; the
    // description is then the GUID text.
    OpenHandle();
    GuidFromText(guidText, m_guid);
    m_guidText = guidText;
    m_description = GetInterfaceDescription();
}

RPC_STATUS LumbraAdapter::GuidFromText(const std::wstring& text, GUID& guid)
{
    // UuidFromStringW takes the bare form only, so quotes and braces are dropped: a 38-character
    // text in braces becomes 36 characters.
    std::wstring bare;
    for (wchar_t c : text)
        if (c != L'"' && c != L'{' && c != L'}') bare += c;
    // Returns the RPC status, where RPC_S_OK is 0, so it must not be tested like a bool.
    return UuidFromStringW(reinterpret_cast<RPC_WSTR>(&bare[0]), &guid);
}

std::wstring LumbraAdapter::GuidToText(const GUID& guid)
{
    RPC_WSTR text = nullptr;
    GUID copy = guid; // the conversion takes a non-const pointer
    if (UuidToStringW(&copy, &text) != RPC_S_OK || !text) {
        TraceError(L"UuidToString did not succeed\n");
        return std::wstring();
    }
    // Copied first, because the text belongs to the RPC runtime and has to go back through
    // RpcStringFreeW.
    std::wstring result(reinterpret_cast<const wchar_t*>(text));
    RpcStringFreeW(&text);
    return result;
}

bool LumbraAdapter::InterfaceQueryProperty(DWORD id, DWORD& size, LumbraBuffer& buffer)
{
    // Differs from WFDQueryProperty only in the library function and the trace text; the ownership
    // and size rules are QueryProperty's.
    return QueryProperty(LumbraInterfaceQueryProperty, m_handle, &m_guid, id, size, buffer,
                         L"InterfaceQueryProperty failed\n");
}

std::wstring LumbraAdapter::GetInterfaceDescription()
{
    const size_t textOffset = offsetof(LUMBRA_INTERFACE_TEXT, Text);
    const size_t textChars = sizeof(LUMBRA_INTERFACE_TEXT::Text) / sizeof(WCHAR);
    DWORD size = 0;
    LumbraBuffer buffer;
    // The size check also protects the subtraction below, which would wrap around to a huge limit
    // if the buffer were shorter than the offset.
    if (InterfaceQueryProperty(LUMBRA_INTF_PROP_DESCRIPTION, size, buffer) && buffer && size > textOffset) {
        // Read no further than the library's buffer, whether or not the text ends in it.
        size_t limit = (size - textOffset) / sizeof(WCHAR);
        // Capped by the field as well as by the buffer. Example: 20 bytes after the offset allow
        // at most 10 characters, or fewer if the Text array is shorter.
        if (limit > textChars) limit = textChars;
        const WCHAR* text = reinterpret_cast<const WCHAR*>(static_cast<const BYTE*>(buffer.get()) + textOffset);
        size_t length = 0;
        while (length < limit && text[length]) ++length;
        return std::wstring(text, length);
    }
    TraceError(L"GetInterfaceDescription failed\n");
    // Callers get the GUID text as a name when the library has no description to give.
    return m_guidText;
}

// ---- LumbraPrivateAdapter ----

bool LumbraPrivateAdapter::WFDQueryProperty(DWORD id, DWORD& size, LumbraBuffer& buffer)
{
    return QueryProperty(LumbraWFDQueryProperty, m_handle, &m_guid, id, size, buffer, L"WFDQueryProperty failed\n");
}

bool LumbraPrivateAdapter::WFDSetProperty(DWORD id, DWORD size, PVOID buffer)
{
    // The reason stays in here and shows only in the trace; callers learn just that the set
    // failed.
    DWORD reason = kNoReason;
    DWORD status = LumbraWFDSetProperty(m_handle, &m_guid, id, size, buffer, &reason, 0);
    return Succeeded(status, Error, L"WFDSetProperty failed, reason %d\n", &reason);
}

bool LumbraPrivateAdapter::WFDDiscoverStart(const LUMBRA_WFD_DISCOVERY_PARAMS* params, DWORD* reason)
{
    // The caller's reason may be null; CallWithReason then uses a word of its own, as in the other
    // calls that go through it.
    return CallWithReason(LumbraWFDDiscoverStart, Info, L"WFDDiscoverStart failed, reason %d\n",
                          reason, m_handle, &m_guid, params);
}

bool LumbraPrivateAdapter::WFDDiscoverStop(DWORD* reason)
{
    return CallWithReason(LumbraWFDDiscoverStop, Info, L"WFDDiscoverStop failed, reason %d\n",
                          reason, m_handle, &m_guid);
}

LumbraPtr<LUMBRA_WFD_DISCOVERY_RESULT> LumbraPrivateAdapter::WFDDiscoverGetResult()
{
    // The result belongs to the returned pointer; it is empty on failure, so callers must test it
    // before use.
    return TakeRecord<LUMBRA_WFD_DISCOVERY_RESULT>(LumbraWFDDiscoverGetResult, m_handle, &m_guid,
                                                   L"WFDDiscoverGetResult failed (status=%d)\n");
}

bool LumbraPrivateAdapter::WFDCreateLinkStart(const LUMBRA_WFD_PEER_DESCRIPTION* peer, DWORD* reason)
{
    return CallWithReason(LumbraWFDCreateLinkStart, Info, L"WFDCreateLinkStart failed, reason %d\n",
                          reason, m_handle, &m_guid, peer);
}

bool LumbraPrivateAdapter::WFDCreateLinkStop(DWORD* reason)
{
    return CallWithReason(LumbraWFDCreateLinkStop, Info, L"WFDCreateLinkStop failed, reason %d\n",
                          reason, m_handle, &m_guid);
}

bool LumbraPrivateAdapter::WFDAcceptRejectCreateLink(const LUMBRA_WFD_PEER_DESCRIPTION* peer, bool accept,
                                                     const WCHAR* pin, DWORD* reason)
{
    // The flag is turned into TRUE or FALSE because the template passes each argument with the
    // type it is given, and the library call takes a BOOL.
    return CallWithReason(LumbraWFDAcceptRejectCreateLink, Error, L"WFDAcceptRejectCreateLink failed, reason %d\n",
                          reason, m_handle, &m_guid, peer, accept ? TRUE : FALSE, pin);
}

bool LumbraPrivateAdapter::WFDAcceptRejectProvDisRequest(const LUMBRA_WFD_PEER_DESCRIPTION* peer, bool accept,
                                                         const WCHAR* pin, DWORD* reason)
{
    return CallWithReason(LumbraWFDAcceptRejectProvDisRequest, Error, L"WFDAcceptRejectProvDisRequest failed, reason %d\n",
                          reason, m_handle, &m_guid, peer, accept ? TRUE : FALSE, pin);
}

bool LumbraPrivateAdapter::WFDWaitForPeerCompleteCreateLink(const LUMBRA_WFD_PEER_DESCRIPTION* peer,
                                                            const WCHAR* pin,
                                                            const LUMBRA_WFD_DISCOVERY_PARAMS* params,
                                                            DWORD* reason)
{
    // The arguments after the GUID go to the library in just this order; the template does not
    // rearrange them.
    return CallWithReason(LumbraWFDWaitForPeerCompleteCreateLink, Error, L"WFDWaitForPeerCompleteCreateLink failed, reason %d\n",
                          reason, m_handle, &m_guid, peer, pin, params);
}

LumbraPtr<LUMBRA_WFD_STATUS> LumbraPrivateAdapter::WFDQueryStatus()
{
    return TakeRecord<LUMBRA_WFD_STATUS>(LumbraWFDQueryStatus, m_handle, &m_guid, L"WFDQueryStatus failed\n");
}

bool LumbraPrivateAdapter::GenerateWpsPin(WCHAR* buffer, DWORD size)
{
    // Needs no handle or interface. Neither PIN call traces a failure, so the return value is the
    // only sign of one.
    return LumbraGenerateWpsPin(buffer, size) == 0;
}

bool LumbraPrivateAdapter::ValidateWpsPin(const WCHAR* pin)
{
    // Any status other than 0 counts as a PIN that is not valid.
    return LumbraValidateWpsPin(pin) == 0;
}
