// The adapter layer over the device library, driven against the library's scripted radio.
// Notifications go the way the wrapper takes them: copied on the library's thread into the
// notification list, taken from it on the test's thread.
#include "LumbraAdapter.h"
#include "TracesOn.h"
#include "RegistryPaths.h"
#include "LumbraPeerInfo.h"
#include "LumbraQueues.h"

#include "DebugCapture.h"
#include "RegistryFixture.h"
#include "Trace.h"
#include "zrdpeersim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// The two phone addresses differ only in their first byte, 0x02 against 0x06. Tests script the
// phone by kPhoneMac alone, and DiscoveryResults then looks it up by kPhoneIntf, so the pair must
// keep this relation to what the scripted radio reports as the interface address.
const BYTE kPhoneMac[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
const BYTE kPhoneIntf[6] = {0x06, 0xAA, 0x00, 0x00, 0x00, 0x01};
const BYTE kTvMac[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x02};
// Upper bound for one whole WaitFor search. A match returns at once, so only a failing test spends
// the full time.
const DWORD kWaitMs = 10000;

// A radio of this test program only, apart from the other test programs of the prefix that
// run at the same time. The library reads it on its first call, after this.
const bool g_ownRadio = [] {
    zrdsim::UseOwnRadio(L"commondevice");
    return true;
}();

// Lets a test hold a handle value after the library has closed it.
class StaleAdapter : public LumbraPrivateAdapter {
public:
    using LumbraPrivateAdapter::LumbraPrivateAdapter;
    LUMBRA_HANDLE Handle() const { return m_handle; }
    // A plain overwrite: the value held before is not closed, so the caller must have dealt with
    // it first.
    void SetHandle(LUMBRA_HANDLE handle) { m_handle = handle; }
};

// Every notification of one registration, copied and queued.
class NotificationSink {
public:
    NotificationSink()
    {
        // Manual-reset, because PopNotification looks at the event itself before it takes an
        // entry. An auto-reset event would be cleared by the wait in WaitFor, and the pop after it
        // would then leave the entry in the list.
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        queues.SetEventHandle(0, m_event);
    }
    ~NotificationSink()
    {
        // ClearAll resets the event of slot 0, so it must run while that handle is still open.
        queues.ClearAll();
        CloseHandle(m_event);
    }
    // Runs on the library's thread with the sink as context. The sink must therefore outlive the
    // registration it was passed to.
    static void WINAPI Callback(PLUMBRA_NOTIFICATION_DATA data, PVOID context)
    {
        static_cast<NotificationSink*>(context)->queues.AddNotification(LumbraBase::CopyNotification(data));
    }
    // The first queued notification of that source and code that passes the test; the ones
    // before it are dropped.
    LumbraNotificationPtr WaitFor(DWORD source, DWORD code,
                                  const std::function<bool(const LUMBRA_NOTIFICATION_DATA&)>& test = nullptr)
    {
        // The deadline is fixed once, so notifications that don't match don't extend the search.
        // If two of them arrive after 3 and 7 seconds, the wait that follows the second has about
        // 3 seconds left.
        ULONGLONG end = GetTickCount64() + kWaitMs;
        while (GetTickCount64() < end) {
            if (WaitForSingleObject(m_event, (DWORD)(end - GetTickCount64())) != WAIT_OBJECT_0) break;
            LumbraNotificationPtr n;
            // The result is ignored because it tells whether more entries wait, not whether one
            // was taken: the last entry comes out together with false. A fresh n in each round
            // makes null mean that nothing was taken.
            queues.PopNotification(n);
            if (n && n->NotificationSource == source && n->NotificationCode == code && (!test || test(*n)))
                return n;
        }
        return nullptr;
    }
    void Drain()
    {
        LumbraNotificationPtr n;
        while (queues.PopNotification(n)) {
        }
    }

    CLumbraQueues queues;

private:
    HANDLE m_event;
};

// Reads the 32-bit word at byte offset at, by memcpy so that alignment doesn't matter. A missing
// or short payload gives 0: with at = 4 it needs 8 bytes. A zero result alone therefore doesn't
// prove that the word was there.
DWORD Word(const LUMBRA_NOTIFICATION_DATA& n, size_t at)
{
    DWORD v = 0;
    if (n.pData && n.dwDataSize >= at + 4) memcpy(&v, static_cast<const BYTE*>(n.pData) + at, 4);
    return v;
}

// Builds a WaitFor test on the first two payload words, state at byte 0 and reason at byte 4. Both
// values are captured by copy, so the returned function doesn't depend on the arguments' lifetime.
std::function<bool(const LUMBRA_NOTIFICATION_DATA&)> State(DWORD state, DWORD reason)
{
    return [=](const LUMBRA_NOTIFICATION_DATA& n) { return Word(n, 0) == state && Word(n, 4) == reason; };
}

using zrdsim::ScriptedPeer;

using zrdsim::CallSeen;

// A fresh radio, a client handle with its notifications, and every trace shown.
class AdapterLayer : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        TracesOn();
        // The radio and its control pipe start with the library's first handle.
        ASSERT_TRUE(base.OpenHandle());
        // The radio is shared by the tests of this program, so each one starts from a reset. Peers
        // left by an earlier test would break exact counts such as the two that DiscoveryResults
        // expects.
        ASSERT_EQ(0u, zrdsim::Reset());
        ASSERT_EQ(0u, zrdsim::SetDelays(5, 5, 5));
        // The GUID in info is the reference value that the tests compare with what the library
        // reports.
        ASSERT_EQ(0u, zrdsim::GetInfo(&info));
    }
    // Undoes SetUp from the inside out: the callback goes first, while the handle and the sink
    // still exist, then the handle, then the registry fixture. Tests that never registered, or
    // have already reset, come through here too, so the result of the reset is not checked.
    void TearDown() override
    {
        base.ResetNotifications();
        base.CloseHandle();
        RegistryTest::TearDown();
        // Comes after the registry fixture has been torn down, so that the flag is read from the
        // registry as it stands then, not as this test had set it.
        ReadProcessTraceFlag();
    }
    // Takes the adapter by way of the sink's interface list, so list and caller share it. Returns
    // null if the enumeration fails or yields no interface, which callers check with ASSERT_TRUE.
    LumbraAdapterPtr FirstAdapter()
    {
        auto list = base.EnumerateInterfaces();
        if (!list) return nullptr;
        sink.queues.AddInterfaces(list.get());
        LumbraAdapterPtr adapter;
        sink.queues.GetAdapterAt(0, adapter);
        return adapter;
    }

    zrdsim::SimInfo info;
    LumbraBase base;
    // Declared after base and so destroyed before it. The registration that points here must be
    // gone by then, which TearDown sees to.
    NotificationSink sink;
};

} // namespace

