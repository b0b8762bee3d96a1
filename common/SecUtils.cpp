// Encrypted registry values: CryptoAPI encryption of the value record and its stored form.
#include "SecUtils.h"
#include "KeyContainer.h"
#include "Trace.h"

#include <cstring>
#include <string>

namespace {

// Room for the narrow name in bytes, NUL included. A name that needs more makes NarrowName fail
// instead of being cut.
const DWORD kMaxNarrowName = 260;
// Far above any value this system stores; a larger one is not ours.
const DWORD kMaxStoredValue = 64 * 1024;
// Windows' default for the salt of a 40-bit RC2 key of the Base provider. Wine makes a random
// one that the exported blob does not carry, so set it explicitly.
const BYTE kZeroSalt[11] = {};

// Length fields that follow a blob or a name may lie at odd addresses, so the bytes are copied
// rather than read through a DWORD pointer.
DWORD GetU32(const BYTE* p)
{
    DWORD v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void PutU32(BYTE* p, DWORD v) { memcpy(p, &v, sizeof(v)); }

// Passing -1 as the length makes the count include the NUL, so "PIN" gives 4 bytes. The bytes
// depend on the ANSI code page, and reading compares them exactly.
bool NarrowName(const wchar_t* name, std::string& out)
{
    char buf[kMaxNarrowName];
    int n = WideCharToMultiByte(CP_ACP, 0, name, -1, buf, (int)sizeof(buf), nullptr, nullptr);
    if (n <= 0) return false;
    out.assign(buf, n); // with its NUL
    return true;
}

DWORD KeySetFlags(bool user) { return user ? 0 : CRYPT_MACHINE_KEYSET; }

// Only the predefined handle itself selects the user's container; an opened key, such as the one
// ReadPIN passes, selects the machine's. Writing and reading both use this test, so they agree on
// the container.
bool IsUserKey(HKEY key) { return key == HKEY_CURRENT_USER; }

// Only a missing container is made anew: re-creating it for any other failure would throw
// away the key pair, and with it every value stored before.
bool AcquireForEncrypt(bool user, CSharedKeySet& prov)
{
    if (prov.Acquire()) return true;
    DWORD err = GetLastError();
    TraceError(L"EncryptKeyValue: CryptAcquireContext failed. keyset=0x%x, Error=%d (0x%x)\n", KeySetFlags(user), err,
               err);
    if (err != (DWORD)NTE_BAD_KEYSET) return false;
    DWORD made = user ? WFDInitializeUserKeyContainer() : WFDInitializeMachineKeyContainer();
    if (made != ERROR_SUCCESS && made != (DWORD)NTE_EXISTS) return false;
    if (prov.Acquire()) return true;
    err = GetLastError();
    TraceError(L"EncryptKeyValue: CryptAcquireContext 2 failed. Error=%d (0x%x)\n", err, err);
    return false;
}

bool GetExchangeKey(CSharedKeySet& prov, CCryptKey& key)
{
    if (CryptGetUserKey(prov.Handle(), AT_KEYEXCHANGE, key.Out())) return true;
    if (GetLastError() != (DWORD)NTE_NO_KEY) return false;
    if (!CryptGenKey(prov.Handle(), AT_KEYEXCHANGE, 0, key.Out())) return false;
    prov.ReleaseWhenDone();
    return true;
}

} // namespace

bool EncryptKeyValue(bool user, SecureBytes& buffer)
{
    CSharedKeySet prov(KeySetFlags(user));
    if (!AcquireForEncrypt(user, prov)) return false;
    CCryptKey exchange, session;
    if (!GetExchangeKey(prov, exchange)) return false;
    if (!CryptGenKey(prov.Handle(), CALG_RC2, CRYPT_EXPORTABLE, session.Out())) return false;
    if (!CryptSetKeyParam(session.Handle(), KP_SALT, kZeroSalt, 0)) return false;

    DWORD blobLen = 0;
    if (!CryptExportKey(session.Handle(), exchange.Handle(), SIMPLEBLOB, 0, nullptr, &blobLen)) return false;
    DWORD plainLen = (DWORD)buffer.size();
    DWORD cipherLen = plainLen;
    if (!CryptEncrypt(session.Handle(), 0, TRUE, 0, nullptr, &cipherLen, 0)) return false;
    if (cipherLen < plainLen || blobLen > kMaxStoredValue || cipherLen > kMaxStoredValue) return false;

    SecureBytes stored(12 + blobLen + cipherLen, 0);
    PutU32(&stored[0], (DWORD)stored.size());
    PutU32(&stored[4], blobLen);
    if (!CryptExportKey(session.Handle(), exchange.Handle(), SIMPLEBLOB, 0, &stored[8], &blobLen)) return false;
    PutU32(&stored[8 + blobLen], cipherLen);
    BYTE* cipher = &stored[12 + blobLen];
    if (plainLen) memcpy(cipher, buffer.data(), plainLen);
    DWORD len = plainLen;
    if (!CryptEncrypt(session.Handle(), 0, TRUE, 0, cipher, &len, cipherLen) || len != cipherLen) return false;
    buffer.swap(stored);
    return true;
}

bool CSecUtils::DecryptKeyValue(bool user, SecureBytes& buffer)
{
    const DWORD length = (DWORD)buffer.size();
    if (length < 12 || GetU32(&buffer[0]) != length) return false;
    const DWORD blobLen = GetU32(&buffer[4]);
    if (blobLen > length - 12) return false;
    const DWORD cipherLen = GetU32(&buffer[8 + blobLen]);
    if (cipherLen != length - 12 - blobLen) return false;

    CSharedKeySet prov(KeySetFlags(user));
    if (!prov.Acquire()) return false;
    CCryptKey exchange, session;
    if (!CryptGetUserKey(prov.Handle(), AT_KEYEXCHANGE, exchange.Out())) return false;
    if (!CryptImportKey(prov.Handle(), &buffer[8], blobLen, exchange.Handle(), 0, session.Out())) return false;

    SecureBytes plain(buffer.begin() + 12 + blobLen, buffer.end());
    DWORD len = cipherLen;
    if (!CryptDecrypt(session.Handle(), 0, TRUE, 0, plain.data(), &len) || len > cipherLen) return false;
    plain.resize(len);
    buffer.swap(plain);
    return true;
}

LONG CSecUtils::WriteEncryptedValue(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                                    DWORD length)
{
    std::string narrow;
    if (!name || !NarrowName(name, narrow)) return ERROR_INVALID_PARAMETER;
    // The limit also keeps the record size below from overflowing a DWORD.
    if (length > kMaxStoredValue || (length && !data)) return ERROR_INVALID_PARAMETER;
    const DWORD n = (DWORD)narrow.size();
    SecureBytes record;
    try {
        // For an 8-character PIN under the name "PIN", n is 4 and length 16, which makes a record
        // of 32 bytes.
        record.assign(12 + n + length, 0);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    PutU32(&record[0], type);
    PutU32(&record[4], n);
    memcpy(&record[8], narrow.data(), n);
    PutU32(&record[8 + n], length);
    if (length) memcpy(&record[12 + n], data, length);

    if (!EncryptKeyValue(IsUserKey(key), record)) return ERROR_ENCRYPTION_FAILED;
    // The registry type is REG_BINARY whatever the caller passed; the caller's type travels inside
    // the encrypted record.
    return RegSetValueExW(key, name, 0, REG_BINARY, record.data(), (DWORD)record.size());
}

LONG CSecUtils::ReadEncryptedValue(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* buffer,
                                   DWORD* size)
{
    std::string narrow;
    if (!name || !size || !buffer || !NarrowName(name, narrow)) return ERROR_INVALID_PARAMETER;

    DWORD storedType = 0, storedSize = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &storedType, nullptr, &storedSize);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    if (storedType != REG_BINARY || storedSize > kMaxStoredValue) {
        TraceError(L"ReadEncryptedValue: %s is not an encrypted value\n", name);
        return ERROR_DECRYPTION_FAILED;
    }

    SecureBytes value(storedSize, 0);
    rc = RegQueryValueExW(key, name, nullptr, &storedType, value.data(), &storedSize);
    // The value can change between the two queries. One that grew no longer fits and is refused;
    // one that shrank is cut to its new size below.
    if (rc == ERROR_MORE_DATA) return ERROR_DECRYPTION_FAILED;
    if (rc != ERROR_SUCCESS) return rc;
    value.resize(storedSize);
    if (storedType != REG_BINARY || !DecryptKeyValue(IsUserKey(key), value)) {
        TraceError(L"ReadEncryptedValue: %s could not be decrypted\n", name);
        return ERROR_DECRYPTION_FAILED;
    }

    // Every length is checked against what was decrypted before it is used.
    const DWORD len = (DWORD)value.size();
    const DWORD n = (DWORD)narrow.size();
    // The order of the tests matters, as each makes the next read or subtraction valid. With len
    // 32 and n 4, 24 bytes follow the first two fields, 20 remain after the name, and D must be 32
    // - 12 - 4 = 16.
    bool valid = len >= 8 && GetU32(&value[4]) == n && n <= len - 8 && len - 8 - n >= 4 &&
                 memcmp(&value[8], narrow.data(), n) == 0 && GetU32(&value[8 + n]) == len - 12 - n;
    if (!valid) {
        TraceError(L"ReadEncryptedValue: %s does not hold a valid record\n", name);
        return ERROR_DECRYPTION_FAILED;
    }
    const DWORD dataLen = len - 12 - n;
    // The outputs stay untouched here, *size included, so the caller does not learn the size it
    // needs.
    if (dataLen > *size) return ERROR_MORE_DATA;
    if (type) *type = GetU32(&value[0]);
    if (dataLen) memcpy(buffer, &value[12 + n], dataLen);
    *size = dataLen;
    return ERROR_SUCCESS;
}
