// Mistrel's entry point: one application object, one action, then the end.
#include "MistrelApp.h"

#include "ResourceHandle.h"

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    SetInstanceHandle(instance);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    {
        CMistrelApp app;
        app.InitInstance(argv ? argc : 0, argv);
    }
    if (argv) LocalFree(argv);
    return 0;
}
