// Mistrel's sheets, made of its own templates: every control of every page inside the area
// the sheet gives the page.
#include "MistrelRes.h"
#include "PageFit.h"
#include "ResourceHandle.h"

#include <gtest/gtest.h>

TEST(SendPagesFit, EveryControlInsideItsPage)
{
    SetInstanceHandle(GetModuleHandleW(nullptr)); // the templates are in this program
    const struct {
        const char* sheet;
        std::vector<UINT> templates;
    } sheets[] = {
        {"send wizard", {IDD_CONN_WAIT, IDD_SEND_PROGRESS, IDD_SEND_RESULT}},
        {"device chooser", {IDD_CHOOSER}},
    };
    for (const auto& s : sheets) {
        SCOPED_TRACE(s.sheet);
        EXPECT_EQ(std::vector<std::string>{}, ControlsPastTheirPages(PropertySheet::Kind::Wizard, s.templates));
    }
}
