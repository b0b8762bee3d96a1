// The exported calls: argument checks, the client handles and the buffers handed out; the
// radio itself answers through Library::Call.
#include "Library.h"
#include "WpsPin.h"
#include "zrdpeerapi.h"
#include <wincrypt.h>

using namespace zrdsim;

namespace {

// Marks a block as handed out by Allocate. LumbraFreeMemory demands it and clears it before
// releasing the block.
constexpr DWORD AllocMagic = 0x5a4d454d;
// The cap also keeps the header plus the size from overflowing and lets the size fit the header's
// DWORD.
constexpr DWORD MaxAlloc = 64 * 1024 * 1024;

// Sits directly in front of each buffer handed out. Two DWORDs and the padding make 16 bytes, so
// the caller's pointer is 16 bytes into the heap block, and LumbraFreeMemory finds the header by
// stepping back the same distance.
struct alignas(16) AllocHeader {
    DWORD magic;
    DWORD size;
    BYTE pad[8];
};

HANDLE Heap()
{
    // A growable, serialised heap made on first use. Keeping these buffers apart from the process
    // heap lets LumbraFreeMemory ask whether a pointer is a block of this heap.
    static HANDLE heap = HeapCreate(0, 0, 0);
    return heap;
}

// Returns zeroed memory just past its header, or null when the size is over the cap or the heap
// has no room. A size of zero still gives a non-null pointer, which has to be freed like any other
// with LumbraFreeMemory.
BYTE* Allocate(size_t size)
{
    if (size > MaxAlloc)
        return nullptr;
    // The zero fill matters to callers that set some fields and leave the others, such as a peer
    // without attributes or an interface list with a count of 0.
    auto* h = static_cast<AllocHeader*>(HeapAlloc(Heap(), HEAP_ZERO_MEMORY, sizeof(AllocHeader) + size));
    if (!h)
        return nullptr;
    h->magic = AllocMagic;
    h->size = static_cast<DWORD>(size);
    return reinterpret_cast<BYTE*>(h + 1);
}

void SetReason(DWORD* reason, DWORD value)
{
    // The reason is optional throughout the interface; functions without such a parameter pass
    // null.
    if (reason)
        *reason = value;
}

DWORD Result(const Response& r, DWORD* reason)
{
    SetReason(reason, r.reason);
    return r.status;
}

DWORD Refuse(DWORD status, DWORD reasonValue, DWORD* reason)
{
    SetReason(reason, reasonValue);
    return status;
}

// The common checks of a per-interface call, then the request with op and interface.
bool Begin(LUMBRA_HANDLE handle, const GUID* guid, DWORD op, Writer* w, DWORD* status, DWORD* reason)
{
    // Cleared first, so a call that succeeds doesn't leave an old reason in the caller's variable.
    // The checks then run in a fixed order: shutdown, client handle, interface pointer. The writer
    // is touched only when all three pass, and status is set only when one fails.
    SetReason(reason, ReasonNone);
    Library& lib = Library::Get();
    if (lib.ShutDown()) {
        *status = Refuse(ERROR_NOT_READY, ReasonUninitialized, reason);
        return false;
    }
    if (!lib.IsClient(reinterpret_cast<ULONG_PTR>(handle))) {
        *status = Refuse(ERROR_INVALID_HANDLE, ReasonBadArgument, reason);
        return false;
    }
    if (!guid) {
        *status = Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
        return false;
    }
    // Each per-interface request starts with the u32 op and the 16-byte GUID. The caller appends
    // its arguments in the order in which Engine::Api reads them, so the two sides must change
    // together.
    w->U32(op).Raw(guid, sizeof(GUID));
    return true;
}

void WritePeerMacs(Writer& w, const LUMBRA_WFD_PEER_DESCRIPTION* peer)
{
    // Twelve bytes, the device address before the interface address; the engine reads them in that
    // order.
    w.Raw(peer->DeviceMac, 6).Raw(peer->InterfaceMac, 6);
}

// A PIN argument: null for none; more than 9 characters is refused.
bool WritePin(Writer& w, const WCHAR* pin)
{
    // No PIN still writes both fields, a 0 flag and an empty text, so that what follows stays at a
    // place the reader can find. An empty but non-null PIN differs from this by its flag of 1.
    if (!pin) {
        w.U8(0).Text(std::wstring());
        return true;
    }
    // Looking at ten characters is enough to tell nine from too many: a nine-character PIN gives 9
    // and passes, a twelve-character one gives 10 and is refused. Nothing beyond the tenth
    // character is read.
    size_t n = wcsnlen(pin, 10);
    if (n > 9)
        return false;
    w.U8(1).Text(std::wstring(pin, n));
    return true;
}

// Hands a payload out as a buffer of the library's own.
DWORD HandOut(const Bytes& payload, DWORD* size, PVOID* buffer, DWORD* reason)
{
    // An empty payload is a success with a null buffer and size 0, not an allocation of nothing. A
    // query for the persistent entries ends here when none are stored.
    if (payload.empty()) {
        *size = 0;
        *buffer = nullptr;
        return 0;
    }
    BYTE* p = Allocate(payload.size());
    // The caller's size and buffer are written after this check, so a failed allocation leaves
    // them as they were.
    if (!p)
        return Refuse(ERROR_NOT_ENOUGH_MEMORY, ReasonNoMemory, reason);
    memcpy(p, payload.data(), payload.size());
    *size = static_cast<DWORD>(payload.size());
    *buffer = p;
    return 0;
}

std::wstring HandleText(LUMBRA_HANDLE h)
{
    wchar_t buf[32];
    // Lower-case hex without a prefix, so a handle of 0x1A is logged as "1a". A 64-bit value takes
    // at most 16 digits, well within the buffer.
    _snwprintf_s(buf, 32, _TRUNCATE, L"%llx", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(h)));
    return buf;
}

} // namespace

