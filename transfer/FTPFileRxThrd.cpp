// The receive progress wizard's thread: the sheet run modally with COM for the shell's file operations.
#include "FTPFileRxThrd.h"

#include "LinkCtrl.h"
#include "RecvFromProgPage.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <objbase.h>

CFTPFileRxThrd::CFTPFileRxThrd() : m_pageShown(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CFTPFileRxThrd::~CFTPFileRxThrd()
{
    // The thread uses sheet and page: it ends before they go.
    Stop(INFINITE);
}

void CFTPFileRxThrd::SetupRecvSheet(HWND owner)
{
    std::wstring title;
    {
        TobrinthWrapper texts;
        title = LoadStr(IDS_FILE_TRANSFER_CAPTION);
    }
    m_sheet = std::make_unique<CFileRecvSheet>(title);
    if (!m_page) m_page = std::make_unique<CRecvFromProgPage>(owner);
    m_page->SetPageShownEvent(m_pageShown.Get());
}

void CFTPFileRxThrd::AddPage()
{
    if (m_sheet && m_page) m_sheet->AddPage(*m_page);
}

bool CFTPFileRxThrd::InitInstance()
{
    if (!m_cancelled && m_sheet && m_page) {
        HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        LinkCtrl::RegisterClass(); // list views and the progress bar
        m_sheet->DoModal();
        if (SUCCEEDED(com)) ::CoUninitialize();
    }
    std::unique_ptr<CFileRecvSheet> sheet;
    std::unique_ptr<CRecvFromProgPage> page;
    {
        CAutoLock lock(m_pageLock);
        sheet = std::move(m_sheet);
        page = std::move(m_page);
    }
    // Deleted outside the lock: the page's detach takes the server's locks.
    sheet.reset();
    page.reset();
    return false;
}

void CFTPFileRxThrd::PressCancel()
{
    m_cancelled = true; // a wizard not shown yet is not shown at all
    CAutoLock lock(m_pageLock);
    HWND window = m_page ? m_page->Window() : nullptr;
    if (window) PropertySheet::PressButton(::GetParent(window), PSBTN_CANCEL);
}
