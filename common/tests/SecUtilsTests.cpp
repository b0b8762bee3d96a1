// Encrypted registry values through the real CryptoAPI key container.
#include "DebugCapture.h"
#include "TracesOn.h"
#include "KeyContainer.h"
#include "StoreTest.h"
#include "Trace.h"

#include <cstring>

namespace {

// Eight characters, so 16 bytes without a NUL. The literal sizes 8, 16 and 20 used below are
// chosen around this.
const std::wstring kPin = L"12345670";
const std::wstring kPmk = L"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::wstring kPassphrase = L"Vq7-secret-phrase";
const std::wstring kPeerKey = kGroupsKey + L"\\1\\02:11:22:33:44:55";
const std::wstring kScratchKey = kWfdKey + L"\\Scratch";

DWORD U32(const std::vector<BYTE>& v, size_t at)
{
    // Copying avoids an unaligned read, as the offset behind the key blob can be any number. The
    // caller must make sure that 4 bytes exist at that offset.
    DWORD x = 0;
    memcpy(&x, &v[at], 4);
    return x;
}

bool ContainsBytes(const std::vector<BYTE>& hay, const void* needle, size_t n)
{
    // Guards against a needle longer than the data. An empty needle would match at once, which is
    // why the caller skips empty texts.
    if (hay.size() < n) return false;
    for (size_t i = 0; i + n <= hay.size(); ++i)
        if (memcmp(&hay[i], needle, n) == 0) return true;
    return false;
}

// Stores an encrypted value whose plaintext record is given as it stands, to show what
// reading does with records that the writer would never make.
void StoreRecord(const std::wstring& path, const wchar_t* name, const SecureBytes& record)
{
    // EncryptKeyValue replaces the bytes in place, so it works on a copy. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    SecureBytes stored = record;
    ASSERT_TRUE(EncryptKeyValue(false, stored));
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, REG_BINARY, stored.data(),
                                             (DWORD)stored.size()));
}

SecureBytes Record(DWORD type, DWORD n, const std::string& name, DWORD d, const std::string& data)
{
    // Layout: type, name length, name, data length, data. The two lengths are written as passed
    // and not derived from the strings, so they can lie. With "PIN" and its NUL plus 16 data bytes
    // the record has 32 bytes, the data length at 12 and the data at 16.
    SecureBytes r(12 + name.size() + data.size());
    memcpy(&r[0], &type, 4);
    memcpy(&r[4], &n, 4);
    memcpy(&r[8], name.data(), name.size());
    memcpy(&r[8 + name.size()], &d, 4);
    memcpy(&r[12 + name.size()], data.data(), data.size());
    return r;
}

// Reads value name of LocalSettings into a marked buffer; false in untouched when any
// output (buffer, size, type) was changed.
LONG ReadMarked(const wchar_t* name, bool& untouched)
{
    CWifiRegKey key;
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, kLocalKey.c_str(), KEY_READ);
    if (rc != ERROR_SUCCESS) return rc;
    // Larger than the 16 bytes of the PIN, so a refusal cannot come from lack of room.
    BYTE buf[32];
    memset(buf, 0xCC, sizeof(buf));
    // 0x77 is no registry type, so any type written by the reader shows.
    DWORD size = sizeof(buf), type = 0x77;
    CSecUtils sec;
    rc = sec.ReadEncryptedValue(key, name, nullptr, &type, buf, &size);
    untouched = size == sizeof(buf) && type == 0x77;
    for (BYTE x : buf) untouched = untouched && x == 0xCC;
    return rc;
}

