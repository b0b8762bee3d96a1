// Command bar objects: made per request of the shell, holding nothing but their table entry.
#include "FolderCommands.h"

#include "ComObject.h"
#include "FolderCallbacks.h"
#include "ResourceHandle.h"
#include "ShellItemMac.h"
#include "TobrinthWrapper.h"
#include "ViewObjects.h"

#include <shlwapi.h>

namespace {

// Turns the static command table into the objects behind the shell's command bar. The provider
// returns an enumerator over the table, the enumerator makes a command object per entry, and that
// object answers for its title, icon, state and action from the entry it points to. Entries are
// not copied, so the pointers rely on the table's static lifetime. CommandState works out
// visibility anew on each call from the policy, the selection and the tray, and tells the commands
// apart by the first field of their GUIDs.
constexpr GUID CommandGuid(unsigned long n)
{
    return {n, 0x0D7D, 0x47FF, {0xBE, 0xE5, 0x2C, 0x99, 0xDA, 0x47, 0xA7, 0xD9}};
}

// These become Data1 of the GUIDs and CommandState compares them, so they must stay distinct. The
// table sets the order of the commands, not these values.
constexpr unsigned long kAddDevice = 5, kConnect = 1, kDisconnect = 2, kRemoveDevice = 3, kProperties = 4;

// Texts go through a buffer of 100 characters.
constexpr size_t kTextChars = 100;

// The caller owns the copy and frees it with CoTaskMemFree. A text of 150 characters is cut to 99,
// which leaves room for the terminator.
HRESULT LoadDup(UINT id, LPWSTR* out)
{
    std::wstring text;
    {
        // The wrapper lives just for the load; the string is declared outside the block to outlast
        // it.
        TobrinthWrapper library;
        text = LoadStr(id);
    }
    if (text.empty()) return E_FAIL;
    if (text.size() > kTextChars - 1) text.resize(kTextChars - 1);
    return SHStrDupW(text.c_str(), out);
}

class CFolderViewCommand final : public ComObject<IExplorerCommand> {
public:
    explicit CFolderViewCommand(const COMMAND_TABLE_ENTRY* entry) : m_entry(entry) {}

    STDMETHODIMP GetTitle(IShellItemArray*, LPWSTR* out) override { return Text(out, &COMMAND_TABLE_ENTRY::titleId); }
    STDMETHODIMP GetIcon(IShellItemArray*, LPWSTR* out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        return m_entry ? SHStrDupW(m_entry->icon, out) : E_FAIL;
    }
    STDMETHODIMP GetToolTip(IShellItemArray*, LPWSTR* out) override { return Text(out, &COMMAND_TABLE_ENTRY::toolTipId); }
    STDMETHODIMP GetCanonicalName(GUID* guid) override
    {
        if (m_entry && guid) *guid = m_entry->canonical;
        return S_OK;
    }
    // The answer is always computed at once; the ok-to-be-slow flag is not used.
    STDMETHODIMP GetState(IShellItemArray* items, BOOL, EXPCMDSTATE* state) override
    {
        if (!state) return E_POINTER;
        *state = CommandState(m_entry, items);
        return S_OK;
    }
    STDMETHODIMP Invoke(IShellItemArray* items, IBindCtx* bc) override
    {
        // An entry without a callback does nothing and succeeds.
        return m_entry && m_entry->callback ? m_entry->callback(items, bc) : S_OK;
    }
    STDMETHODIMP GetFlags(EXPCMDFLAGS* flags) override
    {
        if (m_entry && flags) *flags = m_entry->flags;
        return S_OK;
    }
    STDMETHODIMP EnumSubCommands(IEnumExplorerCommand** out) override;

private:
    // The member pointer selects the string id, so title and tooltip share one set of checks and
    // both leave null on failure.
    HRESULT Text(LPWSTR* out, UINT COMMAND_TABLE_ENTRY::*id)
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        return m_entry ? LoadDup(m_entry->*id, out) : E_FAIL;
    }

    // Not owned; it points into the static table.
    const COMMAND_TABLE_ENTRY* m_entry;
};

class CFolderViewCommandEnumerator final : public ComObject<IEnumExplorerCommand> {
public:
    CFolderViewCommandEnumerator(const COMMAND_TABLE_ENTRY* entries, ULONG count) : m_entries(entries), m_count(count) {}