TEST(LumbraGuidText, BracesAndQuotesParseLikeTheBareText)
{
    // The first form is the reference. The others add braces, then quotes around the braces, then
    // upper-case digits, and each must give the same 16 bytes.
    const wchar_t* forms[] = {
        L"6b29fc40-ca47-1067-b31d-00dd010662da",
        L"{6b29fc40-ca47-1067-b31d-00dd010662da}",
        L"\"{6b29fc40-ca47-1067-b31d-00dd010662da}\"",
        L"{6B29FC40-CA47-1067-B31D-00DD010662DA}",
    };
    GUID bare = {};
    ASSERT_EQ(RPC_S_OK, LumbraAdapter::GuidFromText(forms[0], bare));
    for (const wchar_t* form : forms) {
        SCOPED_TRACE(form);
        GUID guid = {};
        EXPECT_EQ(RPC_S_OK, LumbraAdapter::GuidFromText(form, guid));
        EXPECT_TRUE(IsEqualGUID(bare, guid));
    }
    // The text form has neither braces nor upper-case letters, so texts made by GuidToText can be
    // compared as strings.
    EXPECT_EQ(L"6b29fc40-ca47-1067-b31d-00dd010662da", LumbraAdapter::GuidToText(bare));
    // The last of these is a GUID cut off after its fourth group: a correct beginning is not
    // enough.
    for (const wchar_t* bad : {L"", L"not a guid", L"6b29fc40-ca47-1067-b31d"}) {
        SCOPED_TRACE(bad);
        GUID guid = {};
        EXPECT_NE(RPC_S_OK, LumbraAdapter::GuidFromText(bad, guid));
    }
}

