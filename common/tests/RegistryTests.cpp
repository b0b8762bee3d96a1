/*
 * Checks the settings classes and the registry key holder against real keys under
 * HKEY_LOCAL_MACHINE. Fixture helpers plant raw values, a new settings object reads them, and its
 * fields show which values were taken and which kept their defaults. The writing tests go the
 * other way and look for the keys and values left behind. Tests share key paths, so leftovers of
 * an earlier scenario would falsify a later one; RemoveSettingsKeys separates scenarios within a
 * test where they would clash.
 */
#include "RegistryFixture.h"
#include "RegistryPaths.h"
#include "WifiCfg.h"

#include <gtest/gtest.h>

namespace {

const std::wstring kWfd = kWfdSettingsKey;
const std::wstring kLocal = kWfd + L"\\LocalSettings";
const std::wstring kDebug = kWfd + L"\\DebugSettings";
const std::wstring kPolicy = std::wstring(kWfdPolicyParent) + L"\\WFDP2P";

// A settings class over a scratch parent for the generic base-class behaviour.
class ScratchCfg : public CWifiCfg {
public:
    // The name picks the subkey below Scratch. An empty name makes Write allocate a numbered one,
    // which several tests below depend on.
    ScratchCfg(const wchar_t* name) : CWifiCfg(name, WFD_SETTINGS_KEY L"\\Scratch") {}
    LONG WriteValues(CWifiRegKey& key) override { return key.SetDWORDValue(Value, L"Value"); }
    LONG ReadValues(CWifiRegKey& key) override { return key.QueryDWORDValue(Value, L"Value"); }
    // Nonzero, so a value that was really read, such as 42, can be told from this default.
    DWORD Value = 7;
};

} // namespace

class Registry : public RegistryTest {};

TEST_F(Registry, MissingKeysReadAsDefaults)
{
    CWifiLocalSettingsCfg local;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, local.Read());
    EXPECT_EQ(5u, local.ListenTime);
    EXPECT_EQ(0u, local.NetworkOwnerIntent);

    CWifiDebugSettingsCfg debug;
    // The result is not compared here; only the fields that stay at 0 matter.
    debug.Read();
    EXPECT_EQ(0u, debug.HalcyxTraceFlag);
    EXPECT_EQ(0u, debug.CorvixTraceFlag);
}

TEST_F(Registry, LocalSettingsStopAtFirstMissingValue)
{
    // Only the second value is stored. ListenTime is read first and is missing, so reading ends
    // there: the stored 1 never reaches NetworkOwnerIntent, yet Read still reports success.
    SetDword(kLocal, L"NetworkOwnerIntent", 1);
    CWifiLocalSettingsCfg local;
    EXPECT_EQ(ERROR_SUCCESS, local.Read());
    EXPECT_EQ(5u, local.ListenTime);
    EXPECT_EQ(0u, local.NetworkOwnerIntent);
}

TEST_F(Registry, CorvixFlagReadOnlyWithHalcyxFlag)
{
    SetDword(kDebug, L"CorvixTraceFlag", 1);
    CWifiDebugSettingsCfg debug;
    debug.Read();
    EXPECT_EQ(0u, debug.CorvixTraceFlag);

    // The presence of HalcyxTraceFlag opens the way to CorvixTraceFlag, not its content: with 0
    // stored here the other flag now reads as 1.
    SetDword(kDebug, L"HalcyxTraceFlag", 0);
    CWifiDebugSettingsCfg again;
    again.Read();
    EXPECT_EQ(1u, again.CorvixTraceFlag);
}

