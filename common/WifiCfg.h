#pragma once
// The settings classes: one registry key each, with the local, debug and policy settings.
#include "RegistryPaths.h"
#include "WifiRegKey.h"

#include <array>
#include <string>

// Settings under HKLM; every operation opens and closes its key and nothing is cached.
// A settings value of 32 bits and where it lives in its object.
struct DwordField {
    const wchar_t* name;
    DWORD* value;
};
// Reads the fields in order and stops at the first that cannot be read.
LONG ReadDwordFields(CWifiRegKey& key, const DwordField* fields, size_t count);
// Writes field number index, or every field when index is past the last.
LONG WriteDwordFields(CWifiRegKey& key, const DwordField* fields, size_t count, DWORD index);

// One registry key root\parent\name. Subclasses add their values and set the defaults in
// their constructor, so a missing key or value reads as those defaults.
class CWifiCfg : public CWifiRegKey {
public:
    CWifiCfg(const wchar_t* name, const wchar_t* parent);
    virtual ~CWifiCfg() = default;

    virtual LONG ReadValues(CWifiRegKey& key);
    virtual LONG WriteValue(CWifiRegKey& key, DWORD index);
    virtual LONG WriteValues(CWifiRegKey& key);

    LONG Read();
    LONG Write();
    LONG WriteOne(DWORD index);
    LONG ReadSubkey(const wchar_t* subkey);
    LONG WriteSubkey(const wchar_t* subkey);

    static void AllocNumberedSubkey(std::wstring& name, const std::wstring& parent, HKEY root);
    LONG DeleteSubKey(const wchar_t* parent, const wchar_t* name);

    const std::wstring& Name() const { return m_name; }
    const std::wstring& Parent() const { return m_parent; }
    std::wstring Path() const;

protected:
    std::wstring m_parent;
    std::wstring m_name;
    HKEY m_root = HKEY_LOCAL_MACHINE;

private:
    LONG WriteWith(const std::wstring& path, DWORD index, bool one);
};

// Settings of 32-bit values only: read in the order Fields() lists them, stopping at the first
// that cannot be read; WriteValue writes value number index, or all when index is past the last.
template <size_t N>
class CWifiDwordSettingsCfg : public CWifiCfg {
public:
    using CWifiCfg::CWifiCfg;
    LONG ReadValues(CWifiRegKey& key) override
    {
        auto fields = Fields();
        return ReadDwordFields(key, fields.data(), N);
    }
    LONG WriteValue(CWifiRegKey& key, DWORD index) override
    {
        auto fields = Fields();
        return WriteDwordFields(key, fields.data(), N, index);
    }
    virtual std::array<DwordField, N> Fields() = 0;
};

class CWifiLocalSettingsCfg : public CWifiDwordSettingsCfg<2> {
public:
    CWifiLocalSettingsCfg();
    std::array<DwordField, 2> Fields() override;

    DWORD ListenTime = 5;
    DWORD NetworkOwnerIntent = 0;
};

class CWifiDebugSettingsCfg : public CWifiDwordSettingsCfg<2> {
public:
    CWifiDebugSettingsCfg();
    std::array<DwordField, 2> Fields() override;

    DWORD HalcyxTraceFlag = 0;
    DWORD CorvixTraceFlag = 0;
};

class CWifiPolicyCfg : public CWifiCfg {
public:
    CWifiPolicyCfg();
    LONG ReadValues(CWifiRegKey& key) override;

    DWORD P2PAppEnabled = 1;
    DWORD FileSendReceive = 1;
};

