// Wi-Fi Direct properties 0-3 between CWFDConfigData and the library's buffers.
#include "LumbraStore.h"
#include "SecureBuffer.h"
#include "Trace.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Buffer sizes of properties 0-2, and the least that a query must bring for each.
const DWORD kPropertySizes[] = {sizeof(LUMBRA_WFD_DEVICE_PROPERTY), CWFDConfigData::TextChars * sizeof(wchar_t),
                                24};
// Text has no least size because its copy is bounded by the bytes delivered. The others must reach
// the last field that is read without a further check: the intent of property 0, the method of
// property 2, the count of property 3.
const DWORD kLeastQuerySizes[] = {offsetof(LUMBRA_WFD_DEVICE_PROPERTY, GroupOwnerIntent) + 4, 0, 4, 4};
// Fill writes through this struct and its size is what WFDSetProperty is told, so a change of
// packing or of a field must stop the build here.
static_assert(sizeof(LUMBRA_WFD_DEVICE_PROPERTY) == 96, "property 0");
// Fill lays this struct over a block of 24 bytes; a larger one would be written past its end.
static_assert(sizeof(LUMBRA_WFD_WPS_PROPERTY) <= 24, "property 2");
const DWORD kEntryBytes = sizeof(LUMBRA_WFD_PERSIST_DATA);
const size_t kPinChars = 8;

// A buffer of the library's own memory; wiped before it goes back, as it may hold a PIN or keys.
class LibraryBlock {
public:
    // Takes over memory that the library handed out. The size must be the true one, as the
    // destructor wipes that many bytes; a null pointer is allowed and makes the destructor do
    // nothing.
    LibraryBlock(PVOID data, DWORD size) : m_data(data), m_size(size) {}
    // A failed allocation does not throw: Bytes() is then null and the caller has to test it. On
    // success the block starts zeroed, so whatever Fill leaves untouched goes out as zeros.
    explicit LibraryBlock(DWORD size) : m_data(LumbraAllocateMemory(size)), m_size(size)
    {
        if (m_data) SecureZeroMemory(m_data, size);
    }
    ~LibraryBlock()
    {
        if (!m_data) return;
        // The wipe has to come before the free, after which the memory is no longer ours to touch.
        SecureZeroMemory(m_data, m_size);
        LumbraBase::FreeMemory(m_data);
    }
    LibraryBlock(const LibraryBlock&) = delete;
    LibraryBlock& operator=(const LibraryBlock&) = delete;
    BYTE* Bytes() const { return static_cast<BYTE*>(m_data); }
    DWORD Size() const { return m_size; }

private:
    PVOID m_data;
    DWORD m_size;
};

// Text of at most maxChars characters from a field of fieldChars, into a field of the record.
void CopyText(wchar_t* to, size_t toChars, const wchar_t* from, size_t fieldChars, size_t maxChars)
{
    // The source need not be terminated, as the count stops at fieldChars. The target ends in a
    // zero only while maxChars is below toChars, and the two must not overlap, since the target is
    // cleared before the copy.
    size_t n = wcsnlen(from, fieldChars);
    if (n > maxChars) n = maxChars;
    wmemset(to, 0, toChars);
    wmemcpy(to, from, n);
}

// Copies byte by byte because the position in a raw buffer need not be aligned for a DWORD.
DWORD Word32(const BYTE* at)
{
    DWORD v;
    memcpy(&v, at, sizeof(v));
    return v;
}

bool ReadDevice(const LibraryBlock& block, CWFDConfigData& config)
{
    const auto* p = reinterpret_cast<const LUMBRA_WFD_DEVICE_PROPERTY*>(block.Bytes());
    // The name is bounded by its field, so one that fills it without a terminator is still read
    // correctly.
    std::wstring name(p->DeviceName, wcsnlen(p->DeviceName, CWFDConfigData::NameChars));
    std::wstring shown;
    TextBeforeBackslash(name, shown);
    CopyText(config.DeviceName, CWFDConfigData::NameChars, shown.c_str(), shown.size(),
             CWFDConfigData::NameChars - 1);
    config.GroupOwnerIntent = p->GroupOwnerIntent;
    return true;
}

// Replaces the groups of the record. The buffer is a 32-bit count followed by packed entries; it
// must hold at least 4 bytes, or the subtraction below would wrap, which QueryWFDProperty checks
// first. When an entry cannot be allocated the result is false and the groups read so far stay in
// the record.
bool ReadPersistent(const LibraryBlock& block, CWFDConfigData& config)
{
    config.PersistentGroups.clear();
    DWORD count = Word32(block.Bytes());
    // A count beyond what the buffer holds is not believed.
    const DWORD fits = (block.Size() - 4) / kEntryBytes;
    // The division drops a partial last entry: with 5 groups announced and room for two and a
    // half, fits is 2 and two are read.
    if (count > fits) {
        TraceError(L"ReadPersistent: property 3: %u groups announced, %u delivered\n", count, fits);
        count = fits;
    }
    for (DWORD i = 0; i < count; ++i) {
        PersistRecordPtr entry = NewPersistRecord();
        if (!entry) return false;
        memcpy(entry.get(), block.Bytes() + 4 + i * kEntryBytes, kEntryBytes);
        config.PersistentGroups.push_back(std::move(entry));
    }
    return true;
}

