// Where the send wizard plugs into Mistrel's start-up.
#pragma once

class CMistrelApp;

// Starts the send wizard thread suspended, builds its wizard, resets WizardDoneEvent and
// resumes it; false when no thread could be made (the main thread then waits for nothing).
bool StartSendWizard(CMistrelApp& app);