ZRDPEERAPI_API DWORD WINAPI LumbraInitialize(DWORD reserved)
{
    // Calls aren't counted: the flag is simply cleared, so one LumbraUninitialize undoes several
    // calls of this function.
    Library& lib = Library::Get();
    lib.SetShutDown(false);
    lib.Log(L"LumbraInitialize");
    return 0;
}

ZRDPEERAPI_API DWORD WINAPI LumbraUninitialize(DWORD reserved)
{
    Library& lib = Library::Get();
    // Logged before the flag is set. LumbraCloseHandle and the two memory functions don't test the
    // flag, so a client can still close handles and free buffers after shutting down.
    lib.Log(L"LumbraUninitialize");
    lib.SetShutDown(true);
    return 0;
}

// Settles on the lower of the two versions: a client asking for more than LUMBRA_CLIENT_VERSION
// gets that constant, an older one keeps its own number, and 0 is refused. Both outputs stay
// untouched on failure.
ZRDPEERAPI_API DWORD WINAPI LumbraOpenHandle(DWORD clientVersion, DWORD reserved, DWORD* negotiatedVersion,
                                             LUMBRA_HANDLE* handle)
{
    if (!negotiatedVersion || !handle || clientVersion == 0)
        return ERROR_INVALID_PARAMETER;
    Library& lib = Library::Get();
    if (lib.ShutDown())
        return ERROR_NOT_READY;
    lib.Log(L"LumbraOpenHandle " + std::to_wstring(clientVersion));
    *negotiatedVersion = clientVersion < LUMBRA_CLIENT_VERSION ? clientVersion : LUMBRA_CLIENT_VERSION;
    *handle = reinterpret_cast<LUMBRA_HANDLE>(lib.OpenClient());
    return 0;
}

ZRDPEERAPI_API DWORD WINAPI LumbraCloseHandle(LUMBRA_HANDLE handle, DWORD reserved)
{
    Library& lib = Library::Get();
    // A handle that isn't open stops here, so the log holds successful closes only.
    if (!lib.CloseClient(reinterpret_cast<ULONG_PTR>(handle)))
        return ERROR_INVALID_HANDLE;
    lib.Log(L"LumbraCloseHandle " + HandleText(handle));
    return 0;
}

ZRDPEERAPI_API DWORD WINAPI LumbraRegisterNotification(LUMBRA_HANDLE handle, DWORD sourceMask,
                                                       LUMBRA_NOTIFICATION_CALLBACK callback, PVOID context,
                                                       DWORD reserved)
{
    Library& lib = Library::Get();
    if (lib.ShutDown())
        return ERROR_NOT_READY;
    // Callback and mask must be given together or left out together. A mask of 3 with a null
    // callback is refused, and so is a callback with mask 0; null with 0 goes on to Register.
    if ((callback == nullptr) != (sourceMask == 0))
        return ERROR_INVALID_PARAMETER;
    lib.Log(L"LumbraRegisterNotification " + std::to_wstring(sourceMask));
    // The handle is checked by Register itself, after the log entry, so a call with a bad handle
    // is logged too.
    return lib.Register(reinterpret_cast<ULONG_PTR>(handle), sourceMask, callback, context) ? 0 : ERROR_INVALID_HANDLE;
}

