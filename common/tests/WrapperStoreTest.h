#pragma once
// A fresh device-API wrapper per test, on a radio of this test program only, with the
// settings keys removed around it.
#include "FreshWrapper.h"
#include "LumbraWrapper.h"
#include "TracesOn.h"
#include "StoreTest.h"
#include "Trace.h"
#include "WifiPersistentCfg.h"
#include "zrdpeersim.h"

#include <cstring>

// The library reads the radio's name on its first call, after this.
inline const bool g_wrapperStoreRadio = [] {
    zrdsim::UseOwnRadio(L"wrapperstore");
    return true;
}();


// Persistent-group entries, wiped and freed with the list.
struct GroupList {
    PersistRecordList list;
};

class WrapperStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenFreshWrapper(wrapper));
        LumbraAdapterPtr adapter;
        ASSERT_TRUE(wrapper->GetFirstAdapter(adapter));
    }
    void TearDown() override
    {
        CLumbraWrapper::ReleaseInstance();
        StoreTest::TearDown();
        ReadProcessTraceFlag();
    }
    // LocalSettings afresh: none at all, or SecurityMode and, when asked, an encrypted PIN.
    void LocalSettings(bool present, DWORD securityMode, const wchar_t* pin)
    {
        RemoveSettingsKeys();
        if (present) SetDword(kLocalKey, L"SecurityMode", securityMode);
        if (pin) {
            ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", pin));
        }
    }
    // The local device's WPS method and PIN as the library holds them.
    void LibraryWps(DWORD& method, std::wstring& pin)
    {
        CWFDConfigData config;
        ASSERT_TRUE(wrapper->QueryWFDProperty(LUMBRA_WFD_PROP_WPS, config));
        method = config.WpsConfigMethod;
        pin = config.Pin;
    }

    CLumbraWrapper* wrapper = nullptr;
};
