// Mistrel's requests on the tray's send-to pipe and the choice of the receiving device.
#pragma once
#include "PipeRecords.h"
#include "SendToCmdLineInfo.h"

#include <memory>
#include <string>
#include <vector>

class CNamedPipeClient;

constexpr const wchar_t* kSendToPipeName = L"\\\\.\\pipe\\HalcyxSendToPipe";

// One receiver offered by the tray's connected-device list.
struct CRemoteDevicesExtract {
    std::wstring Name;
    std::wstring Address;
    std::wstring MacText;
    WORD FtpPort = 0;
};
using RemoteDevices = std::vector<std::unique_ptr<CRemoteDevicesExtract>>;

// The local Wi-Fi Direct address and its network mask (host byte order).
struct LocalNetwork {
    std::wstring Address;
    DWORD Mask = 0;
};

class CNamedPipeClntIntf {
public:
    // peer: the command-line object whose peer details the device choice fills in.
    explicit CNamedPipeClntIntf(CSendToCmdLineInfo& peer, const wchar_t* pipeName = kSendToPipeName);
    virtual ~CNamedPipeClntIntf();
    CNamedPipeClntIntf(const CNamedPipeClntIntf&) = delete;
    CNamedPipeClntIntf& operator=(const CNamedPipeClntIntf&) = delete;

    bool OpenPipe();
    void ClosePipe();
    bool QueryDeviceList(std::wstring& list);
    bool QueryFTPPort(const std::wstring& address, WORD& port);
    bool SendAddCmdnObtainPeerDetails(std::wstring& list);
    bool SendDisconnectDeviceCmd(const std::wstring& macText);
    bool ParseDeviceList(const std::wstring& list, RemoteDevices& devices);
    bool ExtractDeviceDetails(const std::wstring& item, std::unique_ptr<CRemoteDevicesExtract>& device);
    virtual void ChooseDevice(const RemoteDevices& devices, int& index);
    void ObtainDevices(bool mayAdd, std::wstring& list, bool& addedByUs, bool& hadDevices);

    bool AddedByUs = false;
    // When set, the chooser closes as cancelled, and every tray request ends, once this
    // event is signalled.
    HANDLE StopEvent = nullptr;
    const PIPE_CMD_DATA& CommandRecord() const { return m_commandRecord; }
    const PIPE_STATUS_DATA& StatusRecord() const { return m_statusRecord; }

protected:
    // The adapter lookup; false when there is no local Wi-Fi Direct address.
    virtual bool ObtainLocalNetwork(LocalNetwork& local);

private:
    // One request on a connection of its own; answer empty when none is expected.
    bool Request(const void* record, DWORD length, DWORD readLimitMs, std::vector<BYTE>* answer);
    bool WriteRecord(const void* record, DWORD length);
    bool ReadAnswer(DWORD readLimitMs, std::vector<BYTE>& answer);
    bool InLocalNetwork(const std::wstring& address) const;

    CSendToCmdLineInfo& m_peer;
    std::wstring m_pipeName;
    std::unique_ptr<CNamedPipeClient> PipeClient;
    PIPE_CMD_DATA m_commandRecord{};
    PIPE_STATUS_DATA m_statusRecord{};
    LocalNetwork m_local;
};

// Dotted IPv4 text of four decimal parts 0-255, nothing else; host byte order.
bool ParseIpv4(const std::wstring& text, DWORD& address);
