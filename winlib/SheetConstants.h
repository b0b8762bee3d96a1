#pragma once
// Property-sheet constants of Windows Vista and later that the mingw-w64 headers lack (documented values).
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

// The A/W macro would rename our PropertySheet class; the layer calls PropertySheetW by name.
#undef PropertySheet

#ifndef PSH_AEROWIZARD
#define PSH_AEROWIZARD 0x00004000
#endif
#ifndef PSM_SETNEXTTEXTW
#define PSM_SETNEXTTEXTW (WM_USER + 137)
#endif
#ifndef PSM_SHOWWIZBUTTONS
#define PSM_SHOWWIZBUTTONS (WM_USER + 138)
#endif
#ifndef PSM_ENABLEWIZBUTTONS
#define PSM_ENABLEWIZBUTTONS (WM_USER + 139)
#endif
#ifndef PSM_SETBUTTONTEXTW
#define PSM_SETBUTTONTEXTW (WM_USER + 140)
#endif
#ifndef PSWIZB_CANCEL
#define PSWIZB_CANCEL 0x00000010
#endif
#ifndef PSWIZB_SHOW
#define PSWIZB_SHOW 0
#endif
#ifndef PSWIZB_RESTORE
#define PSWIZB_RESTORE 1
#endif

// Control ids of the sheet's own buttons.
constexpr int kSheetBackId = 0x3023;
constexpr int kSheetNextId = 0x3024;
constexpr int kSheetFinishId = 0x3025;
