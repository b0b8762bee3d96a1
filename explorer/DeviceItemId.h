// The device item id: size, signature 0x1234, MAC, name length and an unaligned UTF-16 name.
#pragma once
#include <windows.h>
#include <shtypes.h>

#include "Pidl.h"

#include <string>

namespace DeviceItemId {

constexpr USHORT kSignature = 0x1234;
constexpr size_t kHeaderBytes = 11;       // cb, signature, MAC, cch
constexpr size_t kMaxNameChars = 254;     // cch is one byte and counts the terminator

// Checks an id that may come from outside (a persisted id list): cb covers the header and
// the cch characters it claims, cch is at least 1, and the name ends inside the id.
bool IsValid(PCUITEMID_CHILD id);
// An id list is valid when every id in it is, and it holds at least one.
bool IsValidList(PCUIDLIST_RELATIVE list);

// A new id and its list terminator from the task allocator; null when the name has more
// than kMaxNameChars characters or no memory is left.
UniquePidl Make(const std::wstring& name, const BYTE mac[6]);

HRESULT GetMac(PCUITEMID_CHILD id, BYTE mac[6]);
// Copies until the terminator or chars - 1 characters; the buffer always ends with a zero.
HRESULT CopyName(PCUITEMID_CHILD id, wchar_t* buffer, size_t chars);
HRESULT GetName(PCUITEMID_CHILD id, std::wstring& name);
// The name as a task-allocator string.
HRESULT DupName(PCUITEMID_CHILD id, wchar_t** name);

} // namespace DeviceItemId