    STDMETHODIMP Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) override
    {
        // Set early so that the returns below also report nothing fetched.
        if (fetched) *fetched = 0;
        if (m_index > m_count) return S_FALSE;
        if (!commands && count) return E_POINTER;
        ULONG made = 0;
        while (made < count && m_index < m_count) {
            HRESULT hr = ComObject<IExplorerCommand>::CreateInstance<CFolderViewCommand>(
                IID_PPV_ARGS(&commands[made]), &m_entries[m_index]);
            if (FAILED(hr)) break;
            ++made;
            // Moves on only after the object is made, so an entry that failed is tried again by
            // the next call.
            ++m_index;
        }
        if (fetched) *fetched = made;
        // With three entries left and five asked for, three come back with S_FALSE.
        return made == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // Comparing with the remainder avoids an overflow in m_index + count. At index 2 of 5,
        // Skip(4) stops at 5 and returns S_FALSE.
        if (count > m_count - m_index) {
            m_index = m_count;
            return S_FALSE;
        }
        m_index += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_index = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumExplorerCommand** out) override
    {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    const COMMAND_TABLE_ENTRY* m_entries;
    // Never exceeds m_count: Next stops there and Skip clamps to it, which keeps the subtraction
    // in Skip from wrapping.
    ULONG m_index = 0;
    ULONG m_count;
};

// Defined outside the class because it needs the complete enumerator type.
STDMETHODIMP CFolderViewCommand::EnumSubCommands(IEnumExplorerCommand** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    const COMMAND_TABLE_ENTRY* subs = m_entry ? m_entry->subCommands : nullptr;
    // Without subcommands the enumerator is still made, with a count of 0, and simply yields
    // nothing.
    ULONG count = subs ? m_entry->subCommandCount : 0;
    return ComObject<IEnumExplorerCommand>::CreateInstance<CFolderViewCommandEnumerator>(IID_PPV_ARGS(out), subs, count);
}

class CFolderViewCommandProvider final : public ComObject<IExplorerCommandProvider> {
public:
    STDMETHODIMP GetCommands(IUnknown*, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return ComObject<IEnumExplorerCommand>::CreateInstance<CFolderViewCommandEnumerator>(
            riid, ppv, g_FolderViewCommands, kFolderViewCommandCount);
    }
    STDMETHODIMP GetCommand(REFGUID, REFIID, void** ppv) override
    {
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
};

} // namespace

const COMMAND_TABLE_ENTRY g_FolderViewCommands[kFolderViewCommandCount] = {
    {CommandGuid(kAddDevice), 117, 436, L"shell32.dll,-150", ECF_DEFAULT, s_OnAddDevice, nullptr, 0},
    {CommandGuid(kConnect), 119, 437, L"shell32.dll,-150", ECF_DEFAULT, s_OnConnect, nullptr, 0},
    {CommandGuid(kDisconnect), 129, 438, L"shell32.dll,-275", ECF_DEFAULT, s_OnDisconnect, nullptr, 0},
    {CommandGuid(kRemoveDevice), 434, 439, L"shell32.dll,-132", ECF_DEFAULT, s_OnRemoveDevice, nullptr, 0},
    {CommandGuid(kProperties), 442, 440, L"shell32.dll,-72", ECF_DEFAULT, s_OnProperties, nullptr, 0},
};

EXPCMDSTATE CommandState(const COMMAND_TABLE_ENTRY* entry, IShellItemArray* items)
{
    // The policy comes first, so it hides even the command that needs no selection.
    if (ProgramSwitchedOff() || !entry) return ECS_HIDDEN;
    unsigned long n = entry->canonical.Data1;
    // Adding does not depend on the selection, so it is decided before the count and without
    // asking the tray.
    if (n == kAddDevice) return ECS_ENABLED;
    DWORD count = 0;
    // The remaining commands act on exactly one device; none or two selected hides them.
    if (!items || FAILED(items->GetCount(&count)) || count != 1) return ECS_HIDDEN;
    // Each command asks the tray on its own.
    TrayStatus status = s_GetConnectionStatus(items);
    // Properties shows in whatever state the tray reports. A status other than the two tested here
    // leaves it as the sole command for the device.
    bool enabled = n == kProperties || ((n == kRemoveDevice || n == kConnect) && status == kTrayNotConnected) ||
                   (n == kDisconnect && status == kTrayConnected);
    return enabled ? ECS_ENABLED : ECS_HIDDEN;
}

HRESULT CreateFolderCommandProvider(IShellFolder2*, REFIID riid, void** ppv)
{
    return ComObject<IExplorerCommandProvider>::CreateInstance<CFolderViewCommandProvider>(riid, ppv);
}
