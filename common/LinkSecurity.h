#pragma once
// The WPS method and PIN that the links we start use.
#include "LumbraWrapper.h"

#include <string>

// WPS security of the links that we start, set as property 2 before the link.

// The local PIN method when PIN mode is on and a PIN is stored; push button otherwise, also
// when no PIN can be read at all (no LocalSettings yet), so that a fresh install can connect.
void ChooseLinkSecurity(DWORD pinMode, const std::wstring& pin, CWFDConfigData& config);

// Reads the local PIN and sets the chosen method on the adapter; false when the set fails.
bool ConfigureLinkSecurity(LumbraPrivateAdapter& adapter);
// The same on the wrapper's first adapter (refreshed once when none is listed).
bool ConfigureLinkSecurity(CLumbraWrapper& wrapper);
