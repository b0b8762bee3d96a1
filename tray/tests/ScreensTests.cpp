// Pictures of every page of the wizards and the settings sheet for a person to look at;
// disabled in the suite, run by tools/screens (nothing here asserts on pixels).
#include "TrayTestSupport.h"

#include "AddDeviceWizard.h"
#include "PinModeWizard.h"
#include "SettingsSheet.h"
#include "WizardIds.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <prsht.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

// A radio of its own: the pictures may be taken while the suite runs.
const bool kOwnRadio = (zrdsim::UseOwnRadio(L"tray-screens"), true);

// The window as the screen shows it, as a 24-bit BMP under the folder named by SCREENS_DIR.
void Save(HWND window, const std::wstring& name)
{
    wchar_t dir[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"SCREENS_DIR", dir, MAX_PATH)) return;
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300); // only for the picture: let the controls finish painting
    RECT r;
    GetWindowRect(window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    DWORD size = ((width * 3 + 3) & ~3) * height;
    BITMAPFILEHEADER file = {0x4D42, (DWORD)(sizeof(file) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                             sizeof(file) + sizeof(BITMAPINFOHEADER)};
    std::wstring path = std::wstring(dir) + L"\\" + name + L".bmp";
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(out, &file, sizeof(file), &written, nullptr);
    WriteFile(out, &info.bmiHeader, sizeof(BITMAPINFOHEADER), &written, nullptr);
    WriteFile(out, bits, size, &written, nullptr);
    CloseHandle(out);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// Runs a sheet on its own thread; the sheet is the parent of the registered page, or the
// thread's dialog for the settings sheet.
class SheetRun {
public:
    explicit SheetRun(std::function<void()> body)
        : m_thread([this, body] {
              m_id = GetCurrentThreadId();
              body();
              m_done = true;
          })
    {
    }
    ~SheetRun()
    {
        if (!m_done) PropertySheet::PressButton(Sheet(), PSBTN_CANCEL);
        m_thread.join();
    }
    HWND Sheet()
    {
        HWND found = nullptr;
        WaitFor([&] {
            EnumThreadWindows(m_id, [](HWND w, LPARAM p) -> BOOL {
                if (SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0)) *(HWND*)p = w;
                return TRUE;
            }, (LPARAM)&found);
            return found != nullptr;
        });
        return found;
    }
    HWND Page() { return (HWND)SendMessageW(Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0); }
    void Select(int index) { SendMessageW(Sheet(), PSM_SETCURSEL, index, 0); }

private:
    std::atomic<bool> m_done{false};
    std::atomic<DWORD> m_id{0};
    std::thread m_thread;
};

} // namespace

class Screens : public LinkTest {
protected:
    WizardPageContext context;
};

TEST_F(Screens, DISABLED_AddDeviceWizard)
{
    zrdsim::SetDelays(5, 5, 600000);
    // A PIN it does not know holds the link at the PIN view while the picture is taken.
    zrdsim::SimPeer phone = ScriptedPeer(kPhoneMac, L"Phone", LUMBRA_WPS_PUSHBUTTON | LUMBRA_WPS_DISPLAY);
    phone.pin = L"00000000";
    phone.acceptLinks = true;
    ASSERT_EQ(0u, zrdsim::AddPeer(phone));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"A television with a name that fills its field")));
    SetLocalPinMode(L"12345670");
    context.OwnerWindow = main.window.Window();
    SheetRun run([&] { RunAddDeviceWizard(&context, false); });
    HWND list = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (list = GetDlgItem(run.Page(), IDC_DEVICE_LIST)) && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) >= 2; }));
    LVITEMW state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, (LPARAM)&state);
    Save(run.Sheet(), L"add-devices");
    PropertySheet::PressButton(run.Sheet(), PSBTN_NEXT);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_LOCAL_PIN_LINE)) != 0; }));
    Save(run.Sheet(), L"add-local-pin");
    run.Select(1);
    Save(run.Sheet(), L"add-success");
    run.Select(2);
    Save(run.Sheet(), L"add-failure");
}

TEST_F(Screens, DISABLED_AddDeviceTryAgain)
{
    zrdsim::SetRadio(false);
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusUnavailable));
    SheetRun run([&] { RunAddDeviceWizard(&context, false); });
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_TRY_AGAIN_TEXT)) != 0; }));
    Save(run.Sheet(), L"add-try-again");
}

TEST_F(Screens, DISABLED_PinModeWizard)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Asking Phone", LUMBRA_WPS_DISPLAY)));
    ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_DISPLAY, L"12345670"));
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventIncomingRequest));
    LumbraConnInfoPtr queued;
    ASSERT_TRUE(w->GetIncomingConnReqAt(0, queued));
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = *queued;
    SheetRun run([&] { RunPinModeWizard(&context, main.window.Window(), &request); });
    Save(run.Sheet(), L"pin-entry");
    run.Select(1);
    Save(run.Sheet(), L"pin-success");
    run.Select(2);
    Save(run.Sheet(), L"pin-failure");
}

TEST_F(Screens, DISABLED_SettingsSheet)
{
    SheetRun run([] { RunSettingsSheet(); });
    Save(run.Sheet(), L"settings-adapter");
    run.Select(1);
    Save(run.Sheet(), L"settings-mode");
}
