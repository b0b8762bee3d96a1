// The application object of the resource library and the entry that starts it.
#include "TobrinthApp.h"

#include "ModuleRuntime.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

CTobrinthApp theApp;

} // namespace

CTobrinthApp::CTobrinthApp() : App(reinterpret_cast<HINSTANCE>(&__ImageBase))
{
}

bool CTobrinthApp::InitInstance()
{
    return App::InitInstance();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) return theApp.InitInstance() ? TRUE : FALSE;
    // loaded and freed for each use of the texts
    if (reason == DLL_PROCESS_DETACH) ReleaseModuleRuntime(reserved);
    return TRUE;
}
