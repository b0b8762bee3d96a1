#pragma once
#include "DebugCapture.h"
#include "RegistryFixture.h"

#include <windows.h>

#include <string>

// Helpers of the resource-library loader tests.

std::wstring ExeFolder(); // with the trailing "\"
// "<folder>Tobrinth.dll" of the loaded library, empty when none is loaded.
std::wstring LoadedLibraryPath();
size_t CountLines(const DebugCapture& capture, const std::wstring& line);

// A fresh folder under the temp folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; } // with the trailing "\"

    // Copies Tobrinth.dll (and its en-US language file) from the source folder.
    void AddLibrary(const std::wstring& from, bool withLanguageFile) const;
    // Loads a module that lives in this folder, to play the program's own module.
    HMODULE AddOwnModule(const std::wstring& from);

private:
    std::wstring m_path;
    HMODULE m_own = nullptr;
};

// Info traces on, the test program as the own module; both restored afterwards.
class TobrinthTest : public RegistryTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
