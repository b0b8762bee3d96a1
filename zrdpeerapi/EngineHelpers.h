/*
 * Builds the engine's answers, formats and tests hardware addresses, and maps roles and WPS
 * methods to what the link handshake needs, next to the engine's limits on timing and counts.
 */
#pragma once
// Small helpers shared by the parts of the engine.
#include "Engine.h"
#include <cstdio>

namespace zrdsim {
namespace engine {

constexpr DWORD BeaconIntervalMs = 500;
// Six beacon intervals, so a few lost beacons do not drop a peer.
constexpr DWORD RemoteExpiryMs = 3000;
constexpr DWORD MaxDelayMs = 60000;
constexpr DWORD MaxPersistentEntries = 64;
constexpr size_t MaxRemotePeers = 64;

inline Response Fail(DWORD status, DWORD reason)
{
    Response r;
    r.status = status;
    r.reason = reason;
    return r;
}

inline Response Ok(Bytes payload = {})
{
    Response r;
    r.payload = std::move(payload);
    return r;
}

inline std::wstring MacText(const BYTE m[6])
{
    wchar_t buf[24];
    _snwprintf_s(buf, 24, _TRUNCATE, L"%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

inline bool IsZeroMac(const BYTE m[6])
{
    return !(m[0] | m[1] | m[2] | m[3] | m[4] | m[5]);
}

// Role 1 gives 15, the highest intent ParseDatagram accepts, role 2 the lowest.
inline DWORD IntentOfRole(DWORD role)
{
    return role == 1 ? 15 : role == 2 ? 0 : 7;
}

inline bool IsPinMethod(DWORD method)
{
    return method == LUMBRA_WPS_DISPLAY || method == LUMBRA_WPS_KEYPAD;
}

} // namespace engine
} // namespace zrdsim
