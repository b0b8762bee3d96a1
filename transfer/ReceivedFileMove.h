#pragma once
// The move of received files from the receive folder to the folder the user chose.
#include <windows.h>

#include <string>
#include <vector>

// What became of one received file at Finish.
struct ReceivedFileMove {
    std::wstring name;       // as received
    std::wstring listedPath; // where the file is expected: destination folder and final name
    bool moved = false;
};

// The folder text trimmed of blanks, ending with one "\"; empty stays empty.
std::wstring FolderWithSlash(const std::wstring& folder);
// True when both texts name the same folder (case, trailing "\" and relative parts ignored).
bool SameFolder(const std::wstring& a, const std::wstring& b);
// The name itself when folder has no entry of that name, else "base (2).ext", "(3)"... as
// Explorer names a copy; empty when no free name is found.
std::wstring FreeTargetName(const std::wstring& folderWithSlash, const std::wstring& name);
// Moves source into the folder under targetName; never replaces a file there. The shell's
// file operation first; where it cannot move (Wine), a move that copies across volumes.
bool MoveOneFile(const std::wstring& source, const std::wstring& folderWithSlash, const std::wstring& targetName);
// Each name from receiveFolder (ending with "\") into destFolder, one at a time in order.
// Without moving, the paths are only listed.
std::vector<ReceivedFileMove> MoveReceivedFiles(bool move, const std::wstring& receiveFolder,
                                                const std::wstring& destFolder,
                                                const std::vector<std::wstring>& names);
