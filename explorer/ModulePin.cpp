// Keeping the library loaded once the device-API wrapper runs code in it.
#include "CorvaneModule.h"

#include "LumbraWrapper.h"

#include <atomic>

namespace {
std::atomic<bool> g_pinned{false};
}

void PinModule()
{
    if (g_pinned.exchange(true)) return;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinModule), &self);
}

bool IsModulePinned() { return g_pinned.load(); }

CLumbraWrapper* PinnedWrapper()
{
    CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
    if (wrapper) PinModule();
    return wrapper;
}