TEST_F(Registry, WriteOneAndWriteAllRoundTrip)
{
    CWifiLocalSettingsCfg local;
    local.ListenTime = 9;
    local.NetworkOwnerIntent = 1;
    // Index 0 stores ListenTime alone. NetworkOwnerIntent must stay absent until index 1 is
    // written.
    ASSERT_EQ(ERROR_SUCCESS, local.WriteOne(0));
    EXPECT_TRUE(ValueExists(kLocal, L"ListenTime"));
    EXPECT_FALSE(ValueExists(kLocal, L"NetworkOwnerIntent"));
    ASSERT_EQ(ERROR_SUCCESS, local.WriteOne(1));

    CWifiLocalSettingsCfg read;
    ASSERT_EQ(ERROR_SUCCESS, read.Read());
    EXPECT_EQ(9u, read.ListenTime);
    EXPECT_EQ(1u, read.NetworkOwnerIntent);

    CWifiDebugSettingsCfg debug;
    debug.HalcyxTraceFlag = 0xFFFFFFFF;
    debug.CorvixTraceFlag = 3;
    // With two flags at indexes 0 and 1, index 2 stores both in one call, as the read below
    // confirms.
    ASSERT_EQ(ERROR_SUCCESS, debug.WriteOne(2));
    CWifiDebugSettingsCfg debugRead;
    debugRead.Read();
    EXPECT_EQ(0xFFFFFFFFu, debugRead.HalcyxTraceFlag);
    EXPECT_EQ(3u, debugRead.CorvixTraceFlag);
}

TEST_F(Registry, ValuesOfWrongTypeOrSizeReadAsDefaults)
{
    const unsigned long long big = 77;
    // Eight bytes do not fit a DWORD, so the field keeps 5 and does not become 77.
    SetRaw(kLocal, L"ListenTime", REG_QWORD, &big, sizeof(big));
    CWifiLocalSettingsCfg local;
    local.Read();
    EXPECT_EQ(5u, local.ListenTime);

    RemoveSettingsKeys();
    // One digit and its NUL take 4 bytes, the size of a DWORD. Size alone could not reject this
    // value; its type has to.
    const wchar_t text[] = L"1";
    SetRaw(kLocal, L"ListenTime", REG_SZ, text, sizeof(text));
    CWifiLocalSettingsCfg fromText;
    fromText.Read();
    EXPECT_EQ(5u, fromText.ListenTime);

    RemoveSettingsKeys();
    // A short binary value is taken, not replaced by the default: bytes 3, 0 fill the low half in
    // little-endian order and the upper half is zero, giving 3.
    const BYTE two[2] = {3, 0};
    SetRaw(kLocal, L"ListenTime", REG_BINARY, two, sizeof(two));
    CWifiLocalSettingsCfg shortValue;
    shortValue.Read();
    EXPECT_EQ(3u, shortValue.ListenTime);
}

TEST_F(Registry, PolicyTable)
{
    struct Case {
        int enabled;  // -1: absent
        int fileSend; // -1: absent
        DWORD expectEnabled, expectFileSend;
    };
    // FileSendReceive counts only when P2PAppEnabled is present and nonzero. So {0, 1} gives 0 and
    // 0, {-1, 0} ignores the stored 0 and gives 1 and 1, and {5, 1} keeps the 5 as it is, without
    // reducing it to 1.
    const Case cases[] = {
        {-1, -1, 1, 1}, {0, 1, 0, 0}, {1, -1, 1, 1}, {1, 0, 1, 0}, {-1, 0, 1, 1}, {5, 1, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << "/" << c.fileSend);
        // Without this an "absent" case would still see the value stored by the case before it.
        RemoveSettingsKeys();
        if (c.enabled >= 0) SetDword(kPolicy, L"P2PAppEnabled", c.enabled);
        if (c.fileSend >= 0) SetDword(kPolicy, L"FileSendReceive", c.fileSend);
        CWifiPolicyCfg policy;
        policy.Read();
        EXPECT_EQ(c.expectEnabled, policy.P2PAppEnabled);
        EXPECT_EQ(c.expectFileSend, policy.FileSendReceive);
    }
}

