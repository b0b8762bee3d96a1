// The five actions on devices that the command bar and the context menu share.
#pragma once
#include <windows.h>
#include <shobjidl.h>

// True when the system policy switches the program off (P2PAppEnabled reads as 0).
bool ProgramSwitchedOff();

HRESULT s_OnAddDevice(IShellItemArray* items, IBindCtx* bc);
HRESULT s_OnConnect(IShellItemArray* items, IBindCtx* bc);
HRESULT s_OnDisconnect(IShellItemArray* items, IBindCtx* bc);
HRESULT s_OnRemoveDevice(IShellItemArray* items, IBindCtx* bc);
// Opens the device properties sheet for item 0 and returns when it is closed.
HRESULT s_OnProperties(IShellItemArray* items, IBindCtx* bc);