// Runs one disabled test of this executable in a new process; its exit code.
DWORD RunChild(const wchar_t* test)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The quotes keep a path with spaces together as one argument.
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may modify its command line, so it gets the writable string buffer and not a
    // literal. 0xFFFF means that no process was started.
    if (!CreateProcessW(exe, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFF;
    DWORD code = 0xFFFE;
    // The exit code is final only after the process has ended. If the wait runs out, 0xFFFE
    // remains, which a caller expecting 0 takes as failure.
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

} // namespace

// Adds to the base fixture the one value that lies outside the machine settings keys, directly on
// HKEY_CURRENT_USER.
class SecretStore : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Removed before the test as well as after it, since a run that broke off may have left
        // it. A missing value only makes the call fail, and that is ignored.
        RegDeleteValueW(HKEY_CURRENT_USER, L"WfdStoreTestPIN");
    }
    void TearDown() override
    {
        RegDeleteValueW(HKEY_CURRENT_USER, L"WfdStoreTestPIN");
        StoreTest::TearDown();
    }
};

TEST_F(SecretStore, RoundTripInStoredLayout)
{
    struct Case {
        std::wstring path;
        const wchar_t* name;
        std::wstring text;
    };
    const Case cases[] = {
        {kLocalKey, L"PIN", kPin},
        {kDevicesKeyPath + L"\\02:11:22:33:44:55", L"PIN", L"00000000"},
        {kPeerKey, L"PMK", kPmk},
        {kPeerKey, L"Passphrase", kPassphrase},
        {kPeerKey, L"Passphrase2", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        ASSERT_EQ(ERROR_SUCCESS, WriteSecret(c.path, c.name, c.text));
        EXPECT_EQ(c.text, ReadSecret(c.path, c.name));

        DWORD type = 0;
        std::vector<BYTE> v = RawValue(c.path, c.name, &type);
        // The two leading lengths and the cipher length take 12 bytes; without them the offsets
        // read below would lie outside the vector.
        ASSERT_GE(v.size(), 12u);
        EXPECT_EQ((DWORD)REG_BINARY, type);
        EXPECT_EQ(v.size(), U32(v, 0));
        // The stored value is: total size, key blob size b, the blob at 8, the cipher size at 8 +
        // b, the cipher text at 12 + b. The next check keeps b in range before it is used as an
        // offset.
        const DWORD b = U32(v, 4);
        ASSERT_LE(b + 12, v.size());
        EXPECT_EQ(SIMPLEBLOB, v[8]);
        const DWORD cipher = U32(v, 8 + b);
        EXPECT_EQ(v.size(), 12 + b + cipher);
        // RC2 blocks of 8 over the record (12 + name with NUL + data), final block padded.
        const size_t record = 12 + wcslen(c.name) + 1 + c.text.size() * 2;
        // For the PIN the record is 12 + 4 + 16 = 32 bytes and the cipher text 40: a record that
        // ends on a block boundary still gets a whole block of padding.
        EXPECT_EQ((record / 8 + 1) * 8, cipher);
        if (!c.text.empty()) {
            EXPECT_FALSE(ContainsBytes(v, c.text.data(), c.text.size() * 2));
        }
    }
}

TEST_F(SecretStore, FreshSessionKeyPerValue)
{
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));
    std::vector<BYTE> first = RawValue(kLocalKey, L"PIN");
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));
    // The same text under the same name is stored as different bytes each time, so stored values
    // cannot be compared to find out whether a secret changed.
    EXPECT_NE(first, RawValue(kLocalKey, L"PIN"));
    EXPECT_EQ(kPin, ReadSecret(kLocalKey, L"PIN"));
}

