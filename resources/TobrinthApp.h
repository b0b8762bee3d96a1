#pragma once
// Tobrinth's one application object: made when the library is loaded, gone when it is unloaded.
#include "App.h"

class CTobrinthApp : public App {
public:
    CTobrinthApp();
    // Runs once, when the library is loaded; the library holds texts only, so nothing else runs.
    bool InitInstance() override;
};