TEST(LumbraNotificationCopy, SizesAndNull)
{
    // Null in gives null out, and AddNotification refuses null, so a callback without data queues
    // nothing.
    EXPECT_EQ(nullptr, LumbraBase::CopyNotification(nullptr));
    LumbraBase::FreeNotification(nullptr);

    BYTE block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        DWORD size;
        PVOID data;
        DWORD copiedSize;
    };
    // A payload is copied only if both size and pointer are there. For size 12 without a block the
    // copy's size becomes 0, not 12, so code that goes by dwDataSize doesn't follow a null pData.
    for (const Case& c : {Case{0, nullptr, 0}, Case{0, block, 0}, Case{12, block, 12}, Case{12, nullptr, 0}}) {
        SCOPED_TRACE(testing::Message() << c.size << (c.data ? " with block" : " without block"));
        LUMBRA_NOTIFICATION_DATA source = {};
        source.NotificationSource = LUMBRA_SOURCE_WFD;
        source.NotificationCode = LUMBRA_WFD_CODE_GO_PEER_STATE;
        source.InterfaceGuid = {0x6b29fc40, 0xca47, 0x1067, {0xb3, 0x1d, 0x00, 0xdd, 0x01, 0x06, 0x62, 0xda}};
        source.dwDataSize = c.size;
        source.pData = c.data;
        LumbraNotificationPtr copy = LumbraBase::CopyNotification(&source);
        ASSERT_TRUE(copy);
        // The numbers are written out instead of the constants used above, so a changed value of
        // either constant fails here.
        EXPECT_EQ(4u, copy->NotificationSource);
        EXPECT_EQ(3u, copy->NotificationCode);
        EXPECT_TRUE(IsEqualGUID(source.InterfaceGuid, copy->InterfaceGuid));
        EXPECT_EQ(c.copiedSize, copy->dwDataSize);
        if (c.copiedSize) {
            ASSERT_NE(nullptr, copy->pData);
            // Equal bytes would also be seen through a shared pointer; only a different address
            // shows that the copy has its own block.
            EXPECT_NE(c.data, copy->pData);
            EXPECT_EQ(0, memcmp(block, copy->pData, 12));
        } else {
            EXPECT_EQ(nullptr, copy->pData);
        }
    }
}

