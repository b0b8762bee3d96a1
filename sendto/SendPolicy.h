// The administrator's policy on sending files.
#pragma once

// False when the policy key turns the program or file sending off; a key or value that
// cannot be read allows it.
bool FileSendingAllowed();
