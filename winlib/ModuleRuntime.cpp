#include "ModuleRuntime.h"

namespace __gnu_cxx {
void __freeres(); // the C++ runtime's own release of its static buffers
}

void ReleaseModuleRuntime(LPVOID reserved)
{
    if (!reserved) __gnu_cxx::__freeres();
}
