// The receive wait wizard's thread: one sheet with the wait page, run modally.
#include "FTPConnWaitThrd.h"

#include "FTPConnWaitPage.h"
#include "LinkCtrl.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

bool CFTPConnWaitThrd::InitInstance()
{
    std::wstring title;
    {
        TobrinthWrapper texts;
        title = LoadStr(IDS_FILE_TRANSFER_CAPTION);
    }
    LinkCtrl::RegisterClass();
    CFTPConnWaitSheet sheet(title);
    CFTPConnWaitPage page(m_brush, m_owner, m_stopEvent);
    sheet.AddPage(page);
    sheet.DoModal();
    return false;
}
