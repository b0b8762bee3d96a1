// The device chooser page and sheet: Finish only while a device is selected.
#include "DeviceChooser.h"

#include "MistrelRes.h"
#include "PageTexts.h"
#include "PropertySheet.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "Trace.h"

#include <atomic>

namespace {

constexpr size_t kPaddedNameLength = 45;

// Presses Cancel on the chooser when the stop event comes, from the thread pool.
struct ChooserStop {
    std::atomic<HWND> sheet{nullptr};
    static void CALLBACK OnStop(void* self, BOOLEAN)
    {
        if (HWND sheet = static_cast<ChooserStop*>(self)->sheet.load()) PropertySheet::PressButton(sheet, PSBTN_CANCEL);
    }
};

class StoppableChooserPage : public CConnDevDispPage {
public:
    StoppableChooserPage(const RemoteDevices& devices, ChooserStop& stop) : CConnDevDispPage(devices), m_stop(stop) {}

protected:
    BOOL OnInitDialog() override
    {
        m_stop.sheet = GetSheetHwnd();
        return CConnDevDispPage::OnInitDialog();
    }

private:
    ChooserStop& m_stop;
};

} // namespace

int RunDeviceChooser(const RemoteDevices& devices, const std::wstring& title, HANDLE stopEvent)
{
    if (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) return -1;
    ChooserStop stop;
    StoppableChooserPage page(devices, stop);
    PropertySheet sheet(PropertySheet::Kind::Wizard, title);
    sheet.AddPage(page);
    HANDLE wait = nullptr;
    if (stopEvent)
        RegisterWaitForSingleObject(&wait, stopEvent, ChooserStop::OnStop, &stop, INFINITE, WT_EXECUTEONLYONCE);
    INT_PTR result = sheet.DoModal();
    if (wait) UnregisterWaitEx(wait, INVALID_HANDLE_VALUE); // the callback has ended after this
    return result > 0 ? page.SelectedIndex : -1;
}

std::wstring DeviceItemText(const std::wstring& name)
{
    std::wstring text = name;
    if (text.size() < kPaddedNameLength) text.resize(kPaddedNameLength, L' ');
    return text;
}

POINT DeviceItemPosition(int index)
{
    // Even items start a row at the left, odd ones stand beside them.
    if (index % 2 == 0) return POINT{0, 24 * index};
    return POINT{255, 24 * index - 24};
}

void CFTPDevDispList::SetImageList()
{
    struct Size {
        int pixels;
        int list;
    };
    for (Size size : {Size{128, LVSIL_NORMAL}, Size{48, LVSIL_SMALL}}) {
        HIMAGELIST images = ImageList_Create(size.pixels, size.pixels, ILC_COLOR32 | ILC_MASK, 1, 0);
        if (!images) continue;
        UniqueIcon icon(LoadPageIcon(GetInstanceHandle(), IDI_MISTREL, size.pixels));
        if (icon) ImageList_AddIcon(images, icon.Get());
        // The list view owns its image lists and destroys them with itself.
        HIMAGELIST old = reinterpret_cast<HIMAGELIST>(
            SendMessageW(m_hwnd, LVM_SETIMAGELIST, size.list, reinterpret_cast<LPARAM>(images)));
        if (old) ImageList_Destroy(old);
    }
}

void CFTPDevDispList::SetupColumns()
{
    SendMessageW(m_hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0);
    InsertColumn(0, std::wstring(), 240);
    InsertColumn(1, std::wstring(), 240);
}

void CFTPDevDispList::AddDevice(const std::wstring& name)
{
    int count = GetItemCount();
    int index = InsertItem(count, DeviceItemText(name), 0, 0);
    if (index < 0) return;
    POINT at = DeviceItemPosition(index);
    LRESULT placed = SendMessageW(m_hwnd, LVM_SETITEMPOSITION32, index, reinterpret_cast<LPARAM>(&at));
    TraceInfo(L"Item Position set value:%d\n", (int)placed);
}

CConnDevDispPage::CConnDevDispPage(const RemoteDevices& devices) : PropertyPage(IDD_CHOOSER), m_devices(devices)
{
    std::vector<std::wstring> texts = LoadTexts({IDS_CHOOSER_HEADER, IDS_CANCEL, IDS_NEXT});
    SetHeaderTitle(texts[0]);
    m_cancelText = texts[1];
    m_nextText = texts[2];
}

BOOL CConnDevDispPage::OnInitDialog()
{
    m_deviceList.AttachItem(m_hwnd, IDC_CHOOSER_LIST);
    m_deviceList.DeleteAllItems();
    m_link.Attach(m_hwnd, IDC_CHOOSER_LINK);
    m_deviceList.SetImageList();
    m_deviceList.SetupColumns();
    // The sheet shows itself in front: it has no parent window.
    HWND sheet = GetSheetHwnd();
    ShowWindow(sheet, SW_SHOWNORMAL);
    SetWindowPos(sheet, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(sheet);
    return TRUE;
}

bool CConnDevDispPage::OnSetActive()
{
    std::vector<std::wstring> texts = LoadTexts({IDS_CANCEL, IDS_NEXT, IDS_CHOOSER_INSTRUCTION, IDS_CHOOSER_HELP_LINK});
    PropertySheet* sheet = GetSheet();
    sheet->SetWizardButtons(0);
    sheet->SetButtonText(PSWIZB_CANCEL, texts[0]);
    sheet->SetButtonText(PSWIZB_FINISH, texts[1]);
    SetItemText(m_hwnd, IDC_CHOOSER_TEXT, texts[2]);
    SetItemText(m_hwnd, IDC_CHOOSER_LINK, texts[3]);
    // The list index of a device is its array index.
    m_deviceList.DeleteAllItems();
    SelectedIndex = -1;
    for (const auto& device : m_devices) m_deviceList.AddDevice(device->Name);
    return true;
}

LRESULT CConnDevDispPage::OnNotify(int id, NMHDR* hdr)
{
    if (id == IDC_CHOOSER_LIST && hdr->code == LVN_ITEMCHANGED) {
        OnItemChanged(*reinterpret_cast<NMLISTVIEW*>(hdr));
        return 0;
    }
    if (m_link.IsLink(hdr) && (hdr->code == NM_CLICK || hdr->code == NM_RETURN)) {
        WizardPageContext owner{nullptr, -1, m_hwnd};
        m_link.ShowHelp(&owner);
        return 0;
    }
    return PropertyPage::OnNotify(id, hdr);
}

void CConnDevDispPage::OnItemChanged(const NMLISTVIEW& change)
{
    // Only a change of the selection counts; focus changes leave the choice as it is.
    if (!(change.uChanged & LVIF_STATE) || !((change.uOldState ^ change.uNewState) & LVIS_SELECTED)) return;
    if (change.uNewState & LVIS_SELECTED) {
        SelectedIndex = change.iItem;
    } else if (change.iItem == SelectedIndex || change.iItem < 0) {
        SelectedIndex = -1;
    }
    GetSheet()->SetWizardButtons(SelectedIndex >= 0 ? PSWIZB_FINISH : 0);
}