// Handles of this process, each value asked in turn: Wine's handle count is always 0.
DWORD OwnHandles()
{
    DWORD count = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// A tray reads its stored devices and secrets at every link, for weeks; each look-up, read and
// write of both key sets once warmed, then 100 more, must leave the handle count where it was.
TEST_F(SecretStore, ManyReadsAndWritesKeepHandlesFlat)
{
    const wchar_t* userName = L"WfdStoreTestHandles";
    auto both = [&] {
        ASSERT_TRUE(WFDEnsureMachineKeyContainer()); // before every stored device is read or written
        ASSERT_TRUE(WFDIsUserKeyContainerExist() || WFDInitializeUserKeyContainer() == ERROR_SUCCESS);
        ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));
        ASSERT_EQ(kPin, ReadSecret(kLocalKey, L"PIN"));
        CSecUtils sec;
        ASSERT_EQ(ERROR_SUCCESS, sec.WriteEncryptedValue(HKEY_CURRENT_USER, userName, 0, REG_BINARY,
                                                         reinterpret_cast<const BYTE*>(kPin.data()), 16));
        wchar_t pin[8] = {};
        DWORD size = sizeof(pin), type = 0;
        ASSERT_EQ(ERROR_SUCCESS,
                  sec.ReadEncryptedValue(HKEY_CURRENT_USER, userName, nullptr, &type, (BYTE*)pin, &size));
    };
    both();
    DWORD before = OwnHandles();
    for (int i = 0; i < 100; ++i) both();
    // A few of slack for what Wine may open on its own meanwhile; the leak was 6 a round.
    EXPECT_LE(OwnHandles(), before + 8);
    RegDeleteValueW(HKEY_CURRENT_USER, userName);
}

TEST_F(SecretStore, BadValuesReadAsNoValue)
{
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));
    const std::vector<BYTE> good = RawValue(kLocalKey, L"PIN");
    const DWORD b = U32(good, 4);

    struct Case {
        const char* what;
        std::vector<BYTE> value;
        DWORD type;
    };
    // XOR with a nonzero mask is sure to change the byte, whatever the random cipher text holds
    // there.
    auto with = [&](size_t at, BYTE x) {
        auto v = good;
        v[at] ^= x;
        return v;
    };
    auto withU32 = [&](size_t at, DWORD x) {
        auto v = good;
        memcpy(&v[at], &x, 4);
        return v;
    };
    const std::vector<BYTE> truncated(good.begin(), good.end() - 1);
    // Ends in the middle of the second length field.
    const std::vector<BYTE> tiny(good.begin(), good.begin() + 6);
    const wchar_t text[] = L"12345670";
    // Each case breaks one thing in a good value. The blob length 0xFFFFFFF8 plus 12 wraps to 4 in
    // 32 bits, so a careless sum would accept it. The cipher length is cut by 8, still whole
    // blocks, so only comparing it with the total finds it. Byte 20 of the blob lies behind its 12
    // byte header, in the encrypted session key.
    const Case cases[] = {
        {"total length differs", withU32(0, (DWORD)good.size() + 8), REG_BINARY},
        {"truncated", truncated, REG_BINARY},
        {"shorter than its header", tiny, REG_BINARY},
        {"empty", {}, REG_BINARY},
        {"key blob longer than the value", withU32(4, (DWORD)good.size()), REG_BINARY},
        {"key blob length near 4G", withU32(4, 0xFFFFFFF8), REG_BINARY},
        {"cipher length differs", withU32(8 + b, U32(good, 8 + b) - 8), REG_BINARY},
        {"key blob damaged", with(8 + 20, 0x40), REG_BINARY},
        {"cipher text damaged", with(12 + b, 0x01), REG_BINARY},
        {"text value", std::vector<BYTE>((const BYTE*)text, (const BYTE*)text + sizeof(text)), REG_SZ},
        {"right bytes, wrong type", good, REG_SZ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetRaw(kLocalKey, L"PIN", c.type, c.value.data(), (DWORD)c.value.size());
        // One capture for each case, so the trace found below belongs to this value and not to an
        // earlier one.
        DebugCapture capture;
        bool untouched = false;
        // The caller sees the same error for every kind of damage and keeps its buffer, size and
        // type as they were.
        EXPECT_EQ(ERROR_DECRYPTION_FAILED, ReadMarked(L"PIN", untouched));
        EXPECT_TRUE(untouched);
        EXPECT_TRUE(capture.Contains(L"ReadEncryptedValue: PIN"));
    }
}

