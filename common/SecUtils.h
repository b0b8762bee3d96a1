#pragma once
// Encrypted registry values (PINs, pairwise master keys, passphrases): their format, write and read.
#include "SecureBuffer.h"

#include <windows.h>

// Registry values that must never be stored as text (PINs, pairwise master keys,
// passphrases). A value is the record {type, name, data} encrypted with a fresh RC2
// session key, stored with that key exported under the container's key-exchange key:
//   u32 total (12 + B + C) | u32 B | B bytes SIMPLEBLOB | u32 C | C bytes cipher text
// The record is
//   u32 type | u32 N | N bytes narrow name with NUL | u32 D | D bytes data
// and the name inside must match the value's name, so a value copied elsewhere is refused.
class CSecUtils {
public:
    CSecUtils() = default;
    virtual ~CSecUtils() = default;

    // reserved is ignored, as by the registry's own calls.
    // 0; ERROR_OUTOFMEMORY; ERROR_ENCRYPTION_FAILED; else the registry's error.
    LONG WriteEncryptedValue(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                             DWORD length);
    // 0 also when the value does not exist (then nothing is written to the outputs);
    // ERROR_MORE_DATA when the data does not fit *size; ERROR_DECRYPTION_FAILED for a value
    // that is not a valid encrypted value of this name.
    LONG ReadEncryptedValue(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* buffer,
                            DWORD* size);
    // Replaces the stored form in buffer by the record it holds.
    bool DecryptKeyValue(bool user, SecureBytes& buffer);
};

// Replaces the record in buffer by its stored form.
bool EncryptKeyValue(bool user, SecureBytes& buffer);