ZRDPEERAPI_API PVOID WINAPI LumbraAllocateMemory(DWORD size)
{
    return Allocate(size);
}

ZRDPEERAPI_API DWORD WINAPI LumbraFreeMemory(PVOID memory)
{
    if (!memory)
        return ERROR_INVALID_PARAMETER;
    // The pointer handed out is one header past the start of the heap block, so this is the
    // block's real address.
    auto* h = static_cast<AllocHeader*>(memory) - 1;
    // The heap check has to come first: for a foreign pointer the bytes in front of it may not be
    // readable, and the || keeps the mark from being read then.
    if (!HeapValidate(Heap(), 0, h) || h->magic != AllocMagic)
        return ERROR_INVALID_PARAMETER;
    // Buffers may hold keys and PINs.
    SecureZeroMemory(memory, h->size);
    // The mark is removed while the block is still owned, so its leftovers don't look like a live
    // buffer after the free.
    h->magic = 0;
    HeapFree(Heap(), 0, h);
    return 0;
}

ZRDPEERAPI_API DWORD WINAPI LumbraEnumInterfaces(LUMBRA_HANDLE handle, DWORD reserved, LUMBRA_INTERFACE_LIST** list)
{
    Library& lib = Library::Get();
    if (lib.ShutDown())
        return ERROR_NOT_READY;
    // Begin isn't used here because there is no interface to name yet: this is the call that tells
    // the client the GUID.
    if (!lib.IsClient(reinterpret_cast<ULONG_PTR>(handle)))
        return ERROR_INVALID_HANDLE;
    if (!list)
        return ERROR_INVALID_PARAMETER;
    *list = nullptr;
    Writer w;
    w.U32(OpEnum);
    Response r = lib.Call(w.Get());
    if (r.status)
        return r.status;
    Reader rd(r.payload);
    DWORD count = rd.U32() ? 1 : 0;
    // Room for one entry even when the count is 0, so success yields a list the caller can read
    // and must free, never a null one.
    auto* out = reinterpret_cast<LUMBRA_INTERFACE_LIST*>(Allocate(LUMBRA_INTERFACE_LIST_SIZE(1)));
    if (!out)
        return ERROR_NOT_ENOUGH_MEMORY;
    out->Count = count;
    if (count) {
        rd.Raw(&out->Interfaces[0].InterfaceGuid, sizeof(GUID));
        // The engine writes the device name after the description; it isn't needed for the list
        // and stays unread.
        std::wstring desc = rd.Text(255);
        wcsncpy_s(out->Interfaces[0].Description, desc.c_str(), _TRUNCATE);
    }
    *list = out;
    return 0;
}

// A property query of either kind; the copy of a property is wiped once handed out.
static DWORD QueryProperty(DWORD op, LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD id, DWORD* size,
                           PVOID* buffer, DWORD* reason)
{
    // The outputs are checked after Begin, so a bad handle or interface is reported ahead of a
    // null output pointer. Once past that check they hold 0 and null, which is what the caller
    // sees if the engine refuses.
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, op, &w, &status, reason))
        return status;
    if (!size || !buffer)
        return Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
    *size = 0;
    *buffer = nullptr;
    w.U32(id);
    Response r = Library::Get().Call(w.Get());
    if (r.status)
        return Result(r, reason);
    DWORD rc = HandOut(r.payload, size, buffer, reason);
    // The result code is already kept in rc, so the wipe also happens when HandOut had no memory.
    SecureZeroMemory(r.payload.data(), r.payload.size());
    return rc;
}