TEST_F(SecretStore, RecordsWithLyingLengthsAreRefused)
{
    // The PIN as UTF-16 bytes. An octal escape ends after three digits, so \0002 is a NUL followed
    // by the character 2. The explicit length of 16 is needed because the text contains NULs.
    const std::string pin("1\0002\0003\0004\0005\0006\0007\0000\0", 16);
    struct Case {
        const char* what;
        SecureBytes record;
    };
    // These records decrypt correctly, so only the checks on the plaintext can refuse them. The
    // sum 12 + 4 + 0xFFFFFFF4 wraps to 4 in 32 bits and would seem to fit. A data length of 8 fits
    // too but leaves 8 bytes over, so the lengths must fill the record exactly.
    const Case cases[] = {
        {"name length past the end", Record(3, 1000, std::string("PIN\0", 4), 16, pin)},
        {"name length near 4G", Record(3, 0xFFFFFFF0, std::string("PIN\0", 4), 16, pin)},
        {"data length past the end", Record(3, 4, std::string("PIN\0", 4), 1000, pin)},
        {"data length near 4G", Record(3, 4, std::string("PIN\0", 4), 0xFFFFFFF4, pin)},
        {"data length short", Record(3, 4, std::string("PIN\0", 4), 8, pin)},
        {"name of another value", Record(3, 4, std::string("PMK\0", 4), 16, pin)},
        {"name in other case", Record(3, 4, std::string("Pin\0", 4), 16, pin)},
        {"name without NUL", Record(3, 3, std::string("PIN", 3), 16, pin)},
        {"only a type", SecureBytes(4, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRecord(kLocalKey, L"PIN", c.record);
        // ReadSecret returns a failure as # and the error code; 6001 is ERROR_DECRYPTION_FAILED.
        EXPECT_EQ(L"#6001", ReadSecret(kLocalKey, L"PIN"));
    }
    // The same record with honest lengths reads.
    StoreRecord(kLocalKey, L"PIN", Record(3, 4, std::string("PIN\0", 4), 16, pin));
    EXPECT_EQ(kPin, ReadSecret(kLocalKey, L"PIN"));
}

TEST_F(SecretStore, EdgeCasesOfReading)
{
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));

    // Copied under another name: the name inside tells.
    std::vector<BYTE> v = RawValue(kLocalKey, L"PIN");
    SetRaw(kLocalKey, L"PMK", REG_BINARY, v.data(), (DWORD)v.size());
    EXPECT_EQ(L"#6001", ReadSecret(kLocalKey, L"PMK"));
    // The registry ignores case, the stored name does not.
    EXPECT_EQ(L"#6001", ReadSecret(kLocalKey, L"Pin"));

    // The size is in bytes. 8 is too small for the 16 byte PIN and gives ERROR_MORE_DATA, 234;
    // exactly 16 is enough, with no room for a NUL.
    EXPECT_EQ(L"#234", ReadSecret(kLocalKey, L"PIN", 8));
    EXPECT_EQ(kPin, ReadSecret(kLocalKey, L"PIN", 16));

    bool untouched = false;
    // A missing value is no error and leaves the outputs alone, so a caller has to preset them to
    // notice it.
    EXPECT_EQ(ERROR_SUCCESS, ReadMarked(L"Missing", untouched));
    EXPECT_TRUE(untouched);
    EXPECT_EQ(ERROR_SUCCESS, ReadMarked(L"PIN", untouched));
    // Also proves that the markers do reveal a write, which the untouched checks rely on.
    EXPECT_FALSE(untouched);

    CWifiRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, kLocalKey.c_str(), KEY_READ));
    BYTE buf[20];
    DWORD size = sizeof(buf), type = 0;
    CSecUtils sec;
    EXPECT_EQ(ERROR_SUCCESS, sec.ReadEncryptedValue(key, L"PIN", nullptr, &type, buf, &size));
    // The size goes in as the room available, 20, and comes back as the length of the data.
    EXPECT_EQ(16u, size);
    EXPECT_EQ((DWORD)REG_BINARY, type);
}

