// The library in scripted mode: this test program hosts the radio and drives it through the
// control pipe, as a test of another program would.
#include "Recorder.h"
#include "zrdpeerapi.h"
#include "zrdpeersim.h"
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>

using namespace zrdsim;

namespace {

// A radio of this test program only: other test programs of the same prefix run at the same
// time. The library reads its settings on its first call, after this.
const bool g_ownRadio = (UseOwnRadio(L"apitests"), true);

// The last byte of both MACs is n and the fifth byte tells them apart: n = 11 gives device MAC
// 02:11:22:33:44:0b and interface MAC 02:11:22:33:55:0b. Peers made with different n therefore
// never share an address, and a test that mixes up the two kinds of MAC fails. The other fields
// keep the defaults of SimPeer, so the peer is visible, undecided about its role and accepts
// links.
SimPeer MakePeer(BYTE n, const wchar_t* name)
{
    SimPeer p;
    p.name = name;
    BYTE dev[6] = {0x02, 0x11, 0x22, 0x33, 0x44, n};
    BYTE intf[6] = {0x02, 0x11, 0x22, 0x33, 0x55, n};
    memcpy(p.deviceMac, dev, 6);
    memcpy(p.interfaceMac, intf, 6);
    return p;
}

// Fills in just the two MACs and leaves the rest zero, so a link start made with it has to find
// the peer by address, without its name or methods.
LUMBRA_WFD_PEER_DESCRIPTION DescriptionOf(const SimPeer& p)
{
    LUMBRA_WFD_PEER_DESCRIPTION d = {};
    memcpy(d.DeviceMac, p.deviceMac, 6);
    memcpy(d.InterfaceMac, p.interfaceMac, 6);
    return d;
}

// Both pointers need six readable bytes. The tests also pass offsets into raw notification data,
// such as byte 16 of a state notification.
bool SameMac(const BYTE* a, const BYTE* b)
{
    return memcmp(a, b, 6) == 0;
}

// Each test gets its own handle, a radio put back to its defaults and a recorder that collects the
// notifications. Calls return at once with a status, while their outcome arrives later as a
// notification, so the tests check the return value first and then wait in m_rec.
class RadioTest : public ::testing::Test {
protected:
    // The order matters: Reset brings the adapter back before the registration, which is then
    // expected to report an arrival. That notification is where m_guid comes from, and the
    // per-interface calls in the tests need it. If a step fails, gtest skips the test body but
    // still runs TearDown.
    void SetUp() override
    {
        DWORD version = 0;
        ASSERT_EQ(0u, LumbraOpenHandle(7, 0, &version, &m_handle));
        ASSERT_EQ(0u, Reset());
        // 5 ms for each of the radio's delays keeps the waits short. A test that depends on the
        // order of two delays sets its own, as HeldLinkAnswerComesOnReleaseOnly does.
        ASSERT_EQ(0u, SetDelays(5, 5, 5));
        ASSERT_EQ(0u, LumbraRegisterNotification(m_handle, LUMBRA_NOTIFICATION_MASK_ALL, Recorder::Callback, &m_rec, 0));
        Seen arrival;
        ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_INTERFACE, 0); }, &arrival));
        m_guid = arrival.guid;
    }
    // Registering mask 0 without a callback comes before the close, because the callback writes to
    // m_rec, which is destroyed with the fixture right after this.
    void TearDown() override
    {
        LumbraRegisterNotification(m_handle, 0, nullptr, nullptr, 0);
        LumbraCloseHandle(m_handle, 0);
    }

    // Waits for a state notification with exactly this state and reason; out, when given, receives
    // it so that the caller can look at its data.
    bool WaitState(DWORD state, DWORD reason, Seen* out = nullptr)
    {
        return m_rec.WaitFor([=](const Seen& s) { return s.IsState(state, reason); }, out);
    }
    bool WaitConnecting(DWORD reason, Seen* out = nullptr)
    {
        return m_rec.WaitFor([=](const Seen& s) { return s.IsConnecting(reason); }, out);
    }

    // Our link with a scripted peer, up.
    void LinkUp(const SimPeer& p)
    {
        // The ASSERT macros return from this helper alone, not from the test that calls it. After
        // a failure here the test body goes on, with the failure already recorded.
        LUMBRA_WFD_PEER_DESCRIPTION d = DescriptionOf(p);
        // 99 is a value that success must overwrite: the check for 0 below shows that the call
        // really wrote a reason.
        DWORD reason = 99;
        ASSERT_EQ(0u, LumbraWFDCreateLinkStart(m_handle, &m_guid, &d, &reason, 0));
        EXPECT_EQ(0u, reason);
        Seen up;
        ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK, &up));
        EXPECT_EQ(1u, up.Word(8));
        EXPECT_TRUE(SameMac(up.data.data() + 16, p.deviceMac));
    }

    // Returns 1 when we own the group, 0 when the peer does, and 99 when no status was handed out,
    // which matches neither expected value. It uses EXPECT because the ASSERT macros cannot be
    // used in a function that returns a value.
    DWORD QueryOwner()
    {
        LUMBRA_WFD_STATUS* status = nullptr;
        EXPECT_EQ(0u, LumbraWFDQueryStatus(m_handle, &m_guid, &status, 0));
        DWORD owner = status ? status->IsGroupOwner : 99;
        LumbraFreeMemory(status);
        return owner;
    }

    // Starts as null so that TearDown has a defined value to pass on even when opening the handle
    // failed.
    LUMBRA_HANDLE m_handle = nullptr;
    GUID m_guid = {};
    Recorder m_rec;
};

