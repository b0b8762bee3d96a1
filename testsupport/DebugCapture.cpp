// Capture of debugger output through a vectored exception handler.
#include "DebugCapture.h"

#include <atomic>

namespace {

// Collects the text that OutputDebugString raises as exceptions, wide or narrow, as a list of wide
// strings. The system calls a static handler, which finds the capture through g_active, so one
// capture can be active at a time. Printing threads add lines and readers copy them under the same
// lock.
const DWORD kPrintNarrow = 0x40010006;
const DWORD kPrintWide = 0x4001000A;
std::atomic<DebugCapture*> g_active{nullptr};

} // namespace

DebugCapture::DebugCapture()
{
    // Set before the handler is registered, so that its first call finds the capture.
    g_active = this;
    m_handle = AddVectoredExceptionHandler(1, &DebugCapture::Handler);
}

DebugCapture::~DebugCapture()
{
    RemoveVectoredExceptionHandler(m_handle);
    g_active = nullptr;
}

LONG CALLBACK DebugCapture::Handler(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    DebugCapture* self = g_active;
    if (!self || rec->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    if (rec->ExceptionCode == kPrintWide) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(rec->ExceptionInformation[1]);
        size_t chars = rec->ExceptionInformation[0];
        // The count includes the terminating null, which is stripped below so that joined lines
        // hold no nulls.
        std::wstring s(text, chars);
        while (!s.empty() && s.back() == L'\0') s.pop_back();
        self->Add(s);
        // The exception counts as handled: the printing thread goes on and later handlers don't
        // see it.
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (rec->ExceptionCode == kPrintNarrow) {
        const char* text = reinterpret_cast<const char*>(rec->ExceptionInformation[1]);
        int bytes = (int)rec->ExceptionInformation[0];
        while (bytes > 0 && text[bytes - 1] == '\0') --bytes;
        std::wstring s(bytes, L'\0');
        // A narrow string never gives more wide characters than it has bytes, so this buffer is
        // large enough; resize trims the rest.
        int n = MultiByteToWideChar(CP_ACP, 0, text, bytes, &s[0], bytes);
        s.resize(n > 0 ? n : 0);
        self->Add(s);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void DebugCapture::Add(std::wstring text)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.push_back(std::move(text));
}

std::vector<std::wstring> DebugCapture::Lines() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines;
}

std::wstring DebugCapture::All() const
{
    std::wstring all;
    // Lines are joined without a separator, so Contains also finds text split over two prints.
    for (const auto& l : Lines()) all += l;
    return all;
}

bool DebugCapture::Contains(const std::wstring& text) const
{
    return All().find(text) != std::wstring::npos;
}

void DebugCapture::Clear()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.clear();
}