TEST_F(SecretStore, MissingContainerIsMadeAnewWithItsAccessList)
{
    // Not asserted, as the container may not exist yet. The deletion further down must succeed,
    // because the write has created it by then.
    WFDDeleteMachineKeyContainer();
    EXPECT_FALSE(WFDIsMachineKeyContainerExist());
    // Writing finds it missing and makes it.
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));
    EXPECT_TRUE(WFDIsMachineKeyContainerExist());
    EXPECT_EQ(kPin, ReadSecret(kLocalKey, L"PIN"));

    // A new container has a new key pair: what was stored before no longer reads.
    ASSERT_TRUE(WFDDeleteMachineKeyContainer());
    // GetLastError is read inside the lambda, before the destructor of prov can run and change it.
    EXPECT_EQ((DWORD)NTE_BAD_KEYSET, [] {
        CCryptProv prov;
        return prov.Acquire(CRYPT_MACHINE_KEYSET) ? 0u : GetLastError();
    }());
    EXPECT_EQ(ERROR_SUCCESS, WFDInitializeMachineKeyContainer());
    // Initializing insists on a new container and reports an existing one, while the Ensure call
    // accepts it.
    EXPECT_EQ((DWORD)NTE_EXISTS, WFDInitializeMachineKeyContainer());
    EXPECT_TRUE(WFDEnsureMachineKeyContainer());
    EXPECT_EQ(L"#6001", ReadSecret(kLocalKey, L"PIN"));
}

TEST_F(SecretStore, UserKeySetLifecycle)
{
    // The account may or may not have a container already, so one is made only if needed. The test
    // then deletes it, and whatever was encrypted with it is lost.
    if (!WFDIsUserKeyContainerExist()) {
        EXPECT_EQ(ERROR_SUCCESS, WFDInitializeUserKeyContainer());
    }
    EXPECT_TRUE(WFDIsUserKeyContainerExist());
    EXPECT_TRUE(WFDDeleteUserKeyContainers());
    EXPECT_FALSE(WFDIsUserKeyContainerExist());
    // A second deletion finds nothing and reports false.
    EXPECT_FALSE(WFDDeleteUserKeyContainers());
    // A value on the HKEY_CURRENT_USER key itself uses the user key set, made on demand.
    const wchar_t* name = L"WfdStoreTestPIN";
    CSecUtils sec;
    ASSERT_EQ(ERROR_SUCCESS, sec.WriteEncryptedValue(HKEY_CURRENT_USER, name, 0, REG_BINARY,
                                                     reinterpret_cast<const BYTE*>(kPin.data()), 16));
    EXPECT_TRUE(WFDIsUserKeyContainerExist());
    wchar_t pin[8] = {};
    DWORD size = sizeof(pin), type = 0;
    EXPECT_EQ(ERROR_SUCCESS, sec.ReadEncryptedValue(HKEY_CURRENT_USER, name, nullptr, &type, (BYTE*)pin, &size));
    // The 16 bytes fill all eight characters and leave no NUL, so the length has to be given.
    EXPECT_EQ(kPin, std::wstring(pin, 8));
    // The machine key set cannot read it.
    std::vector<BYTE> v(4096);
    size = (DWORD)v.size();
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, nullptr, name, RRF_RT_REG_BINARY, nullptr, v.data(),
                                          &size));
    RegDeleteValueW(HKEY_CURRENT_USER, name);
    // The value keeps its name when it is copied, so the refusal comes from the other key pair and
    // not from the name check.
    SetRaw(kLocalKey, name, REG_BINARY, v.data(), size);
    EXPECT_EQ(L"#6001", ReadSecret(kLocalKey, name));
}