TEST_F(Registry, AllocNumberedSubkey)
{
    const std::wstring parent = kWfd + L"\\Numbered";
    std::wstring name;
    CWifiCfg::AllocNumberedSubkey(name, parent, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(L"0001", name);

    // The call above created 0001, so the parent is emptied before the next layout is planted.
    RemoveSettingsKeys();
    SetDword(parent + L"\\0001", L"x", 1);
    SetDword(parent + L"\\0003", L"x", 1);
    // A name that is not empty is taken as given, so it has to be cleared before each request for
    // a number.
    name.clear();
    CWifiCfg::AllocNumberedSubkey(name, parent, HKEY_LOCAL_MACHINE);
    // The new number is one above the highest in use. The gap at 0002 is not filled.
    EXPECT_EQ(L"0004", name);
    EXPECT_TRUE(KeyExists(parent + L"\\0004"));
    EXPECT_FALSE(KeyExists(parent + L"\\0002"));

    // "0032" follows "0031"; once it exists too no number is left.
    SetDword(parent + L"\\0031", L"x", 1);
    name.clear();
    CWifiCfg::AllocNumberedSubkey(name, parent, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(L"0032", name);
    name.clear();
    CWifiCfg::AllocNumberedSubkey(name, parent, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(L"", name);

    // A given name bypasses numbering, so it works even with all numbers used up, and its key is
    // created too.
    name = L"Given";
    CWifiCfg::AllocNumberedSubkey(name, parent, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(L"Given", name);
    EXPECT_TRUE(KeyExists(parent + L"\\Given"));
}

TEST_F(Registry, WriteWithNoNumberLeftNeverLandsInParent)
{
    const std::wstring parent = kWfd + L"\\Scratch";
    SetDword(parent + L"\\0031", L"x", 1);
    SetDword(parent + L"\\0032", L"x", 1);
    // No number can be found, so the name stays empty. An empty subkey path means the parent
    // itself in the registry, and Write must fail before it stores Value there.
    ScratchCfg cfg(L"");
    EXPECT_NE(ERROR_SUCCESS, cfg.Write());
    EXPECT_FALSE(ValueExists(parent, L"Value"));

    ScratchCfg named(L"Mine");
    // WriteSubkey neither falls back to the object's own name nor allocates a number when its
    // argument is empty.
    EXPECT_NE(ERROR_SUCCESS, named.WriteSubkey(L""));
    EXPECT_FALSE(ValueExists(parent, L"Value"));
    EXPECT_EQ(ERROR_SUCCESS, named.WriteSubkey(L"Other"));
    EXPECT_TRUE(ValueExists(parent + L"\\Other", L"Value"));
}

TEST_F(Registry, WriteWithEmptyNameAllocatesNumber)
{
    ScratchCfg cfg(L"");
    cfg.Value = 42;
    ASSERT_EQ(ERROR_SUCCESS, cfg.Write());
    // The allocated number is kept in the object, so the caller can find the key again.
    EXPECT_EQ(L"0001", cfg.Name());
    ScratchCfg back(L"0001");
    ASSERT_EQ(ERROR_SUCCESS, back.Read());
    EXPECT_EQ(42u, back.Value);
}

TEST_F(Registry, DeleteSubKeysKeepAndRemove)
{
    const std::wstring parent = kWfd + L"\\PersistentNetwork";
    SetDword(parent, L"Keep", 1);
    // A key two levels down: RegDeleteKey refuses a key that has subkeys, so the deletion has to
    // descend first.
    SetDword(parent + L"\\1\\aa:bb:cc:dd:ee:ff", L"GroupOwner", 1);
    SetDword(parent + L"\\2", L"x", 1);

    CWifiRegKey wfd;
    ASSERT_EQ(ERROR_SUCCESS, wfd.Open(HKEY_LOCAL_MACHINE, kWfd.c_str()));
    EXPECT_TRUE(wfd.HasSubKeys(L"PersistentNetwork"));
    // With true the key and its own values survive and only what lies below is removed; with
    // false, further down, the key goes as well, and a repeated call then fails.
    EXPECT_EQ(ERROR_SUCCESS, wfd.DeleteSubKeys(L"PersistentNetwork", true));
    EXPECT_TRUE(KeyExists(parent));
    EXPECT_TRUE(ValueExists(parent, L"Keep"));
    EXPECT_FALSE(KeyExists(parent + L"\\1"));
    EXPECT_FALSE(KeyExists(parent + L"\\2"));
    EXPECT_FALSE(wfd.HasSubKeys(L"PersistentNetwork"));

    SetDword(parent + L"\\3", L"x", 1);
    EXPECT_EQ(ERROR_SUCCESS, wfd.DeleteSubKeys(L"PersistentNetwork", false));
    EXPECT_FALSE(KeyExists(parent));
    EXPECT_NE(ERROR_SUCCESS, wfd.DeleteSubKeys(L"PersistentNetwork", false));
}

TEST_F(Registry, KeyHolderOperations)
{
    CWifiRegKey key;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, kWfd.c_str(), nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &disposition));
    // Holds only if the key did not exist when the test began.
    EXPECT_EQ((DWORD)REG_CREATED_NEW_KEY, disposition);
    // The value comes first and its name second, also in SetKeyValue and QueryValue.
    EXPECT_EQ(ERROR_SUCCESS, key.SetStringValue(L"text", L"S"));
    EXPECT_EQ(ERROR_SUCCESS, key.SetKeyValue(L"Sub", L"inner", L"T"));
    wchar_t buf[16] = {};
    DWORD size = sizeof(buf);
    CWifiRegKey sub;
    ASSERT_EQ(ERROR_SUCCESS, sub.Open(key, L"Sub", KEY_READ));
    EXPECT_EQ(ERROR_SUCCESS, sub.QueryValue(buf, L"T", &size));
    EXPECT_STREQ(L"inner", buf);
    // Sizes are in bytes and include the NUL: six characters of 2 bytes make 12.
    EXPECT_EQ(sizeof(L"inner"), size);
    sub.Close();
    EXPECT_EQ(ERROR_SUCCESS, key.DeleteValue(L"S"));
    EXPECT_EQ(ERROR_SUCCESS, key.DeleteSubKey(L"Sub"));
    EXPECT_FALSE(KeyExists(kWfd + L"\\Sub"));
    // An empty name would address the open key itself, so it is refused and the key stays.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, key.DeleteSubKey(L""));
    EXPECT_TRUE(KeyExists(kWfd));

    // Detach gives the handle away and leaves the holder empty. Close on an empty holder succeeds
    // without touching raw, which is still open for Attach.
    HKEY raw = key.Detach();
    EXPECT_EQ(nullptr, key.Handle());
    EXPECT_EQ(ERROR_SUCCESS, key.Close());
    key.Attach(raw);
    EXPECT_EQ(raw, key.Handle());
}

TEST_F(Registry, CfgDeleteSubKeyRemovesOnlyLeaf)
{
    SetDword(kWfd + L"\\Devices\\00:11:22:33:44:55", L"Channel", 1);
    CWifiLocalSettingsCfg cfg;
    // The parent path is passed in full from the root and does not depend on the key that cfg
    // itself stands for.
    EXPECT_EQ(ERROR_SUCCESS, cfg.DeleteSubKey((kWfd + L"\\Devices").c_str(), L"00:11:22:33:44:55"));
    EXPECT_FALSE(KeyExists(kWfd + L"\\Devices\\00:11:22:33:44:55"));
    EXPECT_TRUE(KeyExists(kWfd + L"\\Devices"));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, cfg.DeleteSubKey((kWfd + L"\\Devices").c_str(), L""));
    EXPECT_TRUE(KeyExists(kWfd + L"\\Devices"));
}
