// The adapter layer over the device library, driven against the library's scripted radio.
#include "LumbraAdapter.h"

#include <gtest/gtest.h>

TEST(LumbraGuidText, BracesAndQuotesParseLikeTheBareText)
{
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
    EXPECT_EQ(L"6b29fc40-ca47-1067-b31d-00dd010662da", LumbraAdapter::GuidToText(bare));
    for (const wchar_t* bad : {L"", L"not a guid", L"6b29fc40-ca47-1067-b31d"}) {
        SCOPED_TRACE(bad);
        GUID guid = {};
        EXPECT_NE(RPC_S_OK, LumbraAdapter::GuidFromText(bad, guid));
    }
}
