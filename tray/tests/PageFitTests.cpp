// The tray's wizards, made of their own templates: every control of every page inside the
// area the sheet gives the page.
#include "PageFit.h"
#include "ResourceHandle.h"
#include "WizardIds.h"

#include <gtest/gtest.h>

TEST(WizardPagesFit, EveryControlInsideItsPage)
{
    SetInstanceHandle(GetModuleHandleW(nullptr)); // the templates are in this program
    const struct {
        const char* wizard;
        std::vector<UINT> templates;
    } wizards[] = {
        {"add device", {IDD_WIFI_DEV_DISP_PAGE, IDD_WIFI_ADD_SUCC_PAGE, IDD_WIFI_ADD_FAIL_PAGE}},
        {"PIN mode", {IDD_PIN_DISPLAY_PAGE, IDD_PIN_SUCC_PAGE, IDD_PIN_FAIL_PAGE}},
    };
    for (const auto& w : wizards) {
        SCOPED_TRACE(w.wizard);
        EXPECT_EQ(std::vector<std::string>{}, ControlsPastTheirPages(PropertySheet::Kind::Wizard, w.templates));
    }
}