TEST_F(AdapterLayer, OpenEnumerateAndDescribe)
{
    EXPECT_TRUE(base.IsOpen());
    auto list = base.EnumerateInterfaces();
    ASSERT_TRUE(list);
    ASSERT_EQ(1u, list->Count);
    EXPECT_TRUE(IsEqualGUID(info.interfaceGuid, list->Interfaces[0].InterfaceGuid));

    // Slot 1 is the event that AddInterfaces sets when it adds an adapter. It belongs to this
    // test, so it has to leave the slot again before it is closed.
    HANDLE available = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sink.queues.SetEventHandle(1, available);
    DebugCapture capture;
    sink.queues.AddInterfaces(list.get());
    // The same GUID a second time must only be recognised. The count stays at 1, and the capture
    // holds one trace from each of the two paths.
    sink.queues.AddInterfaces(list.get());
    EXPECT_TRUE(capture.Contains(L"Adding new interface\n"));
    EXPECT_TRUE(capture.Contains(L"Interface already in list\n"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(available, 0));
    ASSERT_EQ(1, sink.queues.GetAdapterCount());
    EXPECT_TRUE(sink.queues.IsInterfaceInList(info.interfaceGuid));

    LumbraAdapterPtr adapter;
    ASSERT_TRUE(sink.queues.GetAdapterAt(0, adapter));
    EXPECT_TRUE(adapter->IsOpen());
    EXPECT_TRUE(IsEqualGUID(info.interfaceGuid, adapter->Guid()));
    EXPECT_EQ(LumbraAdapter::GuidToText(info.interfaceGuid), adapter->GuidText());
    // The description is the text at byte 16 of interface property 1.
    DWORD size = 0;
    LumbraBuffer property;
    ASSERT_TRUE(adapter->InterfaceQueryProperty(LUMBRA_INTF_PROP_DESCRIPTION, size, property));
    // The block must cover the whole structure before Text is read through the cast.
    ASSERT_GE(size, sizeof(LUMBRA_INTERFACE_TEXT));
    const auto* text = static_cast<const LUMBRA_INTERFACE_TEXT*>(property.get());
    EXPECT_FALSE(adapter->Description().empty());
    EXPECT_EQ(std::wstring(text->Text), adapter->Description());
    // The GUID text is what a failed description falls back to, so this rules out that the
    // fallback was taken.
    EXPECT_NE(adapter->GuidText(), adapter->Description());

    // An adapter taken from the list keeps working after its removal; its handle is closed
    // when the last user lets go.
    sink.queues.RemoveInterface(info.interfaceGuid);
    EXPECT_EQ(0, sink.queues.GetAdapterCount());
    EXPECT_FALSE(sink.queues.IsInterfaceInList(info.interfaceGuid));
    EXPECT_TRUE(adapter->IsOpen());
    // A real call through the handle proves more than IsOpen does.
    EXPECT_TRUE(adapter->WFDQueryStatus());
    // The sink outlives this test body, so the slot is emptied before the event is closed;
    // otherwise the list would keep a dead handle.
    sink.queues.SetEventHandle(1, nullptr);
    CloseHandle(available);
}

TEST_F(AdapterLayer, UnknownInterfaceIsDescribedByItsGuidText)
{
    DebugCapture capture;
    // No interface of the radio has this GUID. Construction still succeeds, and the description is
    // the text as it was passed, braces included; the failure shows only in the trace and in the
    // calls that follow.
    LumbraPrivateAdapter adapter(L"{00000000-0000-0000-0000-0000000000e1}");
    EXPECT_EQ(L"{00000000-0000-0000-0000-0000000000e1}", adapter.Description());
    EXPECT_TRUE(capture.Contains(L"GetInterfaceDescription failed\n"));
    DWORD reason = 0;
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    EXPECT_FALSE(adapter.WFDDiscoverStart(&params, &reason));
    EXPECT_TRUE(capture.Contains(L"WFDDiscoverStart failed, reason "));
    EXPECT_FALSE(adapter.WFDQueryStatus());
    EXPECT_TRUE(capture.Contains(L"WFDQueryStatus failed\n"));
}

TEST_F(AdapterLayer, NotificationsAreDeepCopies)
{
    {
        DebugCapture capture;
        ASSERT_TRUE(base.RegisterNotifications(&NotificationSink::Callback, &sink));
        EXPECT_TRUE(capture.Contains(L"Lumbra Notifications set\n"));
    }
    // Every present interface announces itself to a new registration.
    auto arrival = sink.WaitFor(LUMBRA_SOURCE_INTERFACE, LUMBRA_INTF_CODE_ARRIVAL_REMOVAL);
    ASSERT_TRUE(arrival);
    EXPECT_EQ((DWORD)LUMBRA_INTF_ARRIVAL, Word(*arrival, 0));
    EXPECT_TRUE(IsEqualGUID(info.interfaceGuid, arrival->InterfaceGuid));

    // An injected notification with no payload goes through the same callback and must arrive as
    // size 0 with a null pointer.
    ASSERT_EQ(0u, zrdsim::Inject(LUMBRA_SOURCE_SOFTAP, 9, {}));
    auto empty = sink.WaitFor(LUMBRA_SOURCE_SOFTAP, 9);
    ASSERT_TRUE(empty);
    EXPECT_EQ(0u, empty->dwDataSize);
    EXPECT_EQ(nullptr, empty->pData);

    // The payload is 12 bytes: the address in bytes 0 to 5, two bytes of padding, and the 32-bit
    // state from byte 8, whose low byte comes first.
    std::vector<BYTE> go(12, 0);
    memcpy(go.data(), kPhoneMac, 6);
    go[8] = LUMBRA_GO_PEER_LEFT;
    ASSERT_EQ(0u, zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE, go));
    auto change = sink.WaitFor(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE);
    ASSERT_TRUE(change);
    ASSERT_EQ(12u, change->dwDataSize);
    EXPECT_EQ(0, memcmp(go.data(), change->pData, 12));

    DebugCapture capture;
    EXPECT_TRUE(base.ResetNotifications());
    EXPECT_TRUE(capture.Contains(L"Lumbra Notifications reset\n"));
}

