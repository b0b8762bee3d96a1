// Loading the resource library Tobrinth and its language file.
#include "ResourceLibrary.h"

#include "TobrinthIds.h"
#include "Trace.h"

#include <string>
#include <vector>

namespace {

// Loads a library by name and finds the language file for one that gives no texts itself.
// LoadLanguageFile first tests whether such a file is needed, then tries a subfolder of the
// library's own folder for each preferred language and keeps the first that loads. It returns null
// both when no file is needed and when none is found; only the second case is traced as an error.
bool GivesTexts(HMODULE module)
{
    const wchar_t* text = nullptr;
    // With a size of 0 LoadStringW stores a pointer to the resource itself and returns its length,
    // so no buffer is needed.
    return LoadStringW(module, IDS_APP_TITLE, reinterpret_cast<LPWSTR>(&text), 0) > 0;
}

bool HasMuiConfiguration(HMODULE module)
{
    return FindResourceW(module, MAKEINTRESOURCEW(1), L"MUI") != nullptr;
}

std::wstring FolderOf(HMODULE module)
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), (DWORD)path.size());
        if (n == 0) return std::wstring();
        // A result equal to the size means the path was cut, so the buffer doubles from 260 to 520
        // and on, until a size of 32768 or more has failed.
        if (n < path.size()) break;
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
    std::wstring text(path.data());
    size_t slash = text.find_last_of(L'\\');
    // The trailing backslash is kept, so a language name can be appended directly.
    return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
}

// The user's interface languages in order of preference, ending with en-US.
std::vector<std::wstring> PreferredLanguages()
{
    std::vector<std::wstring> languages;
    ULONG count = 0, chars = 0;
    // The first call has no buffer and only asks for the size.
    if (GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &chars) && chars) {
        std::vector<wchar_t> list(chars);
        if (GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &chars)) {
            // The names lie one after another, each with its terminator, and an empty name ends
            // the list.
            for (const wchar_t* p = list.data(); *p; p += wcslen(p) + 1)
                languages.emplace_back(p);
        }
    }
    languages.emplace_back(L"en-US");
    return languages;
}

} // namespace

HMODULE LoadLibraryByName(const wchar_t* name)
{
    // These flags leave the current folder and PATH out of the search.
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

HMODULE LoadLanguageFile(HMODULE mainFile)
{
    if (!mainFile || GivesTexts(mainFile) || !HasMuiConfiguration(mainFile)) return nullptr;
    std::wstring folder = FolderOf(mainFile);
    if (folder.empty()) return nullptr;
    for (const std::wstring& language : PreferredLanguages()) {
        std::wstring path = folder + language + L"\\" + kTobrinthFileName + L".mui";
        // Mapped for its resources only, so no code in it runs. The handle goes to the caller and
        // is not freed here.
        HMODULE file = LoadLibraryExW(path.c_str(), nullptr,
            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (file) {
            TraceInfo(L"LoadLanguageFile: resource language file:%s\n", path.c_str());
            return file;
        }
    }
    TraceError(L"LoadLanguageFile: No language file for the resource DLL\n");
    return nullptr;
}
