// The application object of the resource library and the entry that starts it.
#include "TobrinthApp.h"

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

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) return theApp.InitInstance() ? TRUE : FALSE;
    return TRUE;
}