// A client that asks for a higher version still gets a handle, together with the version the
// library really speaks: asking for 9 yields 7.
TEST_F(RadioTest, OpensVersionSevenAndListsItsAdapterAfterArrival)
{
    DWORD version = 0;
    LUMBRA_HANDLE h = nullptr;
    ASSERT_EQ(0u, LumbraOpenHandle(9, 0, &version, &h));
    EXPECT_EQ(7u, version);
    // A missing version pointer makes the open fail, and h must keep the handle of the first open,
    // since the next line closes it and expects success.
    EXPECT_NE(0u, LumbraOpenHandle(7, 0, nullptr, &h));
    EXPECT_EQ(0u, LumbraCloseHandle(h, 0));

    SimInfo info;
    ASSERT_EQ(0u, GetInfo(&info));
    EXPECT_TRUE(IsEqualGUID(info.interfaceGuid, m_guid));

    LUMBRA_INTERFACE_LIST* list = nullptr;
    ASSERT_EQ(0u, LumbraEnumInterfaces(m_handle, 0, &list));
    ASSERT_EQ(1u, list->Count);
    EXPECT_TRUE(IsEqualGUID(list->Interfaces[0].InterfaceGuid, m_guid));
    EXPECT_NE(0, list->Interfaces[0].Description[0]);
    EXPECT_EQ(0u, LumbraFreeMemory(list));

    DWORD size = 0, reason = 0;
    PVOID buf = nullptr;
    ASSERT_EQ(0u, LumbraInterfaceQueryProperty(m_handle, &m_guid, LUMBRA_INTF_PROP_DESCRIPTION, &size, &buf, &reason, 0));
    // The description property is an array of two texts, of which the first is compared.
    ASSERT_EQ(2 * sizeof(LUMBRA_INTERFACE_TEXT), size);
    EXPECT_STREQ(L"Simulated Wi-Fi Direct Adapter", static_cast<LUMBRA_INTERFACE_TEXT*>(buf)[0].Text);
    EXPECT_EQ(0u, LumbraFreeMemory(buf));
    ASSERT_EQ(0u, LumbraInterfaceQueryProperty(m_handle, &m_guid, LUMBRA_INTF_PROP_STATE, &size, &buf, &reason, 0));
    // The state property is two DWORDs, 8 bytes in all; the first one must say that the radio is
    // on.
    ASSERT_EQ(8u, size);
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_RADIO_ON), static_cast<DWORD*>(buf)[0]);
    LumbraFreeMemory(buf);
}

// Follows one discovery from start to stop. The report only says that results exist; the peers
// themselves are fetched with a separate call, whose buffer the caller frees.
TEST_F(RadioTest, DiscoveryReportsVisiblePeersUntilStopped)
{
    SimPeer shown = MakePeer(1, L"DIRECT-ab-Phone");
    shown.role = 1;
    shown.wpsMethods = LUMBRA_WPS_PUSHBUTTON | LUMBRA_WPS_DISPLAY;
    shown.attributes = {1, 2, 3, 4, 5};
    SimPeer hidden = MakePeer(2, L"Far away");
    hidden.visible = false;
    ASSERT_EQ(0u, AddPeer(shown));
    ASSERT_EQ(0u, AddPeer(hidden));

    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 99;
    ASSERT_EQ(0u, LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
    EXPECT_EQ(0u, reason);
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_DISCOVERING, 0));
    Seen report;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY); }, &report));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_WFD_DISCOVERY_RESULTS), report.Word(0));

    LUMBRA_WFD_DISCOVERY_RESULT* result = nullptr;
    ASSERT_EQ(0u, LumbraWFDDiscoverGetResult(m_handle, &m_guid, &result, 0));
    // The hidden peer was added as well, so a count of 1 shows that visibility filters the list.
    ASSERT_EQ(1u, result->Count);
    const LUMBRA_WFD_PEER_DESCRIPTION& d = result->Peers[0];
    EXPECT_STREQ(L"DIRECT-ab-Phone", d.DeviceName);
    EXPECT_TRUE(SameMac(d.DeviceMac, shown.deviceMac));
    EXPECT_TRUE(SameMac(d.InterfaceMac, shown.interfaceMac));
    EXPECT_EQ(1u, d.DeviceRole);
    EXPECT_EQ(shown.wpsMethods, d.WpsConfigMethods);
    EXPECT_EQ(0, memcmp(d.PrimaryDeviceType, shown.deviceType, 8));
    // The blob has an 8-byte head with the payload length as a DWORD at offset 4, and the payload
    // follows at offset 8. The five attribute bytes therefore give a length of 5 and are compared
    // from byte 8 on.
    ASSERT_NE(nullptr, d.AttributeBlob);
    DWORD blobLength = 0;
    // Copied out with memcpy because a byte pointer gives no promise of DWORD alignment.
    memcpy(&blobLength, d.AttributeBlob + 4, 4);
    ASSERT_EQ(5u, blobLength);
    EXPECT_EQ(0, memcmp(d.AttributeBlob + 8, shown.attributes.data(), 5));
    EXPECT_EQ(0u, LumbraFreeMemory(result));

    // A peer that comes into range during discovery is reported again.
    ASSERT_EQ(0u, ShowPeer(hidden.deviceMac, true));
    // No second start was made, so this further report comes from the discovery still running. The
    // result list is cumulative: it now holds both peers, not just the new one.
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY); }));
    ASSERT_EQ(0u, LumbraWFDDiscoverGetResult(m_handle, &m_guid, &result, 0));
    EXPECT_EQ(2u, result->Count);
    LumbraFreeMemory(result);

    ASSERT_EQ(0u, LumbraWFDDiscoverStop(m_handle, &m_guid, &reason, 0));
    // The stop shows as a state notification whose first word is 0. Reasons 1 and 2 are both
    // accepted.
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) {
        return s.Is(LUMBRA_SOURCE_WFD, 0) && s.Word(0) == 0 && (s.Word(4) == 1 || s.Word(4) == 2);
    }));
}

