// Class, library, category and property ids of the device folder.
#pragma once
#include <windows.h>
#include <wtypes.h>

// Gives the ids by which the folder, its menu handler, its groupings and its columns are
// recognized, some both as binary values and as text. The two forms are written out separately, so
// a change to one must be repeated in the other.
inline constexpr GUID CLSID_FolderViewImpl = {0xEB426932, 0xE80C, 0x48EF, {0xBC, 0x3D, 0xEC, 0xF1, 0xC8, 0xEA, 0xC9, 0x35}};
inline constexpr GUID CLSID_FolderViewImplContextMenu = {0xBE968F77, 0x2A48, 0x444A, {0x91, 0xE2, 0x4A, 0xFF, 0x1F, 0x9D, 0xBD, 0xAD}};
inline constexpr GUID LIBID_CorvaneLib = {0x39EBD776, 0x9F79, 0x42E5, {0xA9, 0xE5, 0x2B, 0x0C, 0x04, 0x36, 0x7B, 0xD0}};

inline constexpr GUID CAT_GUID_NAME = {0x77559890, 0x8E11, 0x48E2, {0x9B, 0x72, 0x58, 0x5F, 0xBA, 0x9C, 0xFF, 0xF4}};
// Differs from CAT_GUID_NAME in the first field only.
inline constexpr GUID CAT_GUID_MAC = {0x12359890, 0x8E11, 0x48E2, {0x9B, 0x72, 0x58, 0x5F, 0xBA, 0x9C, 0xFF, 0xF4}};

// mingw's propkey.h lacks these two; the MAC key is our own.
inline constexpr PROPERTYKEY PKEY_ItemNameDisplay_ = {{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}}, 10};
inline constexpr PROPERTYKEY PKEY_PropList_PreviewDetails_ = {{0xC9944A21, 0xA406, 0x48FE, {0x82, 0x25, 0xAE, 0xC7, 0xE2, 0x4C, 0x21, 0x1B}}, 8};
inline constexpr PROPERTYKEY PKEY_QUINTREL_MAC_ADDRESS = {{0x6E28D332, 0xB9FB, 0x4D98, {0xA9, 0x3C, 0x22, 0x8F, 0x7B, 0x15, 0xEB, 0xE0}}, 1};

// Both parts count: columns of one property set share fmtid and differ only in pid.
inline bool SameKey(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

inline constexpr wchar_t kAppIdText[] = L"{4E949994-8727-4C83-91B9-A36B288D9CA7}";
// The text of CLSID_FolderViewImpl; the next two lines are those of the context menu and the
// library id.
inline constexpr wchar_t kFolderClsidText[] = L"{EB426932-E80C-48EF-BC3D-ECF1C8EAC935}";
inline constexpr wchar_t kContextMenuClsidText[] = L"{BE968F77-2A48-444A-91E2-4AFF1F9DBDAD}";
inline constexpr wchar_t kLibIdText[] = L"{39EBD776-9F79-42E5-A9E5-2B0C04367BD0}";
inline constexpr wchar_t kItemAssocClass[] = L"VekWFDFolderViewType";
inline constexpr wchar_t kSchemaFileName[] = L"Corvane.propdesc";
