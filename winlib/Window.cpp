// Dispatch of window messages to the typed handlers of a window object.
#include "Window.h"

#include "ResourceHandle.h"

Window::~Window()
{
    // Bind sets m_created and Attach does not, so a control that was merely attached is left alive
    // here.
    if (m_created && m_hwnd) {
        // The object is going: no more virtual calls into it.
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hwnd);
    }
}

bool Window::RegisterWindowClass(const wchar_t* className, UINT classStyle)
{
    WNDCLASSEXW wc{sizeof(wc)};
    wc.style = classStyle;
    wc.lpfnWndProc = WindowThunk;
    wc.hInstance = ProgramModule();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    // A name registered earlier counts as success, so callers may register repeatedly; the first
    // registration's style stays in force.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool Window::Create(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle,
                    HWND parent, HMENU menu, RECT rect)
{
        // The rect is given by its edges: {0, 0, 400, 300} makes a 400 by 300 window, and the
        // default empty one a window of zero size. Passing this as the last argument lets
        // WindowThunk bind the object during the call, so handlers that run while the window is
        // being created already see m_hwnd.
        HWND hwnd = ::CreateWindowExW(exStyle, className, title, style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, menu,
                                  ProgramModule(), this);
    return hwnd != nullptr;
}

bool Window::Destroy()
{
    return m_hwnd && ::DestroyWindow(m_hwnd);
}

HWND Window::Detach()
{
    HWND hwnd = m_hwnd;
    m_hwnd = nullptr;
    // With the flag cleared, the destructor no longer destroys the window.
    m_created = false;
    return hwnd;
}

HINSTANCE Window::ProgramModule()
{
    return GetInstanceHandle() ? GetInstanceHandle() : ::GetModuleHandleW(nullptr);
}

UINT Window::TaskbarCreatedMessage()
{
    static const UINT id = ::RegisterWindowMessageW(L"TaskbarCreated");
    return id;
}

void Window::Bind(HWND hwnd)
{
    m_hwnd = hwnd;
    m_created = true;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK Window::WindowThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The object arrives in lpCreateParams and is taken as a Window without a check, so windows of
    // these classes must be made through Create.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        static_cast<Window*>(cs->lpCreateParams)->Bind(hwnd);
    }
    auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, have no object yet, and
    // neither do those sent after the destructor cleared the pointer.
    if (!self) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->Dispatch(msg, wParam, lParam);
}

LRESULT Window::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The result is held in a local because the object may be deleted by the time it is returned.
    LRESULT result = OnMessage(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        m_hwnd = nullptr;
        m_created = false;
        // This stays the last use of the object, since an override may delete it; no member may be
        // touched after it.
        OnFinalMessage();
    }
    return result;
}

LRESULT Window::OnNotify(int id, NMHDR* hdr)
{
    return DefaultProc(WM_NOTIFY, id, reinterpret_cast<LPARAM>(hdr));
}

LRESULT Window::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

LRESULT Window::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return 0;
        break;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        return OnNotify(static_cast<int>(hdr->idFrom), hdr);
    }
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_CLOSE:
        // True from OnClose keeps the window open; false passes WM_CLOSE on, and DefWindowProcW
        // answers it by destroying the window.
        if (OnClose()) return 0;
        break;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        // RegisterWindowMessageW hands out ids from 0xC000 to 0xFFFF, so TaskbarCreatedMessage
        // arrives through this branch.
        if (msg >= 0xC000 && msg <= 0xFFFF) {
            LRESULT result = 0;
            if (OnRegisteredMessage(msg, wParam, lParam, result)) return result;
        }
        break;
    }
    return DefaultProc(msg, wParam, lParam);
}