// A discovery that finds nobody still ends in a report, with a different first word, and the
// result call still succeeds and hands out a list with count 0. A client can thus wait for the
// report without a special case for an empty neighbourhood.
TEST_F(RadioTest, DiscoveryWithoutPeersReportsNoResults)
{
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 0;
    ASSERT_EQ(0u, LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
    Seen report;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY); }, &report));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_WFD_DISCOVERY_NO_RESULTS), report.Word(0));
    LUMBRA_WFD_DISCOVERY_RESULT* result = nullptr;
    ASSERT_EQ(0u, LumbraWFDDiscoverGetResult(m_handle, &m_guid, &result, 0));
    EXPECT_EQ(0u, result->Count);
    LumbraFreeMemory(result);
}

// Covers the side where we own the group: besides the state change, the owner also gets a
// notification for the peer that joined.
TEST_F(RadioTest, PushButtonLinkComesUpAndDrops)
{
    SimPeer p = MakePeer(3, L"Laptop");
    p.role = 2; // the peer will be client: we own the group
    ASSERT_EQ(0u, AddPeer(p));
    LinkUp(p);
    Seen joined;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE); }, &joined));
    // The layout is the peer's MAC in bytes 0 to 5 and its new state as a DWORD at offset 8, so 8
    // + 4 = 12 bytes. This notification names the peer by interface MAC, while the state
    // notification in LinkUp carries the device MAC.
    ASSERT_EQ(12u, joined.data.size());
    EXPECT_TRUE(SameMac(joined.data.data(), p.interfaceMac));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_GO_PEER_JOINED), joined.Word(8));
    EXPECT_EQ(1u, QueryOwner());

    // The peer ends the link from its side. We learn of it through the idle state, which names the
    // lost peer at the same offset 16 as the connected state did.
    ASSERT_EQ(0u, DropLink(p.deviceMac));
    Seen down;
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK, &down));
    EXPECT_TRUE(SameMac(down.data.data() + 16, p.deviceMac));
    LUMBRA_WFD_STATUS* status = nullptr;
    ASSERT_EQ(0u, LumbraWFDQueryStatus(m_handle, &m_guid, &status, 0));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_WFD_STATE_IDLE), status->State);
    LumbraFreeMemory(status);
}

// The two links show both ways an owner is found: a peer with role 1 takes the group and leaves us
// 0, while for a peer with role 0 our own intent decides.
TEST_F(RadioTest, GroupOwnerIsChosenByIntent)
{
    SimPeer owner = MakePeer(4, L"Printer");
    owner.role = 1;
    ASSERT_EQ(0u, AddPeer(owner));
    LinkUp(owner);
    EXPECT_EQ(0u, QueryOwner());
    DWORD reason = 0;
    // The first link has to be down, and its idle state seen, before the second starts; otherwise
    // QueryOwner could still answer for the printer's group.
    ASSERT_EQ(0u, LumbraWFDCreateLinkStop(m_handle, &m_guid, &reason, 0));
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK));

    // With intent 15 we own the group against an undecided peer.
    LUMBRA_WFD_DEVICE_PROPERTY* prop = static_cast<LUMBRA_WFD_DEVICE_PROPERTY*>(LumbraAllocateMemory(sizeof(*prop)));
    wcscpy_s(prop->DeviceName, L"Desk");
    prop->GroupOwnerIntent = LUMBRA_GO_INTENT_OWNER;
    ASSERT_EQ(0u, LumbraWFDSetProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_DEVICE, sizeof(*prop), prop, &reason, 0));
    LumbraFreeMemory(prop);
    SimPeer undecided = MakePeer(5, L"Tablet");
    ASSERT_EQ(0u, AddPeer(undecided));
    LinkUp(undecided);
    EXPECT_EQ(1u, QueryOwner());
}

// The start itself returns 0, because a refusal is known only once the peer has answered. It then
// arrives as two notifications: the failed connection with the peer's MAC, followed by the return
// to idle.
TEST_F(RadioTest, RefusedLinkReportsFailureAndIdle)
{
    SimPeer p = MakePeer(6, L"Grumpy");
    p.acceptLinks = false;
    ASSERT_EQ(0u, AddPeer(p));
    LUMBRA_WFD_PEER_DESCRIPTION d = DescriptionOf(p);
    DWORD reason = 0;
    ASSERT_EQ(0u, LumbraWFDCreateLinkStart(m_handle, &m_guid, &d, &reason, 0));
    Seen failed;
    ASSERT_TRUE(WaitConnecting(LUMBRA_CONN_REASON_FAILED, &failed));
    EXPECT_TRUE(SameMac(failed.Connecting()->Peer.DeviceMac, p.deviceMac));
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK));
}

