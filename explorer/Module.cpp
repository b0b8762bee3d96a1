// The COM server module: instance handle, module pinning, class factories and the object map.
#include "CorvaneGuids.h"
#include "CorvaneModule.h"
#include "FolderViewImpl.h"
#include "ViewObjects.h"

#include "ComObject.h"
#include "ModuleRuntime.h"
#include "ResourceHandle.h"

namespace {

// Answers COM activation requests: a lookup in the object map finds one of two static factories,
// whose stored function pointer builds the object. DllMain records the instance handle that the
// module path lookup reads later. Whether the library may unload depends on shared state: the
// ComModule lock count, which LockServer moves, and the pin, which stays set once PinnedWrapper
// has obtained a wrapper.
HINSTANCE g_instance = nullptr;

HRESULT CreateFolder(REFIID riid, void** ppv) { return ComObject<IShellFolder2>::CreateInstance<CFolderViewImpl>(riid, ppv); }

// One cached factory per creatable class; the factories themselves are static and never freed.
class ClassFactory final : public IClassFactory {
public:
    using Create = HRESULT (*)(REFIID, void**);
    explicit constexpr ClassFactory(Create create) : m_create(create) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = (riid == __uuidof(IUnknown) || riid == __uuidof(IClassFactory)) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants because a static factory has no lifetime to track, so
    // QueryInterface can hand out this without calling AddRef. Holding a factory pointer does not
    // raise the lock count; LockServer does.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        lock ? ComModule::Lock() : ComModule::Unlock();
        return S_OK;
    }

private:
    Create m_create;
};

ClassFactory g_contextMenuFactory(CreateFolderContextMenuObject);
ClassFactory g_folderFactory(CreateFolder);

struct ObjectMapEntry {
    const CLSID* clsid;
    ClassFactory* factory;
};
// Registration, unregistration and lookup run in this order.
const ObjectMapEntry kObjectMap[] = {
    {&CLSID_FolderViewImplContextMenu, &g_contextMenuFactory},
    {&CLSID_FolderViewImpl, &g_folderFactory},
};

} // namespace

HINSTANCE CorvaneInstance() { return g_instance; }

std::wstring CorvaneModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call repeats: 260, 520, 1040 characters. A smaller result is the length without the
        // terminator. Failure gives an empty path.
        DWORD n = GetModuleFileNameW(g_instance, &path[0], DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        SetInstanceHandle(instance);
        DisableThreadLibraryCalls(instance);
    }
    // the shell loads and frees its extensions as it needs them
    if (reason == DLL_PROCESS_DETACH) ReleaseModuleRuntime(reserved);
    return TRUE;
}

STDAPI DllCanUnloadNow() { return ComModule::LockCount() == 0 && !IsModulePinned() ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An unknown class leaves the caller's pointer null, and so does a known class asked for an
    // interface other than IUnknown or IClassFactory.
    for (const auto& entry : kObjectMap)
        if (*entry.clsid == clsid) return entry.factory->QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}
