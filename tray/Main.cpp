// Halcyx's entry point: the application object runs until the main window is gone.
#include "HalcyxApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    CHalcyxApp app(instance);
    return app.Run();
}