// A held answer is given on release, and a start stopped meanwhile gets none. The radio's
// timers run in order, so a discovery report due after the answer shows that its time passed.
TEST_F(RadioTest, HeldLinkAnswerComesOnReleaseOnly)
{
    SimPeer p = MakePeer(7, L"Patient");
    ASSERT_EQ(0u, AddPeer(p));
    // The report must come later than a link answer would. An answer takes 5 ms and completion
    // another 5, about 10 ms in all, while a report from a discovery started after the link start
    // is due after 50 ms.
    ASSERT_EQ(0u, SetDelays(50, 5, 5));
    LUMBRA_WFD_PEER_DESCRIPTION d = DescriptionOf(p);
    DWORD reason = 0;
    // Counts over everything recorded since the test began, including notifications that a wait
    // has already matched, so the number never goes down between steps.
    auto linksUp = [&] {
        int n = 0;
        for (const Seen& s : m_rec.All()) n += s.IsState(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK) ? 1 : 0;
        return n;
    };
    // Starts a discovery and waits for its report. Once that is in, an answer that the radio had
    // wrongly scheduled before it would have been delivered too, so a count of 0 means that none
    // was given.
    auto answerTimePassed = [&] {
        LUMBRA_WFD_DISCOVERY_PARAMS params = {};
        EXPECT_EQ(0u, LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
        return m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY); });
    };
    // Because linksUp is cumulative, the step that expects no link comes first. In the other order
    // the link of the released step would still be counted in the held check of the next one.
    struct Step {
        bool stopBeforeRelease;
        int linksAfterRelease;
    } steps[] = {{true, 0}, {false, 1}};
    for (const Step& step : steps) {
        ASSERT_EQ(0u, HoldLinkAnswer(p.deviceMac, true));
        ASSERT_EQ(0u, LumbraWFDCreateLinkStart(m_handle, &m_guid, &d, &reason, 0));
        ASSERT_TRUE(answerTimePassed());
        EXPECT_EQ(0, linksUp()) << "held";
        if (step.stopBeforeRelease) {
            ASSERT_EQ(0u, LumbraWFDCreateLinkStop(m_handle, &m_guid, &reason, 0));
        }
        ASSERT_EQ(0u, HoldLinkAnswer(p.deviceMac, false));
        if (step.linksAfterRelease) {
            ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK));
        } else {
            // With no link to wait for, a further report marks the point by which an answer to the
            // stopped start would have shown.
            ASSERT_TRUE(answerTimePassed());
        }
        EXPECT_EQ(step.linksAfterRelease, linksUp()) << (step.stopBeforeRelease ? "stopped" : "released");
    }
}

// We show the PIN and the peer enters it, so our method is display and the peer's is keypad. The
// same link start is made twice and only the PIN property differs: 11111111 fails against the
// peer's 12345670, then the matching PIN connects.
TEST_F(RadioTest, LinkByInterfaceMacAndOurPinMethod)
{
    SimPeer p = MakePeer(7, L"Camera");
    p.wpsMethods = LUMBRA_WPS_KEYPAD;
    p.pin = L"12345670";
    ASSERT_EQ(0u, AddPeer(p));
    auto setPin = [&](const wchar_t* pin) {
        auto* wps = static_cast<LUMBRA_WFD_WPS_PROPERTY*>(LumbraAllocateMemory(sizeof(LUMBRA_WFD_WPS_PROPERTY)));
        wps->WpsConfigMethod = LUMBRA_WPS_DISPLAY;
        wcscpy_s(wps->Pin, pin);
        DWORD reason = 0;
        EXPECT_EQ(0u, LumbraWFDSetProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_WPS, sizeof(*wps), wps, &reason, 0));
        LumbraFreeMemory(wps);
    };
    // The device MAC stays zero on purpose: the peer has to be found by its interface MAC alone.
    LUMBRA_WFD_PEER_DESCRIPTION d = {};
    memcpy(d.InterfaceMac, p.interfaceMac, 6);
    DWORD reason = 0;

    // Storing this PIN is expected to succeed although its checksum digit is wrong (its weighted
    // sum is 16, not a multiple of 10). The mismatch shows up at the link, not at the property
    // call.
    setPin(L"11111111");
    ASSERT_EQ(0u, LumbraWFDCreateLinkStart(m_handle, &m_guid, &d, &reason, 0));
    ASSERT_TRUE(WaitConnecting(LUMBRA_CONN_REASON_FAILED));
    // The idle state ends the failed attempt, so the second start below does not meet one still in
    // progress.
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK));

    setPin(L"12345670");
    ASSERT_EQ(0u, LumbraWFDCreateLinkStart(m_handle, &m_guid, &d, &reason, 0));
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK));
}

// One request from a peer and our answer to it. The link is expected when the two PINs agree, or
// when the method is push button and there is no PIN on either side.
struct RequestCase {
    DWORD kind;
    DWORD method;
    const wchar_t* peerPin;
    // The PIN passed with our acceptance; null against a peer that has a PIN counts as a mismatch,
    // as in the last case of the table.
    const wchar_t* answerPin;
    bool linked;
};

class IncomingRequest : public RadioTest, public ::testing::WithParamInterface<RequestCase> {};

// The full path of a request is: request notification, our acceptance, completion and ready
// notifications, our call to wait for the peer, and at last the connected state. With a wrong PIN
// the acceptance still returns 0 and the path ends in failure and idle instead.
TEST_P(IncomingRequest, AcceptedRequestCompletesOrFailsOnPin)
{
    const RequestCase& c = GetParam();
    SimPeer p = MakePeer(8, L"Visitor");
    ASSERT_EQ(0u, AddPeer(p));
    ASSERT_EQ(0u, PeerRequest(p.deviceMac, c.kind, c.method, c.peerPin));
    Seen request;
    // The kind of request doubles as the reason of the connecting notification, so the parameter
    // is passed on unchanged.
    ASSERT_TRUE(WaitConnecting(c.kind, &request));
    const auto* info = request.Connecting();
    // Reads the MAC at byte 74 of the raw data rather than through the struct, which pins down the
    // layout of the notification itself.
    EXPECT_TRUE(SameMac(request.data.data() + 74, p.deviceMac));
    EXPECT_EQ(c.method, info->WpsConfigMethod);
    EXPECT_STREQ(c.peerPin ? c.peerPin : L"", info->Pin);

    DWORD reason = 99;
    // Provision discovery has an accept call of its own; the other two kinds share one. Both
    // functions have the same signature, so one pointer serves all cases.
    auto answer = c.kind == RequestProvisionDiscovery ? LumbraWFDAcceptRejectProvDisRequest : LumbraWFDAcceptRejectCreateLink;
    ASSERT_EQ(0u, answer(m_handle, &m_guid, &info->Peer, TRUE, c.answerPin, &reason, 0));
    EXPECT_EQ(0u, reason);
    if (!c.linked) {
        ASSERT_TRUE(WaitConnecting(LUMBRA_CONN_REASON_FAILED));
        ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK));
        return;
    }
    Seen complete;
    ASSERT_TRUE(WaitConnecting(LUMBRA_CONN_REASON_COMPLETE_LINK, &complete));
    Seen ready;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_PEER_READY); }, &ready));
    EXPECT_EQ(1u, ready.Word(0));
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    // Accepting does not bring the link up by itself. This call finishes it, using the peer from
    // the completion notification and the same PIN as the acceptance.
    ASSERT_EQ(0u, LumbraWFDWaitForPeerCompleteCreateLink(m_handle, &m_guid, &complete.Connecting()->Peer, c.answerPin,
                                                         &params, &reason, 0));
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK));
}