TEST_F(AdapterLayer, DiscoveryResults)
{
    auto phone = ScriptedPeer(kPhoneMac, L"DIRECT-a1-Phone\\Home");
    phone.attributes = {0xDE, 0xAD, 0xBE};
    ASSERT_EQ(0u, zrdsim::AddPeer(phone));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"Living Room TV")));
    // Registered before the discovery starts; otherwise its first notifications could pass before
    // anything queues them.
    ASSERT_TRUE(base.RegisterNotifications(&NotificationSink::Callback, &sink));
    auto adapter = FirstAdapter();
    ASSERT_TRUE(adapter);

    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 99;
    ASSERT_TRUE(adapter->WFDDiscoverStart(&params, &reason));
    // WaitFor drops what it skips, so the waits must be in the order of arrival: the change to
    // discovering first, then the results.
    EXPECT_TRUE(sink.WaitFor(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE, State(LUMBRA_WFD_STATE_DISCOVERING, 0)));
    ASSERT_TRUE(sink.WaitFor(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY, [](const LUMBRA_NOTIFICATION_DATA& n) {
        return Word(n, 0) == LUMBRA_WFD_DISCOVERY_RESULTS;
    }));

    // Asked for only after the notification has announced results.
    auto result = adapter->WFDDiscoverGetResult();
    ASSERT_TRUE(result);
    ASSERT_EQ(2u, result->Count);
    for (DWORD i = 0; i < result->Count; ++i) {
        auto peer = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
        peer->FromDescription(result->Peers[i]);
        EXPECT_TRUE(sink.queues.AddPeer(peer));
    }
    result.reset(); // the peers keep their own copies

    LumbraPeerPtr found;
    // The record was scripted by its device address, so a hit here comes through the interface
    // address that the result carried.
    ASSERT_TRUE(sink.queues.FindPeerByMAC(kPhoneIntf, found));
    EXPECT_EQ(L"DIRECT-a1-Phone\\Home", found->FullName);
    // "DIRECT-a1" is 9 characters long. Without them "-Phone\Home" is left, and the cut at the
    // backslash gives "-Phone".
    EXPECT_EQ(L"-Phone", found->DisplayName);
    ASSERT_NE(nullptr, found->AttributeBlob);
    // 4 bytes of tag, 4 of length and the 3 attribute bytes make 11, so the last attribute byte is
    // at index 10.
    ASSERT_EQ(11u, found->AttributeBlobSize());
    EXPECT_EQ(0xBE, found->AttributeBlob[10]);
    ASSERT_TRUE(sink.queues.FindPeerByMAC(kTvMac, found));
    EXPECT_EQ(L"Living Room TV", found->DisplayName);
    EXPECT_EQ(nullptr, found->AttributeBlob);

    ASSERT_TRUE(adapter->WFDDiscoverStop(&reason));
    EXPECT_TRUE(sink.WaitFor(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
                             State(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_DISCOVERY_STOPPED)));
}