ZRDPEERAPI_API DWORD WINAPI LumbraInterfaceQueryProperty(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD id,
                                                         DWORD* size, PVOID* buffer, DWORD* reason, DWORD reserved)
{
    return QueryProperty(OpIntfQuery, handle, interfaceGuid, id, size, buffer, reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDQueryProperty(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD id,
                                                   DWORD* size, PVOID* buffer, DWORD* reason, DWORD reserved)
{
    return QueryProperty(OpWfdQuery, handle, interfaceGuid, id, size, buffer, reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDSetProperty(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD id,
                                                 DWORD size, PVOID buffer, DWORD* reason, DWORD reserved)
{
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, OpWfdSet, &w, &status, reason))
        return status;
    // Size 0 with a null buffer is allowed and sends an empty value, which is how the stored
    // persistent entries are cleared. Values over 64 KB are refused before anything is sent.
    if ((size && !buffer) || size > 64 * 1024)
        return Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
    // The length goes in front of the bytes because the engine reads the value back as a blob.
    w.U32(id).U32(size).Raw(buffer, size);
    Response r = Library::Get().Call(w.Get());
    // The value may hold a PIN or keys, so the request is wiped, but only after Call has finished
    // reading it.
    SecureZeroMemory(w.Get().data(), w.Get().size());
    return Result(r, reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDDiscoverStart(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                   const LUMBRA_WFD_DISCOVERY_PARAMS* params, DWORD* reason,
                                                   DWORD reserved)
{
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, OpDiscStart, &w, &status, reason))
        return status;
    // Null parameters mean an ordinary discovery, the same as a ListenOnly of 0. The number is
    // passed on as given, and the engine takes only 1 as listen-only.
    w.U32(params ? params->ListenOnly : 0);
    return Result(Library::Get().Call(w.Get()), reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDDiscoverStop(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD* reason,
                                                  DWORD reserved)
{
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, OpDiscStop, &w, &status, reason))
        return status;
    return Result(Library::Get().Call(w.Get()), reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDDiscoverGetResult(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                       LUMBRA_WFD_DISCOVERY_RESULT** result, DWORD reserved)
{
    Writer w;
    DWORD status = 0;
    // This function has no reason parameter, so null is passed and the reason is dropped.
    if (!Begin(handle, interfaceGuid, OpDiscResult, &w, &status, nullptr))
        return status;
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Response r = Library::Get().Call(w.Get());
    if (r.status)
        return r.status;
    Reader rd(r.payload);
    DWORD count = rd.U32();
    std::vector<SimPeer> peers;
    // The loop stops at a damaged record or after 1024 peers. Either way the payload isn't used
    // up, and the AtEnd check below turns the whole answer down instead of returning part of it.
    for (DWORD i = 0; i < count && rd.Ok() && i < 1024; ++i) {
        SimPeer p;
        if (ReadPeer(rd, &p))
            peers.push_back(p);
    }
    if (!rd.AtEnd())
        return ERROR_INVALID_DATA;
    // Descriptions first, then each attribute blob (u32 1, u32 length, payload) in the same
    // block, so that the pointers live exactly as long as the block.
    size_t entries = peers.empty() ? 1 : peers.size();
    size_t size = LUMBRA_DISCOVERY_RESULT_SIZE(entries);
    // Each blob takes an 8-byte header plus its data, rounded up to a multiple of 8: 5 bytes of
    // attributes need 13 and take 16. A peer without attributes adds nothing.
    for (auto& p : peers)
        size += p.attributes.empty() ? 0 : (8 + p.attributes.size() + 7) & ~size_t(7);
    BYTE* block = Allocate(size);
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* out = reinterpret_cast<LUMBRA_WFD_DISCOVERY_RESULT*>(block);
    out->Count = static_cast<DWORD>(peers.size());
    // Starts behind the description area, computed with the same entry count as the size above.
    BYTE* blob = block + LUMBRA_DISCOVERY_RESULT_SIZE(entries);
    for (size_t i = 0; i < peers.size(); ++i) {
        FillDescription(peers[i], &out->Peers[i]);
        if (!peers[i].attributes.empty()) {
            DWORD one = 1, len = static_cast<DWORD>(peers[i].attributes.size());
            memcpy(blob, &one, 4);
            memcpy(blob + 4, &len, 4);
            memcpy(blob + 8, peers[i].attributes.data(), len);
            out->Peers[i].AttributeBlob = blob;
            // Must round exactly as the sizing loop did, otherwise the last blobs would run past
            // the block.
            blob += (8 + len + 7) & ~size_t(7);
        }
    }
    *result = out;
    return 0;
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDCreateLinkStart(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                     const LUMBRA_WFD_PEER_DESCRIPTION* peer, DWORD* reason,
                                                     DWORD reserved)
{
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, OpLinkStart, &w, &status, reason))
        return status;
    if (!peer)
        return Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
    WritePeerMacs(w, peer);
    return Result(Library::Get().Call(w.Get()), reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDCreateLinkStop(LUMBRA_HANDLE handle, const GUID* interfaceGuid, DWORD* reason,
                                                    DWORD reserved)
{
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, OpLinkStop, &w, &status, reason))
        return status;
    return Result(Library::Get().Call(w.Get()), reason);
}

static DWORD AcceptReject(DWORD op, LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                          const LUMBRA_WFD_PEER_DESCRIPTION* peer, BOOL accept, const WCHAR* pin, DWORD* reason)
{
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, op, &w, &status, reason))
        return status;
    if (!peer)
        return Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
    WritePeerMacs(w, peer);
    // A BOOL may be any non-zero number, so it is reduced to 1 or 0 for the request.
    w.U32(accept ? 1 : 0);
    // A PIN that is too long ends the call before the request is sent, so the peer's pending
    // request stays open for another answer.
    if (!WritePin(w, pin))
        return Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
    DWORD rc = Result(Library::Get().Call(w.Get()), reason);
    // The request may contain the PIN, so it is wiped once the engine has answered.
    SecureZeroMemory(w.Get().data(), w.Get().size());
    return rc;
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDAcceptRejectCreateLink(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                            const LUMBRA_WFD_PEER_DESCRIPTION* peer, BOOL accept,
                                                            const WCHAR* pin, DWORD* reason, DWORD reserved)
{
    return AcceptReject(OpAcceptLink, handle, interfaceGuid, peer, accept, pin, reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDAcceptRejectProvDisRequest(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                                const LUMBRA_WFD_PEER_DESCRIPTION* peer, BOOL accept,
                                                                const WCHAR* pin, DWORD* reason, DWORD reserved)
{
    return AcceptReject(OpAcceptProvDisc, handle, interfaceGuid, peer, accept, pin, reason);
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDWaitForPeerCompleteCreateLink(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                                   const LUMBRA_WFD_PEER_DESCRIPTION* peer,
                                                                   const WCHAR* pin,
                                                                   const LUMBRA_WFD_DISCOVERY_PARAMS* params,
                                                                   DWORD* reason, DWORD reserved)
{
    Writer w;
    DWORD status = 0;
    if (!Begin(handle, interfaceGuid, OpWaitComplete, &w, &status, reason))
        return status;
    if (!peer)
        return Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
    WritePeerMacs(w, peer);
    if (!WritePin(w, pin))
        return Refuse(ERROR_INVALID_PARAMETER, ReasonBadArgument, reason);
    // The listen flag comes after the PIN fields, matching the order in which the engine reads
    // this request.
    w.U32(params ? params->ListenOnly : 0);
    DWORD rc = Result(Library::Get().Call(w.Get()), reason);
    SecureZeroMemory(w.Get().data(), w.Get().size());
    return rc;
}

ZRDPEERAPI_API DWORD WINAPI LumbraWFDQueryStatus(LUMBRA_HANDLE handle, const GUID* interfaceGuid,
                                                 LUMBRA_WFD_STATUS** status, DWORD reserved)
{
    Writer w;
    // Named rc because status is the output parameter here.
    DWORD rc = 0;
    if (!Begin(handle, interfaceGuid, OpStatus, &w, &rc, nullptr))
        return rc;
    if (!status)
        return ERROR_INVALID_PARAMETER;
    *status = nullptr;
    Response r = Library::Get().Call(w.Get());
    if (r.status)
        return r.status;
    // The structure travels as raw bytes, so a payload of another size means the two sides
    // disagree on its layout, and it is refused.
    if (r.payload.size() != sizeof(LUMBRA_WFD_STATUS))
        return ERROR_INVALID_DATA;
    auto* out = reinterpret_cast<LUMBRA_WFD_STATUS*>(Allocate(sizeof(LUMBRA_WFD_STATUS)));
    if (!out)
        return ERROR_NOT_ENOUGH_MEMORY;
    memcpy(out, r.payload.data(), sizeof(*out));
    *status = out;
    return 0;
}

ZRDPEERAPI_API DWORD WINAPI LumbraGenerateWpsPin(WCHAR* buffer, DWORD chars)
{
    // Eight digits and the terminator need nine characters.
    if (!buffer || chars < 9)
        return ERROR_INVALID_PARAMETER;
    DWORD random = 0;
    HCRYPTPROV prov = 0;
    // CRYPT_VERIFYCONTEXT avoids opening a stored key container and CRYPT_SILENT forbids any
    // prompt. If the context opens but no random bytes come, ok is false and the context is still
    // released below.
    bool ok = CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) &&
              CryptGenRandom(prov, sizeof(random), reinterpret_cast<BYTE*>(&random));
    if (prov)
        CryptReleaseContext(prov, 0);
    if (!ok)
        return ERROR_GEN_FAILURE;
    // Leaves 0 to 9999999. The format pads with zeros, so a random value of 30000042 gives 42 and
    // prints as "0000042", followed by its check digit.
    unsigned long seven = random % 10000000ul;
    _snwprintf_s(buffer, chars, _TRUNCATE, L"%07lu%u", seven, WpsChecksum(seven));
    return 0;
}

ZRDPEERAPI_API DWORD WINAPI LumbraValidateWpsPin(const WCHAR* pin)
{
    return IsValidWpsPin(pin) ? 0 : ERROR_INVALID_PARAMETER;
}
