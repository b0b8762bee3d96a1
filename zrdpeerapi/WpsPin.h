#pragma once
// WPS PIN checksum: validation and generation.
#include <windows.h>

namespace zrdsim {

// The WPS checksum digit of the first seven digits.
unsigned WpsChecksum(unsigned long sevenDigits);
// True for eight digits whose last is the checksum of the first seven.
bool IsValidWpsPin(const wchar_t* pin);

} // namespace zrdsim
