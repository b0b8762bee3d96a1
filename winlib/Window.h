#pragma once
// A window object that owns its HWND and dispatches messages to typed handlers.
#include <windows.h>
#include <commctrl.h>

class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Registers a plain window class whose procedure is the dispatch thunk.
    static bool RegisterWindowClass(const wchar_t* className, UINT classStyle = 0);
    bool Create(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle = 0,
                HWND parent = nullptr, HMENU menu = nullptr, RECT rect = RECT{});
    bool Destroy();

    // For windows made elsewhere (controls of a dialog): no dispatch, no destruction.
    void Attach(HWND hwnd) { m_hwnd = hwnd; }
    HWND Detach();

    HWND GetHwnd() const { return m_hwnd; }
    operator HWND() const { return m_hwnd; }

    // Where templates, icons and cursors load from: the program's module, also before an
    // application object has set it.
    static HINSTANCE ProgramModule();

    // The id of a registered message, looked up once per name.
    static UINT TaskbarCreatedMessage();

protected:
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Unhandled messages go here; dialogs report them as unhandled.
    virtual LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // Typed handlers: false (or the default) lets the default processing run.
    virtual bool OnCommand(WORD id, WORD code, HWND ctl) { return false; }
    virtual LRESULT OnNotify(int id, NMHDR* hdr);
    virtual void OnTimer(UINT_PTR id) {}
    virtual bool OnClose() { return false; }
    virtual void OnDestroy() {}
    virtual bool OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) { return false; }
    // After the last message: the HWND is already forgotten; self-deleting windows delete here.
    virtual void OnFinalMessage() {}

    // Called by the thunks of every kind of window.
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    void Bind(HWND hwnd);

    HWND m_hwnd = nullptr;

private:
    static LRESULT CALLBACK WindowThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool m_created = false;
};
