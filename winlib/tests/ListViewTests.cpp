// A real list view: columns, items with their lParam, long texts and selection seen by the parent.
#include "LinkCtrl.h"
#include "ListView.h"
#include "Poll.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr wchar_t kParentClass[] = L"WinlibTestListParent";
constexpr int kListId = 1010;

// Stands in for a program's window: the list view reports its changes to its parent as WM_NOTIFY,
// which reaches OnNotify through the window's dispatch.
class ListParent : public Window {
public:
    // Item indexes start at 0, so -1 means that no selection has been reported.
    int selectedSeen = -1;
    int changesWithoutState = 0;

protected:
    LRESULT OnNotify(int id, NMHDR* hdr) override
    {
        if (id == kListId && hdr->code == LVN_ITEMCHANGED) {
            auto* change = reinterpret_cast<NMLISTVIEW*>(hdr);
            // LVN_ITEMCHANGED also reports changes of text or image; uNewState is looked at only
            // when the state is what changed.
            if (!(change->uChanged & LVIF_STATE)) ++changesWithoutState;
            else if (change->uNewState & LVIS_SELECTED) selectedSeen = change->iItem;
        }
        return 0;
    }
};

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LinkCtrl::RegisterClass());
        ASSERT_TRUE(Window::RegisterWindowClass(kParentClass));
        ASSERT_TRUE(m_parent.Create(kParentClass, L"Winlib list test", WS_POPUP | WS_VISIBLE, 0, nullptr,
                                    nullptr, RECT{0, 0, 400, 300}));
        HWND list = ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL,
                                      0, 0, 400, 300, m_parent, reinterpret_cast<HMENU>(kListId), nullptr,
                                      nullptr);
        // The list is a child of m_parent, so it goes when m_parent's destructor destroys the
        // window.
        ASSERT_NE(list, nullptr);
        m_list.AttachItem(m_parent, kListId);
    }

    ListParent m_parent;
    ListView m_list;
};

TEST_F(ListViewTest, ItemsKeepTextsAndDataInReportView)
{
    ASSERT_EQ(m_list.InsertColumn(0, L"Name", 150), 0);
    ASSERT_EQ(m_list.InsertColumn(1, L"Address", 150), 1);
    // Inserted at 0 each time: the newest item comes first.
    ASSERT_EQ(m_list.InsertItem(0, L"first", 11), 0);
    // This pushes "first" down to index 1, which is why data 22 is expected at 0 and 11 at 1
    // below.
    ASSERT_EQ(m_list.InsertItem(0, L"second", 22), 0);
    EXPECT_TRUE(m_list.SetItemText(0, 1, L"192.168.49.2"));
    // All 700 characters must come back, so reading through a shorter fixed buffer would fail the
    // test.
    const std::wstring longName(700, L'x');
    // Index 2 equals the item count at this point, so the item is appended.
    ASSERT_EQ(m_list.InsertItem(2, longName, 33), 2);

    EXPECT_EQ(m_list.GetItemCount(), 3);
    EXPECT_EQ(m_list.GetItemText(0), L"second");
    EXPECT_EQ(m_list.GetItemText(0, 1), L"192.168.49.2");
    EXPECT_EQ(m_list.GetItemText(1), L"first");
    EXPECT_EQ(m_list.GetItemText(2), longName);
    EXPECT_EQ(m_list.GetItemData(0), 22);
    EXPECT_EQ(m_list.GetItemData(1), 11);
    EXPECT_EQ(m_list.GetItemData(2), 33);
    EXPECT_TRUE(m_list.DeleteAllItems());
    EXPECT_EQ(m_list.GetItemCount(), 0);
}

TEST_F(ListViewTest, SelectionIsReadBackAndReachesTheParent)
{
    // This view shows items without columns, so none are inserted.
    m_list.SetView(LV_VIEW_SMALLICON);
    // The data is 100 plus the index, so item 2 carries 102 and cannot be confused with its own
    // index.
    for (int i = 0; i < 3; ++i) m_list.InsertItem(i, L"device " + std::to_wstring(i), 100 + i);
    EXPECT_EQ(m_list.GetSelected(), -1);
    ASSERT_TRUE(m_list.Select(2));
    EXPECT_EQ(m_list.GetSelected(), 2);
    EXPECT_EQ(m_list.GetItemData(m_list.GetSelected()), 102);
    // Checks the other direction: the parent must hear of a selection made by code, not only the
    // list report it when asked.
    EXPECT_TRUE(PollUntil([&] { return m_parent.selectedSeen == 2; }));
    // Single selection: choosing another item moves it.
    ASSERT_TRUE(m_list.Select(0));
    EXPECT_EQ(m_list.GetSelected(), 0);
}

} // namespace
