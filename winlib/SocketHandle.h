#pragma once
// The owning handle for a socket. Include before <windows.h>, as Winsock asks.
#include <winsock2.h>

#include "Handle.h"

struct SocketTraits {
    using Type = SOCKET;
    static Type None() { return INVALID_SOCKET; }
    static bool IsValid(Type s) { return s != INVALID_SOCKET; }
    static void Close(Type s) { ::closesocket(s); }
};

using UniqueSocket = Handle<SocketTraits>;