INSTANTIATE_TEST_SUITE_P(Requests, IncomingRequest,
                         ::testing::Values(RequestCase{RequestConnect, LUMBRA_WPS_PUSHBUTTON, nullptr, nullptr, true},
                                           RequestCase{RequestPersistent, LUMBRA_WPS_PUSHBUTTON, nullptr, nullptr, true},
                                           RequestCase{RequestProvisionDiscovery, LUMBRA_WPS_PUSHBUTTON, nullptr, nullptr, true},
                                           RequestCase{RequestConnect, LUMBRA_WPS_DISPLAY, L"12345670", L"12345670", true},
                                           RequestCase{RequestConnect, LUMBRA_WPS_KEYPAD, L"12345670", L"87654325", false},
                                           RequestCase{RequestConnect, LUMBRA_WPS_DISPLAY, L"12345670", nullptr, false}));

// Rejecting is itself a successful call and uses the request up: accepting the same peer
// afterwards fails with ERROR_INVALID_STATE, and so does not revive it.
TEST_F(RadioTest, RejectedRequestLeavesNothingToComplete)
{
    SimPeer p = MakePeer(9, L"Stranger");
    ASSERT_EQ(0u, AddPeer(p));
    ASSERT_EQ(0u, PeerRequest(p.deviceMac, RequestConnect, LUMBRA_WPS_PUSHBUTTON, nullptr));
    Seen request;
    ASSERT_TRUE(WaitConnecting(LUMBRA_CONN_REASON_REQUEST, &request));
    DWORD reason = 0;
    ASSERT_EQ(0u, LumbraWFDAcceptRejectCreateLink(m_handle, &m_guid, &request.Connecting()->Peer, FALSE, nullptr, &reason, 0));
    // Answered once; a second answer and a completion have nothing to act on.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_STATE),
              LumbraWFDAcceptRejectCreateLink(m_handle, &m_guid, &request.Connecting()->Peer, TRUE, nullptr, &reason, 0));
    EXPECT_NE(0u, reason);
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    EXPECT_NE(0u, LumbraWFDWaitForPeerCompleteCreateLink(m_handle, &m_guid, &request.Connecting()->Peer, nullptr, &params,
                                                         &reason, 0));
}

// We make no link start here: a peer joining brings up the connected state on its own, and when
// this single member leaves, the state returns to idle.
TEST_F(RadioTest, JoinAndLeaveOurGroup)
{
    SimPeer p = MakePeer(10, L"Joiner");
    ASSERT_EQ(0u, AddPeer(p));
    ASSERT_EQ(0u, JoinGroup(p.deviceMac));
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_CONNECTED, LUMBRA_WFD_REASON_LINK));
    // Joined and left arrive under the same notification code, so the word at offset 8 has to be
    // part of the condition.
    ASSERT_TRUE(m_rec.WaitFor([&](const Seen& s) {
        return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE) && s.Word(8) == LUMBRA_GO_PEER_JOINED;
    }));
    ASSERT_EQ(0u, LeaveGroup(p.deviceMac));
    Seen left;
    ASSERT_TRUE(m_rec.WaitFor([&](const Seen& s) {
        return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE) && s.Word(8) == LUMBRA_GO_PEER_LEFT;
    }, &left));
    EXPECT_TRUE(SameMac(left.data.data(), p.interfaceMac));
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_IDLE, LUMBRA_WFD_REASON_LINK));
}

// With the radio off the adapter still exists, so discovery fails with ERROR_NOT_READY. A removed
// adapter gives ERROR_NOT_FOUND instead, as AdapterRemovalAndArrival shows.
TEST_F(RadioTest, RadioOffRefusesDiscoveryUntilOn)
{
    ASSERT_EQ(0u, SetRadio(false));
    Seen off;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_INTERFACE, LUMBRA_INTF_CODE_RADIO_STATE); }, &off));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_RADIO_OFF), off.Word(0));
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
    EXPECT_NE(0u, reason);

    ASSERT_EQ(0u, SetRadio(true));
    Seen on;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_INTERFACE, LUMBRA_INTF_CODE_RADIO_STATE); }, &on));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_RADIO_ON), on.Word(0));
    // The notification carries two state words, at offsets 0 and 4, and both must read on before
    // discovery is expected to work again.
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_RADIO_ON), on.Word(4));
    EXPECT_EQ(0u, LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
}

