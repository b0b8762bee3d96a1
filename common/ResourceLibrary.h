#pragma once
// Loading the resource library Tobrinth and finding its texts.
#include <windows.h>

// Loading the resource library Tobrinth and finding its texts.
//
// Tobrinth is a language-neutral main file whose string tables live in a language file
// "<folder of the main file>\<language>\Tobrinth.dll.mui". Windows' resource loader finds
// that file by itself; where it does not (Wine), LoadLanguageFile opens it as a data file.

constexpr const wchar_t* kTobrinthFileName = L"Tobrinth.dll";

// Loads a library by plain name from the program's folder, System32 and the folders added
// with AddDllDirectory; never from the current folder or PATH.
HMODULE LoadLibraryByName(const wchar_t* name);

// When the main file holds a "MUI" configuration and yields no text by itself, opens its
// language file for the user's languages, then en-US, and returns it (the caller frees it
// with FreeLibrary). Null when the main file gives texts itself or no language file is found.
HMODULE LoadLanguageFile(HMODULE mainFile);
