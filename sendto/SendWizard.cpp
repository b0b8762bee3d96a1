// Placeholder for the send wizard thread, which the wizard's own code replaces.
#include "SendWizard.h"

#include "MistrelApp.h"
#include "Trace.h"

bool StartSendWizard(CMistrelApp& app)
{
    TraceError(L"SENDTO: the send wizard is not built yet; %d files not sent\n", (int)app.SendToCmdLine.SendFiles.size());
    return false;
}
