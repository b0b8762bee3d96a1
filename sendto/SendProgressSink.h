// What the FTP client reports per file while it sends: progress, completion and failure.
#pragma once
#include <cstdint>
#include <string>

// Called on the client's send thread. UpdateProgress comes after every block and once more with
// percent 100, bytes 0 and speed 0 when the file arrived; MarkFileFailed when it did not.
// OnTransferEnded when the control connection has ended (after the last file or on a failure).
class ISendProgressSink {
public:
    virtual void UpdateProgress(const std::wstring& fileName, uint32_t percent, uint64_t bytes,
                                uint64_t speedKBps) = 0;
    virtual void MarkFileFailed(const std::wstring& fileName) = 0;
    virtual void OnTransferEnded() {}

protected:
    ~ISendProgressSink() = default;
};
