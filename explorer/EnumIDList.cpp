// Reading the remembered devices into item ids.
#include "EnumIDList.h"

#include "CorvaneModule.h"
#include "DeviceItemId.h"
#include "FolderViewImpl.h"

#include "LumbraWrapper.h"
#include "MacText.h"
#include "TextUtil.h"
#include "Trace.h"

// Lists the remembered devices as item ids. Create makes the object and has Fill read all devices
// at once, so later calls walk a snapshot and see no device added since. Next turns entries into
// newly allocated ids, which the caller must free, while Skip and Reset only move the shared
// position m_index.
HRESULT CFolderViewImplEnumIDList::Create(SHCONTF flags, UINT level, CFolderViewImpl* folder, IEnumIDList** out)
{
    *out = nullptr;
    auto* list = new (std::nothrow) CFolderViewImplEnumIDList(flags, level, folder);
    if (!list) return E_OUTOFMEMORY;
    list->Fill();
    *out = list;
    return S_OK;
}

CFolderViewImplEnumIDList::CFolderViewImplEnumIDList(SHCONTF flags, UINT level, CFolderViewImpl* folder)
    : m_flags(flags), m_level(level), m_folder(folder)
{
}

void CFolderViewImplEnumIDList::Fill()
{
    WFDTrace(false, "%s m_nLevel %d\n", "CFolderViewImplEnumIDList::Fill", int(m_level));
    m_items.clear();
    CLumbraWrapper* wrapper = PinnedWrapper();
    // Without the wrapper the list stays empty, and Create still succeeds.
    if (!wrapper) return;
    PeerDevList list;
    wrapper->GetPeerDevListInRegistry(CWifiPeerDevCfg::PeriodOver, list);
    WFDTrace(false, "CFolderViewImplEnumIDList::Fill: %d devices\n", int(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        ITEMDATA item;
        item.index = DWORD(i);
        item.name = list[i]->DeviceName;
        // A text that does not parse leaves the bytes that could be read.
        ParseMacText(TrimText(list[i]->DeviceMacText), item.mac);
        m_items.push_back(std::move(item));
    }
    // Freed only after the loop, since the entries are read through its pointers; m_items keeps
    // copies.
    wrapper->FreePeerRegDevList(list);
    WFDTrace(false, "CFolderViewImplEnumIDList::Fill: list freed\n");
}

STDMETHODIMP CFolderViewImplEnumIDList::Next(ULONG count, PITEMID_CHILD* ids, ULONG* fetched)
{
    // Without fetched the caller could not tell how many of several ids were written.
    if (!fetched && count > 1) return E_INVALIDARG;
    if (!ids && count) return E_POINTER;
    ULONG produced = 0;
    bool listItems = (m_flags & (SHCONTF_NONFOLDERS | SHCONTF_STORAGE)) != 0;
    while (produced < count && m_index < m_items.size()) {
        const ITEMDATA& item = m_items[m_index++];
        // When the flags ask for neither items nor storage, the entries are passed over and the
        // call ends with 0 ids and S_FALSE.
        if (!listItems) continue;
        // An id holds at most 254 characters: a longer name is cut, and the device still listed.
        std::wstring name = item.name.substr(0, DeviceItemId::kMaxNameChars);
        UniquePidl id = DeviceItemId::Make(name, item.mac);
        if (!id) break;
        ids[produced++] = reinterpret_cast<PITEMID_CHILD>(id.release());
    }
    if (fetched) *fetched = produced;
    return produced == count ? S_OK : S_FALSE;
}

STDMETHODIMP CFolderViewImplEnumIDList::Skip(ULONG count)
{
    // Stops at ULONG_MAX where the sum would wrap: from position 5, skipping ULONG_MAX would
    // otherwise land on 4 and list devices again.
    m_index = count > ULONG_MAX - m_index ? ULONG_MAX : m_index + count;
    return S_OK;
}

STDMETHODIMP CFolderViewImplEnumIDList::Reset()
{
    m_index = 0;
    return S_OK;
}

STDMETHODIMP CFolderViewImplEnumIDList::Clone(IEnumIDList** out)
{
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
