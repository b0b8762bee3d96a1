// Registration of the SysLink class.
#include "LinkCtrl.h"

bool LinkCtrl::RegisterClass()
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    return ::InitCommonControlsEx(&icc) != FALSE;
}
