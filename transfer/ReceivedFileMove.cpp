// Moving received files: the shell's file operation, a plain move where it fails, and no overwrite.
#include "ReceivedFileMove.h"

#include "Trace.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cwctype>

using Microsoft::WRL::ComPtr;

namespace {

// Moves ask nothing and show nothing; a name already taken gets a new one instead of being replaced.
constexpr DWORD kMoveFlags = FOF_NOERRORUI | FOF_NOCONFIRMMKDIR | FOF_NOCONFIRMATION | FOF_SILENT |
                             FOF_RENAMEONCOLLISION;
constexpr int kMaxCopyNumber = 999;

// True for folders as well as files. A path whose attributes cannot be read for whatever reason
// counts as absent.
bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring Trimmed(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

// Gives a form for comparing only: "C:\Data\..\In\" becomes "c:\in". A root such as "C:\" keeps
// its backslash, because the stripping stops at three characters.
std::wstring FullPathNoSlash(const std::wstring& folder)
{
    std::wstring text = FolderWithSlash(folder);
    wchar_t full[MAX_PATH * 2];
    DWORD length = ::GetFullPathNameW(text.c_str(), _countof(full), full, nullptr);
    // With too small a buffer the call returns the size it needs, so an overlong path, like a
    // failed call, is compared as it was typed.
    std::wstring result = (length > 0 && length < _countof(full)) ? std::wstring(full, length) : text;
    while (result.size() > 3 && result.back() == L'\\') result.pop_back();
    for (auto& c : result) c = static_cast<wchar_t>(std::towlower(c));
    return result;
}

std::wstring CopyName(const std::wstring& name, int number)
{
    // A leading dot alone is no extension (".profile").
    size_t dot = name.rfind(L'.');
    // The number goes before the last dot: "photo.jpg" gives "photo (2).jpg" and "a.tar.gz" gives
    // "a.tar (2).gz". Without an extension it goes at the end, as in "README (2)".
    if (dot == 0 || dot == std::wstring::npos) dot = name.size();
    return name.substr(0, dot) + L" (" + std::to_wstring(number) + L")" + name.substr(dot);
}

// Any failed step, such as COM not being initialised on the calling thread, returns false, and
// MoveOneFile then tries the plain move.
bool ShellMove(const std::wstring& source, const std::wstring& folder, const std::wstring& targetName)
{
    ComPtr<IFileOperation> operation;
    if (FAILED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&operation)))) return false;
    if (FAILED(operation->SetOperationFlags(kMoveFlags))) return false;
    ComPtr<IShellItem> from, to;
    if (FAILED(::SHCreateItemFromParsingName(source.c_str(), nullptr, IID_PPV_ARGS(&from)))) return false;
    if (FAILED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(&to)))) return false;
    // This only queues the move; the files are touched in PerformOperations.
    if (FAILED(operation->MoveItem(from.Get(), to.Get(), targetName.c_str(), nullptr))) return false;
    if (FAILED(operation->PerformOperations())) return false;
    BOOL aborted = FALSE;
    operation->GetAnyOperationsAborted(&aborted);
    // Judged by the files, not by the result: the shell may report success for nothing done.
    return !aborted && !Exists(source) && Exists(folder + targetName);
}

bool PlainMove(const std::wstring& source, const std::wstring& folder, const std::wstring& targetName)
{
    // As the shell's move with FOF_NOCONFIRMMKDIR: a missing destination folder is made.
    if (!Exists(folder)) {
        int made = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        // The folder may have been made by someone else since the check above, so finding it there
        // is no failure.
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) return false;
    }
    // No MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile is never replaced.
    return ::MoveFileExW(source.c_str(), (folder + targetName).c_str(),
                         MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != FALSE;
}

} // namespace

std::wstring FolderWithSlash(const std::wstring& folder)
{
    std::wstring text = Trimmed(folder);
    if (!text.empty() && text.back() != L'\\') text += L'\\';
    return text;
}

bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    return FullPathNoSlash(a) == FullPathNoSlash(b);
}

std::wstring FreeTargetName(const std::wstring& folderWithSlash, const std::wstring& name)
{
    if (!Exists(folderWithSlash + name)) return name;
    // Numbering starts at 2, the existing file counting as the first. When all names up to 999 are
    // taken, the empty result tells the caller to give up.
    for (int number = 2; number <= kMaxCopyNumber; ++number) {
        std::wstring candidate = CopyName(name, number);
        if (!Exists(folderWithSlash + candidate)) return candidate;
    }
    return {};
}

bool MoveOneFile(const std::wstring& source, const std::wstring& folderWithSlash, const std::wstring& targetName)
{
    // An empty target name is what FreeTargetName returns when it finds none; joined to the folder
    // it would name the folder itself.
    if (!Exists(source) || targetName.empty()) return false;
    if (ShellMove(source, folderWithSlash, targetName)) return true;
    // The shell can report failure although the file has left its place. With the source gone
    // there is nothing left to move, so only the presence of the target decides.
    return !Exists(source) ? Exists(folderWithSlash + targetName) : PlainMove(source, folderWithSlash, targetName);
}

std::vector<ReceivedFileMove> MoveReceivedFiles(bool move, const std::wstring& receiveFolder,
                                                const std::wstring& destFolder,
                                                const std::vector<std::wstring>& names)
{
    TraceInfo(L"CRecvFromProgPage::ObtainFileArray-filelist count:%d\n", static_cast<int>(names.size()));
    std::wstring folder = FolderWithSlash(destFolder);
    std::vector<ReceivedFileMove> results;
    for (auto& name : names) {
        // The path starts as the destination with the received name, and it stays so when the
        // files are only listed.
        ReceivedFileMove result{name, folder + name, false};
        if (move) {
            // A clash gets the next free copy name, so no file in the destination is replaced.
            for (int attempt = 0; attempt < 3 && !result.moved; ++attempt) {
                // Looked up anew on each attempt, since the name can be taken between this check
                // and the move.
                std::wstring target = FreeTargetName(folder, name);
                if (target.empty()) break;
                result.listedPath = folder + target;
                result.moved = MoveOneFile(receiveFolder + name, folder, target);
                // If another program creates "a.txt" just after it was found free, the move fails
                // with the target present, and the next attempt takes "a (2).txt". With no target
                // there, the failure has another cause, and a new name would not help.
                if (!result.moved && !Exists(folder + target)) break; // not a race for the name
            }
            // A file that was not moved is listed under its received name, not under the last copy
            // name tried.
            if (!result.moved) result.listedPath = folder + name;
        }
        TraceInfo(L"CRecvFromProgPage::ObtainFileArray-added file name:%s\n", result.listedPath.c_str());
        results.push_back(std::move(result));
    }
    return results;
}
