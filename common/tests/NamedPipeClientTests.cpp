// The pipe client against a real pipe server thread of this test.
#include "DebugCapture.h"
#include "NamedPipeClient.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The process id and a counter make each name new, so runs side by side and later tests never meet
// on one pipe. In process 1234 a first call with "busy" ends in "busy-1234-1". The counter has no
// lock: call this from the test's main thread.
std::wstring UniquePipeName(const wchar_t* what)
{
    static int serial = 0;
    return std::wstring(L"\\\\.\\pipe\\PipeClientTest-") + what + L"-" +
           std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
}

// Steps by 7 modulo 256, so seed 3 gives 3, 10, 17 and neighbouring bytes differ. A shifted or cut
// copy then fails the comparison, which a constant fill would hide.
Bytes Pattern(size_t n, BYTE seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (BYTE)(seed + i * 7);
    return b;
}

// One pipe instance, served for a number of requests: read one record, write the answer.
// The instance is reused between requests, so a waiting client finds it again.
class TestPipeServer {
public:
    // The pipe exists before the constructor returns, so a client started afterwards finds the
    // name at once. The instance limit of 1 is what makes a second client meet a busy pipe.
    TestPipeServer(const std::wstring& name, Bytes answer, int requests)
        : m_answer(std::move(answer))
    {
        m_pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 100, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, m_pipe);
        // Started in the body, not in the initializer list: m_lock and m_received are declared
        // after m_thread and must be constructed before Serve touches them.
        m_thread = std::thread([this, requests] { Serve(requests); });
    }
    // Waits until Serve has handled its full number of requests, so a test must connect that many
    // times or it hangs here. The handle is closed after the join because the thread still uses
    // it.
    ~TestPipeServer()
    {
        m_thread.join();
        CloseHandle(m_pipe);
    }
    TestPipeServer(const TestPipeServer&) = delete;
    TestPipeServer& operator=(const TestPipeServer&) = delete;

    // Serve stores a record before it writes the answer. A client that has read its answer can
    // therefore rely on its record being in this copy, even while the thread still runs.
    std::vector<Bytes> Received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }

private:
    void Serve(int requests)
    {
        for (int i = 0; i < requests; ++i) {
            // A client may connect between CreateNamedPipeW and this call. ConnectNamedPipe then
            // returns FALSE with ERROR_PIPE_CONNECTED, although the connection is good.
            if (!ConnectNamedPipe(m_pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
            Bytes record(4096);
            DWORD read = 0;
            if (ReadFile(m_pipe, record.data(), (DWORD)record.size(), &read, nullptr)) {
                record.resize(read);
                std::lock_guard<std::mutex> guard(m_lock);
                m_received.push_back(record);
            }
            DWORD written = 0;
            if (!m_answer.empty()) WriteFile(m_pipe, m_answer.data(), (DWORD)m_answer.size(), &written, nullptr);
            // Disconnecting throws away bytes the client has not read, so the flush first waits
            // until they are read or the client closes. After the disconnect the same instance can
            // take the next client.
            FlushFileBuffers(m_pipe);
            DisconnectNamedPipe(m_pipe);
        }
    }

    Bytes m_answer;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<Bytes> m_received;
};

// Gives up after 2000 rounds of 10 ms, about 20 seconds. The whole line must match, its newline
// included.
bool WaitFor(const DebugCapture& capture, const std::wstring& line)
{
    for (int i = 0; i < 2000; ++i) { // a guard against a hang, not a time check
        for (const auto& l : capture.Lines())
            if (l == line) return true;
        Sleep(10);
    }
    return false;
}

} // namespace

TEST(NamedPipeClient, RecordArrivesWholeAndAnswerIsReadUpTo4096Bytes)
{
    struct Case {
        size_t answerBytes;
        size_t expectedBytes;
    };
    // The sizes cover an answer just past 2048 bytes, one exactly at the 4096 limit and one above
    // it, where 5000 bytes sent must come back as 4096.
    const Case cases[] = {{48, 48}, {46, 46}, {2050, 2050}, {4096, 4096}, {5000, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answerBytes);
        std::wstring name = UniquePipeName(L"answer");
        Bytes answer = Pattern(c.answerBytes, 3);
        Bytes record = Pattern(48, 11);
        TestPipeServer server(name, answer, 1);

        std::unique_ptr<wchar_t[]> buffer;
        DWORD length = 12345;
        {
            CNamedPipeClient client(name.c_str());
            ASSERT_TRUE(client.OpenConnection(true));
            ASSERT_TRUE(client.WriteData(record.data(), (DWORD)record.size()));
            ASSERT_TRUE(client.ReadData(buffer, length, 30000));
        }
        // The length counts bytes although the buffer holds wide characters. For 48 bytes the
        // buffer has 49 characters, or 98 bytes, and bytes 48 to 97 must be zero.
        ASSERT_EQ(c.expectedBytes, length);
        const BYTE* bytes = reinterpret_cast<const BYTE*>(buffer.get());
        EXPECT_EQ(0, memcmp(answer.data(), bytes, length));
        // length + 1 wide characters, zero after the data
        for (size_t i = length; i < (length + 1) * sizeof(wchar_t); ++i) ASSERT_EQ(0, bytes[i]) << i;

        std::vector<Bytes> received = server.Received();
        ASSERT_EQ(1u, received.size());
        EXPECT_EQ(record, received[0]);
    }
}