TEST_F(SecretStore, KeySetAccessListNamesTheFourPrincipals)
{
    CKeySetSecurity security;
    ASSERT_TRUE(security.Build());
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(security.Descriptor(), &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    // A null DACL would grant everyone full access, so a present but null list must not pass.
    ASSERT_NE(nullptr, dacl);
    ASSERT_EQ(4u, dacl->AceCount);
    const WELL_KNOWN_SID_TYPE expected[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid,
                                            WinInteractiveSid};
    // Entries are compared by position, so the order in the list counts too. The count asserted
    // above keeps GetAce within it.
    for (DWORD i = 0; i < 4; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        EXPECT_EQ((DWORD)GENERIC_ALL, ace->Mask);
        EXPECT_TRUE(IsWellKnownSid(&ace->SidStart, expected[i])) << i;
    }
}

TEST_F(SecretStore, NoSecretInAnyTrace)
{
    TracesOn();
    DebugCapture capture;
    // With the container gone, the first write has to create it, so the traces of that path are
    // captured as well.
    WFDDeleteMachineKeyContainer();
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kPeerKey, L"PMK", kPmk));
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kPeerKey, L"Passphrase", kPassphrase));
    EXPECT_EQ(kPin, ReadSecret(kLocalKey, L"PIN"));
    // The failing reads count too: this one has too small a buffer, and the one below decrypts a
    // passphrase stored under the wrong name.
    EXPECT_EQ(L"#234", ReadSecret(kPeerKey, L"PMK", 16));
    std::vector<BYTE> v = RawValue(kPeerKey, L"Passphrase");
    SetRaw(kPeerKey, L"PMK", REG_BINARY, v.data(), (DWORD)v.size());
    EXPECT_EQ(L"#6001", ReadSecret(kPeerKey, L"PMK"));
    RemoveSettingsKeys();
    ReadProcessTraceFlag();

    // Without any captured text the search below would pass and prove nothing.
    EXPECT_FALSE(capture.All().empty());
    for (const auto& secret : {kPin, kPmk, kPassphrase}) EXPECT_EQ(std::wstring::npos, capture.All().find(secret));
}

// Values written by one process read in another: the key pair lives in the machine
// container, not in the process.
TEST_F(SecretStore, ValuesCrossProcesses)
{
    ASSERT_EQ(0u, RunChild(L"StoreChild.DISABLED_WriteValues"));
    EXPECT_EQ(kPin, ReadSecret(kLocalKey, L"PIN"));
    EXPECT_EQ(kPmk, ReadSecret(kPeerKey, L"PMK"));
    EXPECT_EQ(kPassphrase, ReadSecret(kPeerKey, L"Passphrase"));

    // The second half uses other values, so the child cannot succeed with what the first child
    // stored.
    RemoveSettingsKeys();
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", L"87654325"));
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kPeerKey, L"PMK", L"ab" + kPmk.substr(2)));
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kPeerKey, L"Passphrase", L"other phrase"));
    ASSERT_EQ(0u, RunChild(L"StoreChild.DISABLED_ReadValues"));
    // The child writes this value last, after its reads succeeded, so it shows more than exit code
    // 0: the test body really ran to its end.
    EXPECT_TRUE(ValueExists(kScratchKey, L"ChildReadAll"));
}

// The halves run by ValuesCrossProcesses in a process of their own.
TEST(StoreChild, DISABLED_WriteValues)
{
    // A plain TEST, so the fixture's set-up and clean-up do not run in the child and its values
    // remain for the parent to read. The DISABLED_ prefix keeps it out of normal runs.
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kLocalKey, L"PIN", kPin));
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kPeerKey, L"PMK", kPmk));
    ASSERT_EQ(ERROR_SUCCESS, WriteSecret(kPeerKey, L"Passphrase", kPassphrase));
}

TEST(StoreChild, DISABLED_ReadValues)
{
    // These texts must match the ones ValuesCrossProcesses writes before it starts this child. A
    // mismatch ends the test here, before the marker is stored.
    ASSERT_EQ(L"87654325", ReadSecret(kLocalKey, L"PIN"));
    ASSERT_EQ(L"ab" + kPmk.substr(2), ReadSecret(kPeerKey, L"PMK"));
    ASSERT_EQ(L"other phrase", ReadSecret(kPeerKey, L"Passphrase"));
    DWORD one = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, kScratchKey.c_str(), L"ChildReadAll", REG_DWORD,
                                             &one, sizeof(one)));
}
