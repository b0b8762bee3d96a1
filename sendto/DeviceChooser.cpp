// Placeholder for the device chooser page, which the send wizard's pages bring.
#include "DeviceChooser.h"

#include "Trace.h"

int RunDeviceChooser(const RemoteDevices& devices, const std::wstring& title)
{
    // Until the chooser page exists nothing is chosen, as after Cancel.
    TraceError(L"SENDTO: device chooser not available (%d devices)\n", (int)devices.size());
    return -1;
}
