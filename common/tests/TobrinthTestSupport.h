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

// A fresh folder under the temp folder that holds a module playing the program's own
// module (made the instance handle while the object lives), and as asked a copy of the
// library from this program's folder with or without its language file.
class OwnModuleFolder {
public:
    enum Contents { OwnModuleOnly, WithLibrary, WithLibraryAndLanguageFile };
    explicit OwnModuleFolder(Contents contents);
    ~OwnModuleFolder();
    OwnModuleFolder(const OwnModuleFolder&) = delete;
    OwnModuleFolder& operator=(const OwnModuleFolder&) = delete;
    const std::wstring& Path() const { return m_path; } // with the trailing "\"

private:
    void Copy(const wchar_t* from, const wchar_t* to) const;

    std::wstring m_path;
    HMODULE m_own = nullptr;
};

// Info traces on, the test program as the own module; both restored afterwards.
class TobrinthTest : public RegistryTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