// Without an adapter the enumeration still succeeds and hands out an empty list, while calls that
// name the interface fail.
TEST_F(RadioTest, AdapterRemovalAndArrival)
{
    ASSERT_EQ(0u, SetAdapter(false));
    Seen removal;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_INTERFACE, 0); }, &removal));
    // Removal and arrival share code 0 and differ only in the first word.
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_INTF_REMOVAL), removal.Word(0));
    LUMBRA_INTERFACE_LIST* list = nullptr;
    ASSERT_EQ(0u, LumbraEnumInterfaces(m_handle, 0, &list));
    EXPECT_EQ(0u, list->Count);
    LumbraFreeMemory(list);
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));

    ASSERT_EQ(0u, SetAdapter(true));
    Seen arrival;
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_INTERFACE, 0); }, &arrival));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_INTF_ARRIVAL), arrival.Word(0));
    // The adapter comes back under the same GUID, so a client may go on using the one it stored.
    EXPECT_TRUE(IsEqualGUID(arrival.guid, m_guid));
}

// Covers three kinds of property: a counted list, a text of fixed size and a struct that has a
// default before it is set.
TEST_F(RadioTest, PropertiesKeepWhatIsSet)
{
    DWORD size = 0, reason = 0;
    PVOID buf = nullptr;
    // A list that was never set reads as success with size 0 and a null buffer, so there is
    // nothing to free.
    ASSERT_EQ(0u, LumbraWFDQueryProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_PERSISTENT, &size, &buf, &reason, 0));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, buf);

    // The buffer is a 4-byte count followed by the entries. Writing 2 into byte 0 sets the count
    // to 2, since the DWORD is little-endian and the vector starts zeroed.
    std::vector<BYTE> groups(4 + 2 * sizeof(LUMBRA_WFD_PERSIST_DATA));
    groups[0] = 2;
    auto* entry = reinterpret_cast<LUMBRA_WFD_PERSIST_DATA*>(groups.data() + 4);
    // Marks the second entry, not the first, so the comparison below also proves that the entries
    // after the first are kept.
    entry[1].SsidLength = 7;
    ASSERT_EQ(0u, LumbraWFDSetProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_PERSISTENT, static_cast<DWORD>(groups.size()),
                                       groups.data(), &reason, 0));
    ASSERT_EQ(0u, LumbraWFDQueryProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_PERSISTENT, &size, &buf, &reason, 0));
    ASSERT_EQ(groups.size(), size);
    EXPECT_EQ(0, memcmp(buf, groups.data(), size));
    LumbraFreeMemory(buf);

    // A count larger than the buffer holds is refused.
    groups[0] = 3;
    // Three entries would need 4 + 3 * sizeof(entry) bytes, but the buffer still has room for two.
    // The count must be checked against the size before entries are read.
    EXPECT_NE(0u, LumbraWFDSetProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_PERSISTENT, static_cast<DWORD>(groups.size()),
                                       groups.data(), &reason, 0));
    EXPECT_NE(0u, reason);

    auto* text = static_cast<WCHAR*>(LumbraAllocateMemory(128));
    wcscpy_s(text, 64, L"note");
    ASSERT_EQ(0u, LumbraWFDSetProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_TEXT, 128, text, &reason, 0));
    // The text property is exactly 128 bytes, or 64 characters. A size of 100 is refused, and the
    // value stored before stays in place, as the query below shows.
    EXPECT_NE(0u, LumbraWFDSetProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_TEXT, 100, text, &reason, 0));
    LumbraFreeMemory(text);
    ASSERT_EQ(0u, LumbraWFDQueryProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_TEXT, &size, &buf, &reason, 0));
    ASSERT_EQ(128u, size);
    EXPECT_STREQ(L"note", static_cast<WCHAR*>(buf));
    LumbraFreeMemory(buf);

    ASSERT_EQ(0u, LumbraWFDQueryProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_DEVICE, &size, &buf, &reason, 0));
    ASSERT_EQ(sizeof(LUMBRA_WFD_DEVICE_PROPERTY), size);
    // GroupOwnerIsChosenByIntent sets another intent on the same radio, so this also depends on
    // the fresh start made in SetUp.
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_GO_INTENT_DEFAULT), static_cast<LUMBRA_WFD_DEVICE_PROPERTY*>(buf)->GroupOwnerIntent);
    LumbraFreeMemory(buf);
}