// The buffer of property id (0-2) as the record describes it.
void Fill(DWORD id, const CWFDConfigData& config, BYTE* buffer)
{
    // Relies on a zeroed buffer of at least kPropertySizes[id] bytes, as SetWFDProperty supplies;
    // padding and the unused tail are not written here.
    switch (id) {
    case LUMBRA_WFD_PROP_DEVICE: {
        auto* p = reinterpret_cast<LUMBRA_WFD_DEVICE_PROPERTY*>(buffer);
        CopyText(p->DeviceName, CWFDConfigData::NameChars, config.DeviceName, CWFDConfigData::NameChars,
                 CWFDConfigData::NameChars - 1);
        p->GroupOwnerIntent = config.GroupOwnerIntent;
        break;
    }
    case LUMBRA_WFD_PROP_TEXT:
        CopyText(reinterpret_cast<wchar_t*>(buffer), CWFDConfigData::TextChars, config.Text,
                 CWFDConfigData::TextChars, CWFDConfigData::TextChars - 1);
        break;
    case LUMBRA_WFD_PROP_WPS: {
        auto* p = reinterpret_cast<LUMBRA_WFD_WPS_PROPERTY*>(buffer);
        p->WpsConfigMethod = config.WpsConfigMethod;
        CopyText(p->Pin, CWFDConfigData::PinChars, config.Pin, CWFDConfigData::PinChars, kPinChars);
        break;
    }
    }
}

} // namespace

CWFDConfigData::~CWFDConfigData()
{
    // SecureZeroMemory, because the compiler may drop a plain memset on an object that is about to
    // end.
    SecureZeroMemory(Pin, sizeof(Pin));
    PersistentGroups.clear();
}

namespace LumbraStore {

bool QueryWFDProperty(LumbraPrivateAdapter& adapter, DWORD id, CWFDConfigData& config)
{
    DWORD size = 0;
    LumbraBuffer buffer;
    // An unknown id counts as success and leaves the record alone; the test also keeps the index
    // into kLeastQuerySizes within its four entries.
    if (id >= _countof(kLeastQuerySizes)) return true;
    if (!adapter.WFDQueryProperty(id, size, buffer)) return false;
    // From here the block owns the buffer, so every return below wipes and frees it.
    LibraryBlock block(buffer.release(), size);
    // No buffer means nothing to read: the record keeps its values and the query still succeeds.
    if (!block.Bytes()) return true;
    // A buffer shorter than its layout is refused rather than read past its end.
    if (size < kLeastQuerySizes[id]) {
        TraceError(L"QueryWFDProperty: property %u: buffer of %u bytes is too short\n", id, size);
        return false;
    }
    switch (id) {
    case LUMBRA_WFD_PROP_DEVICE:
        return ReadDevice(block, config);
    case LUMBRA_WFD_PROP_TEXT:
        // Size is in bytes and may be odd or short: 7 bytes give 3 characters, and 0 bytes give an
        // empty text.
        CopyText(config.Text, CWFDConfigData::TextChars, reinterpret_cast<const wchar_t*>(block.Bytes()),
                 std::min<size_t>(CWFDConfigData::TextChars, size / sizeof(wchar_t)), CWFDConfigData::TextChars - 1);
        return true;
    case LUMBRA_WFD_PROP_WPS:
        config.WpsConfigMethod = Word32(block.Bytes());
        // The PIN follows the 4 bytes of the method. A buffer of exactly 4 bytes gives an empty
        // PIN; one of 24 offers 10 characters, of which at most 8 are kept.
        CopyText(config.Pin, CWFDConfigData::PinChars, reinterpret_cast<const wchar_t*>(block.Bytes() + 4),
                 (size - 4) / sizeof(wchar_t), kPinChars);
        return true;
    case LUMBRA_WFD_PROP_PERSISTENT:
        return ReadPersistent(block, config);
    default:
        return true;
    }
}

bool QueryAllWFDProperties(LumbraPrivateAdapter& adapter, CWFDConfigData& config)
{
    // Stops at the first failure, so after false the record may mix new values with old ones.
    for (DWORD id = LUMBRA_WFD_PROP_DEVICE; id <= LUMBRA_WFD_PROP_PERSISTENT; ++id)
        if (!QueryWFDProperty(adapter, id, config)) return false;
    return true;
}

bool SetWFDProperty(LumbraPrivateAdapter& adapter, DWORD id, CWFDConfigData& config)
{
    // The groups vary in length and have no entry in kPropertySizes, so they must branch off
    // before the range test.
    if (id == LUMBRA_WFD_PROP_PERSISTENT) return SetPersistentGroups(adapter, config);
    if (id >= _countof(kPropertySizes)) return false;
    LibraryBlock block(kPropertySizes[id]);
    if (!block.Bytes()) {
        TraceError(L"SetWFDProperty: property %u: no memory for its buffer\n", id);
        return false;
    }
    Fill(id, config, block.Bytes());
    return adapter.WFDSetProperty(id, block.Size(), block.Bytes());
}

bool SetPersistentGroups(LumbraPrivateAdapter& adapter, CWFDConfigData& config)
{
    const DWORD count = (DWORD)config.PersistentGroups.size();
    if (count == 0) return adapter.WFDSetProperty(LUMBRA_WFD_PROP_PERSISTENT, 0, nullptr);
    // Same layout as ReadPersistent expects: the count, then the entries without gaps. The buffer
    // starts as zeros, so a null entry is sent as a zeroed record and still counts, which keeps
    // the later ones in their places.
    SecureBytes buffer(4 + (size_t)count * kEntryBytes, 0);
    memcpy(buffer.data(), &count, sizeof(count));
    for (DWORD i = 0; i < count; ++i)
        if (config.PersistentGroups[i])
            memcpy(buffer.data() + 4 + i * kEntryBytes, config.PersistentGroups[i].get(), kEntryBytes);
    return adapter.WFDSetProperty(LUMBRA_WFD_PROP_PERSISTENT, (DWORD)buffer.size(), buffer.data());
}

} // namespace LumbraStore
