#pragma once
// Documented WLAN API constants that mingw-w64 lacks.
#include <windows.h>

// Documented WLAN API version macros that mingw-w64's headers lack.
#ifndef WLAN_API_VERSION_2_0
#define WLAN_API_VERSION_2_0 0x00000002
#endif
#ifndef WLAN_API_VERSION_MAJOR
#define WLAN_API_VERSION_MAJOR(v) ((v) & 0xffff)
#endif
