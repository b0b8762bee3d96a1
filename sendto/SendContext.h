// What one send shares between the wizard thread, the connect wait thread and the pages.
#pragma once
#include "NamedPipeClntIntf.h"
#include "SendClient.h"

#include <functional>
#include <memory>

struct SendContext {
    CSendToCmdLineInfo& Details;  // peer details and files of this send
    HANDLE SendFailedEvent;       // set when no connection to the peer was made
    ISendClient& Client;
    // A tray interface for one step of the send.
    std::function<std::unique_ptr<CNamedPipeClntIntf>()> MakePipeIntf;
};
