// A three-page wizard and an OK/Cancel/Apply sheet run on their own thread and driven by button presses.
#include "Poll.h"
#include "PropertySheet.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the pages heard, in order, across the sheet's thread and the test's.
class EventLog {
public:
    void Add(std::string e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    // Returns a copy, so a test can walk the events without the lock while the sheet's thread goes
    // on adding.
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool Has(const std::string& e) const
    {
        auto events = Events();
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // Events are never removed, so a second visit to a page shows as a count of 2.
    size_t Count(const std::string& e) const
    {
        auto events = Events();
        return static_cast<size_t>(std::count(events.begin(), events.end(), e));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The defaults refuse nothing and change no button. Each page counts down in its own copy, so one
// script can be used for several pages.
struct PageScript {
    int stayOnNext = 0;      // Next presses answered with "stay" before going on
    int refuseApply = 0;     // OnApply answers false this many times
    int refuseCancel = 0;    // OnQueryCancel answers false this many times
    std::function<void(PropertySheet&)> onActive; // button changes made on activation
};

// Logs every handler call as "name:event", for example "p1:next", and takes its answers from the
// script. The handlers run on the sheet's thread, while the test reads the log and the sheet
// handle from its own. Both are held by reference and must outlive the page.
class RecordingPage : public PropertyPage {
public:
    RecordingPage(std::string name, EventLog& log, std::atomic<HWND>& sheet, PageScript script = {})
        : PropertyPage(IDD_TEST_PAGE), m_name(std::move(name)), m_log(log), m_sheetHwnd(sheet),
          m_script(std::move(script))
    {
    }

protected:
    bool OnSetActive() override
    {
        // The handle is stored and the button changes are made before "set" is logged, so a test
        // that has seen "p0:set" can press buttons at once.
        m_sheetHwnd = GetSheetHwnd();
        if (m_script.onActive) m_script.onActive(*GetSheet());
        Log("set");
        return true;
    }
    LRESULT OnWizardNext() override
    {
        Log("next");
        // The count is compared before it is lowered: with stayOnNext 1 the first press finds 1 >
        // 0 and stays, the second finds 0 > 0 false and goes on.
        return m_script.stayOnNext-- > 0 ? kStay : kGoOn;
    }
    LRESULT OnWizardBack() override
    {
        Log("back");
        return kGoOn;
    }
    bool OnWizardFinish() override
    {
        Log("finish");
        return true;
    }
    bool OnApply() override
    {
        Log("apply");
        // With refuseApply 1 the first call tests 1 <= 0 and refuses, the second tests 0 <= 0 and
        // accepts.
        return m_script.refuseApply-- <= 0;
    }
    bool OnQueryCancel() override
    {
        Log("querycancel");
        return m_script.refuseCancel-- <= 0;
    }
    void OnCancel() override { Log("cancel"); }

private:
    void Log(const char* what) { m_log.Add(m_name + ":" + what); }

    std::string m_name;
    EventLog& m_log;
    std::atomic<HWND>& m_sheetHwnd;
    PageScript m_script;
};

// A sheet of three pages on a thread of its own, as the programs run theirs.
class SheetFixture : public ::testing::Test {
protected:
    // Builds the sheet with pages p0, p1 and p2, runs DoModal on m_thread and returns once the
    // first page is active, so the sheet's handle is known to the test.
    void Start(PropertySheet::Kind kind, std::vector<PageScript> scripts)
    {
        // Missing scripts are filled with defaults: a test that passes one script gives it to p0
        // and leaves p1 and p2 plain.
        scripts.resize(3);
        m_sheet = std::make_unique<PropertySheet>(kind, L"Winlib test sheet");
        for (int i = 0; i < 3; ++i) {
            m_pages.push_back(std::make_unique<RecordingPage>("p" + std::to_string(i), m_log, m_sheetHwnd,
                                                              scripts[i]));
            m_sheet->AddPage(*m_pages.back());
        }
        // The result is stored before m_done is set, so a test may read m_result as soon as
        // WaitClosed returns true.
        m_thread = std::thread([this] { m_result = m_sheet->DoModal(); m_done = true; });
        ASSERT_TRUE(WaitFor("p0:set"));
    }
    void TearDown() override
    {
        if (m_thread.joinable()) {
            // A test that failed midway can leave the sheet open, and the join would then wait
            // forever. Cancel ends the modal loop first.
            if (!m_done && m_sheetHwnd) PropertySheet::PressButton(m_sheetHwnd, PSBTN_CANCEL);
            // Destroying a std::thread that is still joinable terminates the process, so the join
            // must happen on every path.
            m_thread.join();
        }
    }
    // Waits until the event has been logged count times since the start, not count more times from
    // now.
    bool WaitFor(const std::string& e, size_t count = 1)
    {
        return PollUntil([&] { return m_log.Count(e) >= count; });
    }
    void Press(int button) { PropertySheet::PressButton(m_sheetHwnd, button); }
    bool WaitClosed() { return PollUntil([&] { return m_done.load(); }); }
    // Gives the events in order, leaving out those that end in the suffix: ":querycancel" drops
    // "p1:querycancel" and keeps "p1:cancel".
    std::vector<std::string> Without(const std::string& suffix) const
    {
        std::vector<std::string> kept;
        for (auto& e : m_log.Events())
            if (e.size() < suffix.size() || e.compare(e.size() - suffix.size(), suffix.size(), suffix) != 0)
                kept.push_back(e);
        return kept;
    }
    HWND Button(int id) const { return ::GetDlgItem(m_sheetHwnd, id); }

    // The log and the handle are declared before m_pages and so are destroyed after the pages that
    // refer to them.
    EventLog m_log;
    std::atomic<HWND> m_sheetHwnd{nullptr};
    std::unique_ptr<PropertySheet> m_sheet;
    std::vector<std::unique_ptr<RecordingPage>> m_pages;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    // DoModal returns a positive value, 0 or -1, so -2 shows that it has not returned yet.
    std::atomic<INT_PTR> m_result{-2};
};

TEST_F(SheetFixture, WizardWalksNextBackAndFinishInOrder)
{
    Start(PropertySheet::Kind::Wizard, {});
    Press(PSBTN_NEXT);
    ASSERT_TRUE(WaitFor("p1:set"));
    Press(PSBTN_NEXT);
    ASSERT_TRUE(WaitFor("p2:set"));
    Press(PSBTN_BACK);
    // The first visit already logged "p1:set" once; without the count of 2 this wait would end
    // before Back had been handled.
    ASSERT_TRUE(WaitFor("p1:set", 2));
    Press(PSBTN_NEXT);
    ASSERT_TRUE(WaitFor("p2:set", 2));
    Press(PSBTN_FINISH);
    ASSERT_TRUE(WaitClosed());
    EXPECT_GT(m_result, 0);
    std::vector<std::string> expected{"p0:set", "p0:next", "p1:set", "p1:next", "p2:set", "p2:back",
                                      "p1:set", "p1:next", "p2:set", "p2:finish"};
    // The comparison ignores the cancel queries, so the test depends only on the order of page
    // changes and the finish.
    EXPECT_EQ(Without(":querycancel"), expected);
    EXPECT_FALSE(m_log.Has("p0:cancel"));
}

TEST_F(SheetFixture, NextAnsweredWithStayKeepsThePage)
{
    PageScript stayOnce;
    stayOnce.stayOnNext = 1;
    Start(PropertySheet::Kind::Wizard, {stayOnce});
    Press(PSBTN_NEXT);
    // The next press waits until the first has reached the page, so each press gets its own
    // answer.
    ASSERT_TRUE(WaitFor("p0:next"));
    Press(PSBTN_NEXT);
    ASSERT_TRUE(WaitFor("p1:set"));
    std::vector<std::string> expected{"p0:set", "p0:next", "p0:next", "p1:set"};
    EXPECT_EQ(m_log.Events(), expected);
}

TEST_F(SheetFixture, CancelReachesEveryCreatedPageOnly)
{
    PageScript refuseOnce;
    refuseOnce.refuseCancel = 1;
    // Page 0 has the default script and page 1 refuses one cancel, so the refusal comes from the
    // page that is active when Cancel is pressed.
    Start(PropertySheet::Kind::Wizard, {{}, refuseOnce});
    Press(PSBTN_NEXT);
    ASSERT_TRUE(WaitFor("p1:set"));
    Press(PSBTN_CANCEL);
    // Seeing the query shows that the first press was handled; the second then meets a script that
    // accepts.
    ASSERT_TRUE(WaitFor("p1:querycancel"));
    Press(PSBTN_CANCEL);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(m_result, 0);
    // The refused cancel reached no page; the accepted one reached pages 0 and 1, never page 2.
    EXPECT_EQ(m_log.Count("p1:querycancel"), 2u);
    EXPECT_EQ(m_log.Count("p0:cancel"), 1u);
    EXPECT_EQ(m_log.Count("p1:cancel"), 1u);
    EXPECT_FALSE(m_log.Has("p0:querycancel"));
    EXPECT_FALSE(m_log.Has("p2:set"));
    EXPECT_FALSE(m_log.Has("p2:cancel"));
}

TEST_F(SheetFixture, ApplyAnsweredFalseKeepsTheOkSheetOpen)
{
    PageScript refuseOnce;
    refuseOnce.refuseApply = 1;
    Start(PropertySheet::Kind::Sheet, {refuseOnce});
    Press(PSBTN_OK);
    ASSERT_TRUE(WaitFor("p0:apply"));
    // Only a sheet that stayed open can take the second press.
    Press(PSBTN_OK);
    ASSERT_TRUE(WaitClosed());
    // One call was refused and one accepted, which together with the positive result shows that
    // the second OK closed the sheet.
    EXPECT_EQ(m_log.Count("p0:apply"), 2u);
    EXPECT_GT(m_result, 0);
    EXPECT_FALSE(m_log.Has("p0:cancel"));
}

// One button change and its check: change runs on the sheet's thread when the first page becomes
// active, and seen is polled from the test's thread with the window found by buttonId.
struct ButtonCase {
    const char* name;
    std::function<void(PropertySheet&)> change;
    int buttonId;
    // The hidden and disabled checks must test for a null handle first: IsWindowVisible and
    // IsWindowEnabled return FALSE for null, so a button that was not found would pass.
    std::function<bool(HWND)> seen;
};

// GoogleTest finds this by overload lookup and prints the case's name in place of its raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

std::wstring TextOf(HWND hwnd)
{
    // Holds up to 63 characters and the terminator; when the window is gone or null, the zeroed
    // buffer gives an empty string.
    wchar_t text[64] = {};
    ::GetWindowTextW(hwnd, text, 64);
    return text;
}

class SheetButtonTest : public SheetFixture, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(SheetButtonTest, ChangeIsSeenOnTheButtonWindow)
{
    PageScript script;
    script.onActive = GetParam().change;
    Start(PropertySheet::Kind::Wizard, {script});
    // The changes to the button windows are posted, so they can take effect after "p0:set" was
    // logged and have to be polled for.
    EXPECT_TRUE(PollUntil([&] { return GetParam().seen(Button(GetParam().buttonId)); }));
}

// The case's name becomes part of the test's name, so it must be unique and contain no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Buttons, SheetButtonTest,
    ::testing::Values(
        ButtonCase{"CancelText", [](PropertySheet& s) { s.SetButtonText(PSWIZB_CANCEL, L"Stop"); }, IDCANCEL,
                   [](HWND b) { return TextOf(b) == L"Stop"; }},
        ButtonCase{"NextText", [](PropertySheet& s) { s.SetButtonText(PSWIZB_NEXT, L"Try again"); },
                   kSheetNextId, [](HWND b) { return TextOf(b) == L"Try again"; }},
        ButtonCase{"NextHidden",
                   [](PropertySheet& s) {
                       // Both calls concern Next, and the button must end up hidden after the
                       // later one.
                       s.SetWizardButtons(PSWIZB_NEXT);
                       s.ShowWizardButtons(0, PSWIZB_NEXT);
                   },
                   kSheetNextId, [](HWND b) { return b && !::IsWindowVisible(b); }},
        ButtonCase{"CancelHidden", [](PropertySheet& s) { s.ShowWizardButtons(0, PSWIZB_CANCEL); }, IDCANCEL,
                   [](HWND b) { return b && !::IsWindowVisible(b); }},
        ButtonCase{"NextDisabled", [](PropertySheet& s) { s.EnableWizardButtons(0, PSWIZB_NEXT); },
                   kSheetNextId, [](HWND b) { return b && !::IsWindowEnabled(b); }},
        ButtonCase{"CancelDisabled", [](PropertySheet& s) { s.EnableWizardButtons(0, PSWIZB_CANCEL); },
                   IDCANCEL, [](HWND b) { return b && !::IsWindowEnabled(b); }}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(SheetFixture, WizardTitleIsSetForFindingTheSheet)
{
    Start(PropertySheet::Kind::Wizard, {});
    // Reading the title sends WM_GETTEXT to the sheet's thread, so this also needs its modal loop
    // to be running.
    EXPECT_TRUE(PollUntil([&] { return TextOf(m_sheetHwnd) == L"Winlib test sheet"; }));
}

} // namespace
