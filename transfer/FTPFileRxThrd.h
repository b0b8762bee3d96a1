#pragma once
// The receive progress wizard's own UI thread, its sheet and the page-shown event.
#include "CritSec.h"
#include "Handle.h"
#include "PropertySheet.h"
#include "UiThread.h"

#include <atomic>
#include <memory>

class CRecvFromProgPage;

class CFileRecvSheet : public PropertySheet {
public:
    explicit CFileRecvSheet(std::wstring caption) : PropertySheet(Kind::Wizard, std::move(caption)) {}
};

class CFTPFileRxThrd : public UiThread {
public:
    CFTPFileRxThrd();
    ~CFTPFileRxThrd() override;

    // Builds the sheet and the page; the receive process fills the page and then adds it.
    void SetupRecvSheet(HWND owner);
    // A page made elsewhere takes the place of the one SetupRecvSheet would make.
    void SetPage(std::unique_ptr<CRecvFromProgPage> page) { m_page = std::move(page); }
    CRecvFromProgPage* Page() const { return m_page.get(); }
    CFileRecvSheet* Sheet() const { return m_sheet.get(); }
    void AddPage();
    HANDLE PageShownEvent() const { return m_pageShown.Get(); }
    // No sender stored a file: the thread deletes sheet and page without showing them.
    void SetCancelled() { m_cancelled = true; }
    // Any thread: presses Cancel on the wizard while its page is shown; nothing once the
    // thread has let sheet and page go.
    void PressCancel();

protected:
    bool InitInstance() override;

private:
    UniqueHandle m_pageShown;
    // Held while another thread looks at the page, and while this thread lets it go.
    CCritSec m_pageLock;
    std::unique_ptr<CFileRecvSheet> m_sheet;
    std::unique_ptr<CRecvFromProgPage> m_page;
    std::atomic<bool> m_cancelled{false};
};
