// The WPS method and PIN that the links we start use.
#include "LinkSecurity.h"
#include "LumbraStore.h"
#include "SecureBuffer.h"
#include "Trace.h"

#include <cwchar>

void ChooseLinkSecurity(DWORD pinMode, const std::wstring& pin, CWFDConfigData& config)
{
    SecureZeroMemory(config.Pin, sizeof(config.Pin));
    if (pinMode == 1 && !pin.empty()) {
        config.WpsConfigMethod = LUMBRA_WPS_DISPLAY;
        wcsncpy_s(config.Pin, CWFDConfigData::PinChars, pin.c_str(), 8);
    } else {
        config.WpsConfigMethod = LUMBRA_WPS_PUSHBUTTON;
    }
}

bool ConfigureLinkSecurity(LumbraPrivateAdapter& adapter)
{
    std::wstring pin;
    DWORD pinMode = 0;
    // A failed read only means that no PIN is at hand: the link then uses push button.
    LumbraStore::ReadPIN(true, nullptr, pin, pinMode);
    CWFDConfigData config;
    ChooseLinkSecurity(pinMode, pin, config);
    WipeText(pin);
    TraceInfo(L"ConfigureLinkSecurity: WPS method %u\n", config.WpsConfigMethod);
    return LumbraStore::SetWFDProperty(adapter, LUMBRA_WFD_PROP_WPS, config);
}

bool ConfigureLinkSecurity(CLumbraWrapper& wrapper)
{
    return LumbraStore::OnFirstAdapter(
        wrapper, [](LumbraPrivateAdapter& adapter) { return ConfigureLinkSecurity(adapter); });
}
