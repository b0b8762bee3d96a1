// What the FTP client reports per file while it sends: progress, completion and failure.
#pragma once
#include <cstdint>
#include <string>

// Called on the thread that sends (a large file's blocks on the data connection's own sending
// thread; OnTransferEnded on the one that cleans up). The
// sink must outlive the control connection it is given to, or be taken back with a null one.
// UpdateProgress comes after every block and once more with percent 100, bytes 0 and speed 0
// when the server confirmed the file; MarkFileFailed when it did not. OnTransferEnded once,
// when the control connection is stopped.
class ISendProgressSink {
public:
    virtual void UpdateProgress(const std::wstring& fileName, uint32_t percent, uint64_t bytes,
                                uint64_t speedKBps) = 0;
    virtual void MarkFileFailed(const std::wstring& fileName) = 0;
    virtual void OnTransferEnded() {}

protected:
    ~ISendProgressSink() = default;
};