// Bad input must come back as an error value and leave the library usable. Where a client could
// act on the difference the exact code is checked, elsewhere just that the call fails.
TEST_F(RadioTest, BadArgumentsFailWithoutHarm)
{
    DWORD reason = 0;
    LUMBRA_WFD_PEER_DESCRIPTION unknown = {};
    unknown.DeviceMac[0] = 0x02;
    unknown.DeviceMac[5] = 0x77;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), LumbraWFDCreateLinkStart(m_handle, &m_guid, &unknown, &reason, 0));
    EXPECT_NE(0u, reason);
    EXPECT_NE(0u, LumbraWFDCreateLinkStart(m_handle, &m_guid, nullptr, &reason, 0));
    EXPECT_NE(0u, LumbraWFDCreateLinkStart(m_handle, nullptr, &unknown, &reason, 0));
    // One flipped bit makes a well-formed GUID that belongs to no adapter.
    GUID other = m_guid;
    other.Data1 ^= 1;
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), LumbraWFDDiscoverStop(m_handle, &other, &reason, 0));
    EXPECT_NE(0u, LumbraWFDAcceptRejectCreateLink(m_handle, &m_guid, &unknown, TRUE, L"1234567890123", &reason, 0));
    DWORD size = 0;
    PVOID buf = nullptr;
    EXPECT_NE(0u, LumbraWFDQueryProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_DEVICE, nullptr, nullptr, &reason, 0));
    EXPECT_NE(0u, LumbraWFDQueryProperty(m_handle, &m_guid, 9, &size, &buf, &reason, 0));
    EXPECT_EQ(nullptr, buf);
    EXPECT_NE(0u, LumbraWFDSetProperty(m_handle, &m_guid, LUMBRA_WFD_PROP_DEVICE, 96, nullptr, &reason, 0));
    EXPECT_NE(0u, LumbraWFDDiscoverGetResult(m_handle, &m_guid, nullptr, 0));
    EXPECT_NE(0u, LumbraWFDQueryStatus(m_handle, &m_guid, nullptr, 0));
    EXPECT_NE(0u, LumbraEnumInterfaces(m_handle, 0, nullptr));
    EXPECT_NE(0u, LumbraFreeMemory(nullptr));
    BYTE notOurs[64] = {};
    // This pointer was never handed out by the library. It lies 32 bytes into the array, so a look
    // at bytes just in front of it stays within memory of this test.
    EXPECT_NE(0u, LumbraFreeMemory(notOurs + 32));
    // The largest DWORD leaves no room for additions: a size with even one byte of bookkeeping
    // would wrap around in 32 bits, so the request must give null.
    EXPECT_EQ(nullptr, LumbraAllocateMemory(0xFFFFFFFF));
    // A null callback is refused together with a real mask, whereas TearDown passes null with mask
    // 0.
    EXPECT_NE(0u, LumbraRegisterNotification(m_handle, 0xFFFF, nullptr, nullptr, 0));

    // A closed handle is refused by every call.
    DWORD version = 0;
    // Closed handles must be recognised by value, including on a second close, rather than
    // followed as pointers.
    LUMBRA_HANDLE stale = nullptr;
    ASSERT_EQ(0u, LumbraOpenHandle(7, 0, &version, &stale));
    ASSERT_EQ(0u, LumbraCloseHandle(stale, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), LumbraCloseHandle(stale, 0));
    LUMBRA_INTERFACE_LIST* list = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), LumbraEnumInterfaces(stale, 0, &list));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), LumbraWFDDiscoverStop(stale, &m_guid, &reason, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE),
              LumbraRegisterNotification(stale, 0xFFFF, Recorder::Callback, &m_rec, 0));
    EXPECT_NE(0u, LumbraWFDDiscoverStop(reinterpret_cast<LUMBRA_HANDLE>(0x1234), &m_guid, &reason, 0));

    // Control requests for unknown peers fail too.
    EXPECT_NE(0u, DropLink(unknown.DeviceMac));
    EXPECT_NE(0u, PeerRequest(unknown.DeviceMac, RequestConnect, LUMBRA_WPS_PUSHBUTTON, nullptr));
}

// Pins down the text format of the call log that tests of other programs match by prefix: the
// function name, a space, then the MAC in lower-case hex with two digits per byte, so 11 becomes
// 0b.
TEST_F(RadioTest, RecordsTheCallsItReceives)
{
    SimPeer p = MakePeer(11, L"Logged");
    ASSERT_EQ(0u, AddPeer(p));
    // Dropping earlier entries right before LinkUp leaves exactly one call, its link start. The
    // control requests themselves do not appear in the log.
    ASSERT_EQ(0u, ClearCalls());
    LinkUp(p);
    std::vector<std::wstring> calls;
    ASSERT_EQ(0u, GetCalls(&calls));
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(L"LumbraWFDCreateLinkStart 02:11:22:33:44:0b", calls[0]);
}

