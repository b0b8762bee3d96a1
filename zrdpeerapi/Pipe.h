#pragma once
// Length-prefixed frames over a byte-mode pipe, and the client side of the control pipe.
#include <Handle.h>
#include "Protocol.h"
#include <mutex>
#include <string>

namespace zrdsim {

bool WriteFrame(HANDLE pipe, const Bytes& body);
bool ReadFrame(HANDLE pipe, Bytes* body);

// Opens the pipe, waiting up to timeoutMs while every instance is busy.
UniqueHandle OpenPipe(const std::wstring& name, DWORD timeoutMs);

// One request, one answer, on a pipe opened for the call.
bool TransactOnce(const std::wstring& name, const Bytes& request, Response* response);

} // namespace zrdsim
