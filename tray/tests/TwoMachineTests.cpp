// One link between the two machines of the test bed, made through the link manager: A
// discovers B and links by index, B listens and accepts. Each side then finds the other's
// address on wireless0 and decides its role; TwoMachineTests.sh checks that exactly one of
// them is the group owner (each prints "LOCALGO=<0|1>").
#include "DebugCapture.h"
#include "LumbraWrapper.h"
#include "RegistryFixture.h"
#include "Trace.h"
#include "TrayMainWindow.h"
#include "WifiWrapperInterface.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const DWORD kLinkMs = 120000;

template <class Cond>
bool WaitFor(Cond cond, DWORD ms = kLinkMs)
{
    for (DWORD start = GetTickCount(); !cond(); Sleep(20))
        if (GetTickCount() - start > ms) return cond();
    return true;
}

// The main window's automatic acceptance of a request, as for a remembered device.
class AcceptingMainWindow : public ITrayMainWindow {
public:
    HWND Window() const override { return nullptr; }
    void StartListenTimer() override {}
    void StopListenTimer() override {}
    void ShowStatusBalloon(DWORD, const CLUMBRA_WFD_PEER_INFO&) override {}
    void HandleIncomingRequest(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request) override
    {
        CWifiWrapperInterface::GetInstance()->AcceptRejectIncomingConnRequest(true, 0xFFFFFFFF, request.get(), false);
    }
};

class TwoMachine : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        SetDword(L"Software\\Quintrel\\802.11\\WFD\\DebugSettings", L"HalcyxTraceFlag", 1);
        ReadProcessTraceFlag();
        w = CLumbraWrapper::GetInstance();
        lm = CWifiWrapperInterface::GetInstance();
        lm->SetMainWindow(&main);
    }
    void TearDown() override
    {
        lm->StopDevHdlrThrd();
        lm->SetMainWindow(nullptr);
        if (HasFailure())
            for (const auto& line : traces.Lines()) printf("trace: %ls", line.c_str());
        RegistryTest::TearDown();
    }
    // After the link: the peer's address is the other machine's, and the role is printed.
    void ExpectPeerAddress(const wchar_t* otherAddress)
    {
        ASSERT_TRUE(WaitFor([&] { return traces.Contains(L"Entering LocalGO logic"); }));
        std::vector<LumbraPeerPtr> connected;
        w->GetConnectedPeers(connected);
        ASSERT_EQ(1u, connected.size());
        EXPECT_EQ(otherAddress, connected[0]->IpAddress);
        std::wstring name;
        EXPECT_TRUE(lm->ObtainConnectedDeviceName(otherAddress, name));
        printf("LOCALGO=%d\n", lm->LocalGroupOwner() ? 1 : 0);
        fflush(stdout);
    }

    DebugCapture traces;
    AcceptingMainWindow main;
    CLumbraWrapper* w = nullptr;
    CWifiWrapperInterface* lm = nullptr;
};

} // namespace

TEST_F(TwoMachine, Answer)
{
    ASSERT_TRUE(lm->StartListen());
    ASSERT_TRUE(WaitFor([&] { return w->GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected; }));
    ExpectPeerAddress(L"192.168.49.1");
}

TEST_F(TwoMachine, Link)
{
    ASSERT_TRUE(lm->StartDevHdlrThrd());
    int index = -1;
    ASSERT_TRUE(WaitFor([&] {
        if (!w->IsDiscoveryRunning()) lm->StartDiscovery(false);
        for (int i = 0; i < w->GetPeerCount(); ++i) {
            LumbraPeerPtr p;
            if (w->GetPeerAt(i, p) && p && p->DisplayName == L"Machine B") index = i;
        }
        return index >= 0;
    }));
    lm->StopDiscovery();
    ASSERT_TRUE(lm->StartCreatingLink(index, false));
    ASSERT_TRUE(WaitFor([&] { return w->GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusConnected; }));
    ExpectPeerAddress(L"192.168.49.2");
}