TEST(NamedPipeClient, BusyPipeIsWaitedFor)
{
    std::wstring name = UniquePipeName(L"busy");
    TestPipeServer server(name, Pattern(48, 1), 2);
    DebugCapture capture;

    CNamedPipeClient first(name.c_str());
    ASSERT_TRUE(first.OpenConnection(true));

    // Written by the second thread without a lock; reading them is sound only after second.join().
    bool opened = false, answered = false;
    Bytes record = Pattern(48, 99);
    std::thread second([&] {
        CNamedPipeClient client(name.c_str());
        opened = client.OpenConnection(true);
        std::unique_ptr<wchar_t[]> buffer;
        DWORD length = 0;
        answered = opened && client.WriteData(record.data(), (DWORD)record.size()) &&
                   client.ReadData(buffer, length, 30000) && length == 48;
    });
    // The result is kept and checked after the join. An ASSERT here would leave the test while the
    // thread is still joinable, and its destructor would end the process.
    bool sawBusy = WaitFor(capture, L"CNamedPipeClient::OpenConnection failed in loop:0\n");

    // Finish the first request; the instance is then free for the waiting client.
    Bytes firstRecord = Pattern(48, 5);
    std::unique_ptr<wchar_t[]> buffer;
    DWORD length = 0;
    EXPECT_TRUE(first.WriteData(firstRecord.data(), (DWORD)firstRecord.size()));
    EXPECT_TRUE(first.ReadData(buffer, length, 30000));
    first.CloseConnection();
    second.join();

    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(answered);
    std::vector<Bytes> received = server.Received();
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(record, received[1]);
}

TEST(NamedPipeClient, NoServerFailsAfterSixtyOneAttempts)
{
    for (bool pause : {true, false}) {
        SCOPED_TRACE(pause);
        DebugCapture capture;
        CNamedPipeClient client(UniquePipeName(L"none").c_str());
        EXPECT_FALSE(client.OpenConnection(pause));
        EXPECT_TRUE(capture.Contains(L"CNamedPipeClient::OpenConnection failed in loop:0\n"));
        // Attempts count from 0, so loop:60 is the sixty-first and last. The 2 in the final error
        // line is ERROR_FILE_NOT_FOUND.
        EXPECT_TRUE(capture.Contains(L"CNamedPipeClient::OpenConnection failed in loop:60\n"));
        EXPECT_FALSE(capture.Contains(L"loop:61"));
        EXPECT_TRUE(capture.Contains(L"ERROR:CNamedPipeClient::Create File Failure and exiting: 2\n"));
    }
}

TEST(NamedPipeClient, WriteAndReadNeedAnOpenPipe)
{
    DebugCapture capture;
    CNamedPipeClient client(UniquePipeName(L"closed").c_str());
    BYTE record[48] = {};
    EXPECT_FALSE(client.WriteData(record, sizeof(record)));
    EXPECT_TRUE(capture.Contains(L"CNamedPipeClient::Write Data -invalid pipe\n"));
    std::unique_ptr<wchar_t[]> buffer;
    DWORD length = 7;
    EXPECT_FALSE(client.ReadData(buffer, length, 30000));
    EXPECT_EQ(0u, length);
    EXPECT_FALSE(buffer);
}

TEST(NamedPipeClient, EmptyRecordIsNotWritten)
{
    std::wstring name = UniquePipeName(L"empty");
    TestPipeServer server(name, Bytes(), 1);
    CNamedPipeClient client(name.c_str());
    ASSERT_TRUE(client.OpenConnection(true));
    BYTE record[1] = {};
    EXPECT_FALSE(client.WriteData(record, 0));
    // Closing ends the server's pending ReadFile with an error. Its one request is then over and
    // the server's destructor can join.
    client.CloseConnection();
}

// A server that takes the request and never answers must not hold the reader past its limit.
TEST(NamedPipeClient, SilentServerEndsTheReadAtItsTimeLimit)
{
    std::wstring name = UniquePipeName(L"silent");
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   1, 4096, 4096, 100, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, pipe);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread server([&] {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        BYTE record[4096];
        DWORD read = 0;
        ReadFile(pipe, record, sizeof(record), &read, nullptr);
        WaitForSingleObject(release, 60000);  // silent until the test is over
        DisconnectNamedPipe(pipe);
    });

    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Both start at values the test rejects, so a client that never gets as far as ReadData fails
    // the checks too.
    bool readOk = true;
    DWORD length = 99;
    std::thread client([&] {
        CNamedPipeClient c(name.c_str());
        BYTE record[48] = {};
        if (c.OpenConnection(true) && c.WriteData(record, sizeof(record))) {
            std::unique_ptr<wchar_t[]> buffer;
            readOk = c.ReadData(buffer, length, 300);
        }
        SetEvent(done);
    });
    // A guard against a hang, not a time check: the read's own limit is far shorter.
    bool ended = WaitForSingleObject(done, 30000) == WAIT_OBJECT_0;
    // Must come before client.join(): if the read did hang, the released server disconnects the
    // pipe and so ends it.
    SetEvent(release);
    client.join();
    server.join();
    CloseHandle(done);
    CloseHandle(release);
    CloseHandle(pipe);
    EXPECT_TRUE(ended) << "the read waited on the silent server";
    EXPECT_FALSE(readOk);
    EXPECT_EQ(0u, length);
}