// Handle and registration both outlive the pause: after LumbraInitialize the test opens and
// registers nothing anew, yet m_rec gets the marker and m_handle starts a discovery.
TEST_F(RadioTest, UninitializedLibraryRefusesCallsUntilInitialized)
{
    ASSERT_EQ(0u, LumbraUninitialize(0));
    DWORD reason = 0;
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
    EXPECT_NE(0u, reason);
    // Buffers handed out before stay freeable.
    EXPECT_EQ(0u, LumbraFreeMemory(LumbraAllocateMemory(16)));
    // Nothing is delivered meanwhile: the radio-off notification never comes, the marker
    // injected after the new start does.
    ASSERT_EQ(0u, SetRadio(false));
    ASSERT_EQ(0u, LumbraInitialize(0));
    // The radio has to be on again for the discovery start at the end to succeed.
    ASSERT_EQ(0u, SetRadio(true));
    ASSERT_EQ(0u, Inject(0x80, 77, {}));
    // Notifications are looked through only after the marker has arrived, so a late delivery of
    // the radio-off one would already be in the list.
    ASSERT_TRUE(m_rec.WaitFor([](const Seen& s) { return s.Is(0x80, 77); }));
    for (const Seen& s : m_rec.All())
        EXPECT_FALSE(s.Is(LUMBRA_SOURCE_INTERFACE, LUMBRA_INTF_CODE_RADIO_STATE) && s.Word(0) == LUMBRA_RADIO_OFF);
    EXPECT_EQ(0u, LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
}

// A callback may call the library: the library holds no lock of its own while it calls out.
TEST_F(RadioTest, CallbackMayCallTheLibrary)
{
    // Carries all that the callback needs, since a lambda converts to a plain function pointer
    // only when it captures nothing.
    struct Context {
        LUMBRA_HANDLE handle;
        GUID guid;
        Recorder rec;
    } ctx{m_handle, m_guid, {}};
    auto callback = [](PLUMBRA_NOTIFICATION_DATA n, PVOID p) {
        auto* c = static_cast<Context*>(p);
        if (n->NotificationSource == LUMBRA_SOURCE_WFD && n->NotificationCode == LUMBRA_WFD_CODE_DISCOVERY) {
            LUMBRA_WFD_DISCOVERY_RESULT* result = nullptr;
            // The notification is recorded only after the nested call has succeeded, so the wait
            // on ctx.rec passes only if the library could be called from inside its own callback.
            if (LumbraWFDDiscoverGetResult(c->handle, &c->guid, &result, 0) == 0) {
                LumbraFreeMemory(result);
                Recorder::Callback(n, &c->rec);
            }
        }
    };
    DWORD version = 0;
    LUMBRA_HANDLE second = nullptr;
    // The second handle has its own registration, so m_rec keeps receiving through the first one
    // undisturbed.
    ASSERT_EQ(0u, LumbraOpenHandle(7, 0, &version, &second));
    ASSERT_EQ(0u, LumbraRegisterNotification(second, LUMBRA_NOTIFICATION_MASK_ALL, callback, &ctx, 0));
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 0;
    ASSERT_EQ(0u, LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
    // EXPECT instead of ASSERT, so that a failed wait still reaches the close: the registration
    // points to ctx, which lives on this stack.
    EXPECT_TRUE(ctx.rec.WaitFor([](const Seen& s) { return s.Is(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY); }));
    EXPECT_EQ(0u, LumbraCloseHandle(second, 0));
}

struct PinCase {
    const wchar_t* pin;
    bool valid;
};

// Needs no radio and no handle, because checking a PIN is pure arithmetic.
class WpsPin : public ::testing::TestWithParam<PinCase> {};

TEST_P(WpsPin, ValidatesTheChecksumDigit)
{
    EXPECT_EQ(GetParam().valid, LumbraValidateWpsPin(GetParam().pin) == 0);
}

// The digits are weighted 3, 1, 3, 1 and so on, and the sum must be a multiple of 10. 12345670
// gives 3+2+9+4+15+6+21+0 = 60 and 87654325 gives 80, so both pass, while 12345678 gives 68. The
// remaining bad cases have seven or nine digits, a letter, no text or a null pointer.
INSTANTIATE_TEST_SUITE_P(Table, WpsPin,
                         ::testing::Values(PinCase{L"12345670", true}, PinCase{L"00000000", true},
                                           PinCase{L"87654325", true}, PinCase{L"12345678", false},
                                           PinCase{L"1234567", false}, PinCase{L"123456700", false},
                                           PinCase{L"1234567a", false}, PinCase{L"", false}, PinCase{nullptr, false}));

TEST(WpsPinGenerate, MakesValidEightDigitPins)
{
    // Repeated because one generated PIN could have a right check digit by chance, at one in ten.
    for (int i = 0; i < 50; ++i) {
        WCHAR pin[32] = {};
        ASSERT_EQ(0u, LumbraGenerateWpsPin(pin, 32));
        ASSERT_EQ(8u, wcslen(pin));
        EXPECT_EQ(0u, LumbraValidateWpsPin(pin)) << pin;
    }
    // Eight digits and the terminating null need nine characters, so a buffer of eight is one
    // short.
    WCHAR small[8];
    EXPECT_NE(0u, LumbraGenerateWpsPin(small, 8));
    EXPECT_NE(0u, LumbraGenerateWpsPin(nullptr, 32));
}

} // namespace

namespace {

TEST_F(RadioTest, ScriptedResultAppliesToTheNextCallOnly)
{
    ASSERT_EQ(0u, SetNextResult(L"LumbraWFDDiscoverStart", ERROR_BUSY, LUMBRA_REASON_DISCOVERY_RUNNING));
    // An unknown name is refused and must leave the result scripted above in place, as the next
    // start still returns ERROR_BUSY.
    EXPECT_NE(0u, SetNextResult(L"LumbraNoSuchCall", 1, 1));
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    DWORD reason = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUSY), LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
    EXPECT_EQ(static_cast<DWORD>(LUMBRA_REASON_DISCOVERY_RUNNING), reason);
    // The scripted result is used up, so the same call now reaches the radio, and it also replaces
    // the reason left by the failed one.
    EXPECT_EQ(0u, LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0));
    EXPECT_EQ(0u, reason);
    ASSERT_TRUE(WaitState(LUMBRA_WFD_STATE_DISCOVERING, 0));
}

// Calls from several threads while the peers change under them: no crash, no lost answer.
TEST_F(RadioTest, ConcurrentCallsWhilePeersChange)
{
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Failures are counted here and checked once after the threads have joined. When an earlier
    // call in the chain fails, the later pointers stay null; freeing null just returns an error,
    // so both can be freed without a test.
    auto caller = [&] {
        DWORD reason = 0;
        LUMBRA_WFD_DISCOVERY_PARAMS params = {};
        while (!stop) {
            LUMBRA_WFD_DISCOVERY_RESULT* result = nullptr;
            LUMBRA_WFD_STATUS* status = nullptr;
            if (LumbraWFDDiscoverStart(m_handle, &m_guid, &params, &reason, 0) ||
                LumbraWFDDiscoverGetResult(m_handle, &m_guid, &result, 0) ||
                LumbraWFDQueryStatus(m_handle, &m_guid, &status, 0))
                ++failures;
            LumbraFreeMemory(result);
            LumbraFreeMemory(status);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(caller);
    // Every peer gets a link start while the three threads keep calling. Those with odd n are
    // removed straight afterwards, with their link still under way; the 30 with even n stay, so
    // the result lists grow meanwhile.
    for (BYTE n = 0; n < 60; ++n) {
        SimPeer p = MakePeer(n, L"Churn");
        p.role = 2;
        // EXPECT is needed in this loop: an ASSERT would return from the test while the threads
        // are still joinable, and destroying a joinable std::thread ends the process.
        EXPECT_EQ(0u, AddPeer(p));
        LUMBRA_WFD_PEER_DESCRIPTION d = DescriptionOf(p);
        DWORD reason = 0;
        EXPECT_EQ(0u, LumbraWFDCreateLinkStart(m_handle, &m_guid, &d, &reason, 0));
        if (n % 2) {
            EXPECT_EQ(0u, RemovePeer(p.deviceMac));
        }
    }
    // Set before the joins, as the threads loop until they see it. They use the locals of this
    // test by reference, so they must have ended before it returns.
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
}

} // namespace
