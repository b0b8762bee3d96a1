// The folder's command bar: the command table, its provider, enumerator and commands.
#pragma once
#include <windows.h>
#include <shobjidl.h>

using CommandCallback = HRESULT (*)(IShellItemArray* items, IBindCtx* bc);

struct COMMAND_TABLE_ENTRY {
    GUID canonical;
    UINT titleId;
    UINT toolTipId;
    const wchar_t* icon;
    EXPCMDFLAGS flags;
    CommandCallback callback;
    const COMMAND_TABLE_ENTRY* subCommands;
    UINT subCommandCount;
};

constexpr UINT kFolderViewCommandCount = 5;
extern const COMMAND_TABLE_ENTRY g_FolderViewCommands[kFolderViewCommandCount];

// The state that a command shows for a selection (ECS_ENABLED or ECS_HIDDEN).
EXPCMDSTATE CommandState(const COMMAND_TABLE_ENTRY* entry, IShellItemArray* items);