TEST_F(AdapterLayer, LinkCreationAndItsStop)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_TRUE(base.RegisterNotifications(&NotificationSink::Callback, &sink));
    auto adapter = FirstAdapter();
    ASSERT_TRUE(adapter);

    CLUMBRA_WFD_PEER_INFO peer;
    peer.FullName = L"Phone";
    memcpy(peer.DeviceMac, kPhoneMac, 6);
    memcpy(peer.InterfaceMac, kPhoneIntf, 6);
    peer.WpsConfigMethod = LUMBRA_WPS_PUSHBUTTON;
    LUMBRA_WFD_PEER_DESCRIPTION description;
    // Zeroed first because ToDescription doesn't write every field in every case: a name over 32
    // characters leaves the name field as it was.
    memset(&description, 0, sizeof(description));
    peer.ToDescription(description);

    DWORD reason = 99;
    ASSERT_TRUE(adapter->WFDCreateLinkStart(&description, &reason));
    // A blob attached by ToDescription belongs to the caller, who frees it once the start call has
    // returned. This peer has none, and the call must cope with that too.
    CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(description);
    EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStart"));
    ASSERT_TRUE(sink.WaitFor(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE, [](const LUMBRA_NOTIFICATION_DATA& n) {
        // Either kind of link counts as success; the test doesn't depend on which one the radio
        // reports.
        return Word(n, 0) == LUMBRA_WFD_STATE_CONNECTED &&
               (Word(n, 4) == LUMBRA_WFD_REASON_LINK || Word(n, 4) == LUMBRA_WFD_REASON_PERSISTENT_LINK);
    }));
    auto status = adapter->WFDQueryStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ((DWORD)LUMBRA_WFD_STATE_CONNECTED, status->State);

    ASSERT_TRUE(adapter->WFDCreateLinkStop(&reason));
    // The idle state carries a link reason here, not the one of a stopped discovery. Everything up
    // to the connected state has already been taken from the list, so this change must come from
    // the stop.
    EXPECT_TRUE(sink.WaitFor(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE, [](const LUMBRA_NOTIFICATION_DATA& n) {
        return Word(n, 0) == LUMBRA_WFD_STATE_IDLE &&
               (Word(n, 4) == LUMBRA_WFD_REASON_LINK || Word(n, 4) == LUMBRA_WFD_REASON_PERSISTENT_LINK);
    }));
}

TEST_F(AdapterLayer, PropertiesAndPins)
{
    auto adapter = FirstAdapter();
    ASSERT_TRUE(adapter);
    DWORD size = 0;
    LumbraBuffer buffer;
    // The property is written back as a whole structure, so it is read first, changed in one field
    // and set with the size that the query returned.
    ASSERT_TRUE(adapter->WFDQueryProperty(LUMBRA_WFD_PROP_DEVICE, size, buffer));
    ASSERT_EQ(sizeof(LUMBRA_WFD_DEVICE_PROPERTY), size);
    auto* device = static_cast<LUMBRA_WFD_DEVICE_PROPERTY*>(buffer.get());
    device->GroupOwnerIntent = LUMBRA_GO_INTENT_OWNER;
    ASSERT_TRUE(adapter->WFDSetProperty(LUMBRA_WFD_PROP_DEVICE, size, buffer.get()));
    // This query fills buffer anew, so device may no longer be valid afterwards and the value is
    // read through buffer.get() again.
    ASSERT_TRUE(adapter->WFDQueryProperty(LUMBRA_WFD_PROP_DEVICE, size, buffer));
    EXPECT_EQ((DWORD)LUMBRA_GO_INTENT_OWNER, static_cast<LUMBRA_WFD_DEVICE_PROPERTY*>(buffer.get())->GroupOwnerIntent);

    WCHAR pin[32] = {};
    ASSERT_TRUE(LumbraPrivateAdapter::GenerateWpsPin(pin, 32));
    EXPECT_EQ(8u, wcslen(pin));
    EXPECT_TRUE(LumbraPrivateAdapter::ValidateWpsPin(pin));
    // The eighth digit of a WPS PIN is a checksum of the first seven. Moving it on by one, with 9
    // going to 0, keeps eight digits but breaks the sum.
    pin[7] = pin[7] == L'9' ? L'0' : (WCHAR)(pin[7] + 1);
    EXPECT_FALSE(LumbraPrivateAdapter::ValidateWpsPin(pin));
}

