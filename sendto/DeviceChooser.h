// The modal device chooser that ChooseDevice runs.
#pragma once
#include "NamedPipeClntIntf.h"

// Shows the devices in array order under the title; the chosen index, or -1 when cancelled.
int RunDeviceChooser(const RemoteDevices& devices, const std::wstring& title);