// Null buffers, zero sizes and unknown ids fail without harm.
TEST_F(AdapterLayer, BadInputFails)
{
    auto adapter = FirstAdapter();
    ASSERT_TRUE(adapter);
    DebugCapture capture;
    DWORD reason = 0;
    DWORD size = 0;
    LumbraBuffer buffer;
    EXPECT_FALSE(adapter->WFDQueryProperty(99, size, buffer));
    EXPECT_FALSE(buffer);
    EXPECT_FALSE(adapter->InterfaceQueryProperty(99, size, buffer));
    EXPECT_FALSE(adapter->WFDSetProperty(LUMBRA_WFD_PROP_DEVICE, 0, nullptr));
    EXPECT_TRUE(capture.Contains(L"WFDSetProperty failed, reason "));
    EXPECT_FALSE(adapter->WFDSetProperty(LUMBRA_WFD_PROP_DEVICE, 4, nullptr));
    EXPECT_FALSE(adapter->WFDCreateLinkStart(nullptr, &reason));
    EXPECT_FALSE(adapter->WFDAcceptRejectCreateLink(nullptr, true, nullptr, &reason));
    // The reason pointer is null as well, so the failure path must not write through it.
    EXPECT_FALSE(adapter->WFDAcceptRejectProvDisRequest(nullptr, false, nullptr, nullptr));
    EXPECT_FALSE(adapter->WFDWaitForPeerCompleteCreateLink(nullptr, nullptr, nullptr, &reason));
    EXPECT_FALSE(LumbraPrivateAdapter::GenerateWpsPin(nullptr, 32));
    WCHAR pin[32] = {};
    EXPECT_FALSE(LumbraPrivateAdapter::GenerateWpsPin(pin, 0));
    EXPECT_FALSE(LumbraPrivateAdapter::ValidateWpsPin(nullptr));
    EXPECT_FALSE(LumbraPrivateAdapter::ValidateWpsPin(L""));
    EXPECT_FALSE(base.RegisterNotifications(nullptr, nullptr));

    PVOID block = LumbraAllocateMemory(16);
    ASSERT_NE(nullptr, block);
    LumbraBase::FreeMemory(block);
    // Checked before the foreign block is tried, so that the trace expected below can only come
    // from that block.
    EXPECT_FALSE(capture.Contains(L"LumbraFreeMemory failed\n"));
    BYTE foreign[64] = {};
    // The pointer lies in the middle of the array, so a library that looks at the bytes just
    // before a block still reads memory of this test.
    LumbraBase::FreeMemory(foreign + 32); // not the library's: it refuses it
    EXPECT_TRUE(capture.Contains(L"LumbraFreeMemory failed\n"));
    LumbraBase::FreeMemory(nullptr);
}

// A handle the library has closed, or none, makes every call fail with its trace.
TEST_F(AdapterLayer, StaleAndMissingHandlesFail)
{
    StaleAdapter adapter(LumbraAdapter::GuidToText(info.interfaceGuid));
    ASSERT_TRUE(adapter.IsOpen());
    // Saved before the close, because CloseHandle leaves the adapter without this value.
    LUMBRA_HANDLE stale = adapter.Handle();
    adapter.CloseHandle();
    for (LUMBRA_HANDLE handle : {stale, (LUMBRA_HANDLE) nullptr}) {
        SCOPED_TRACE(handle ? "stale" : "none");
        adapter.SetHandle(handle);
        // A new capture in each round, so the traces of the stale handle can't satisfy the checks
        // for the missing one.
        DebugCapture capture;
        DWORD reason = 0;
        DWORD size = 0;
        LumbraBuffer buffer;
        LUMBRA_WFD_DISCOVERY_PARAMS params = {};
        EXPECT_FALSE(adapter.WFDQueryProperty(LUMBRA_WFD_PROP_DEVICE, size, buffer));
        EXPECT_FALSE(adapter.WFDDiscoverStart(&params, &reason));
        EXPECT_FALSE(adapter.WFDDiscoverStop(&reason));
        EXPECT_FALSE(adapter.WFDDiscoverGetResult());
        EXPECT_FALSE(adapter.WFDCreateLinkStop(nullptr));
        EXPECT_FALSE(adapter.WFDQueryStatus());
        EXPECT_FALSE(adapter.InterfaceQueryProperty(LUMBRA_INTF_PROP_DESCRIPTION, size, buffer));
        EXPECT_TRUE(capture.Contains(L"WFDQueryProperty failed\n"));
        EXPECT_TRUE(capture.Contains(L"WFDDiscoverStop failed, reason "));
        EXPECT_TRUE(capture.Contains(L"WFDDiscoverGetResult failed (status="));
        EXPECT_TRUE(capture.Contains(L"InterfaceQueryProperty failed\n"));
    }
    adapter.SetHandle(nullptr);

    // Never opened: each call fails without a handle, and closing it is harmless.
    LumbraBase closed;
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_FALSE(closed.EnumerateInterfaces());
    EXPECT_FALSE(closed.RegisterNotifications(&NotificationSink::Callback, &sink));
    closed.CloseHandle();
}
