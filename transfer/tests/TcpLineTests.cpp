// TCP lines on real loopback connections: order, peer close, clean-up, reads in parts and
// back-pressure.
#include "CmnTCPSocket.h"
#include "LineTestSupport.h"
#include "PeerTx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs CCmnTCPSocket on one end of a connected loopback pair while the test plays the peer with
// plain send and recv on the other end. SetUp gives each test a fresh pair through NewLine. A test
// then either calls StartRecvThread, so that received bytes pass through a queue to ReadMsg, or
// StartCallerReads, so that ReadNow takes them on the test's own thread; a line accepts one of the
// two. ReadPeer and ReadLine join what arrives into one string, because TCP keeps the order of
// bytes but not the bounds of messages.
class TcpLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(winsock.Started());
        NewLine();
    }

    void NewLine()
    {
        // The old line goes before its pair is replaced, so a test can call this again for a
        // further connection.
        line.reset();
        pair = TcpPair();
        ASSERT_TRUE(MakeTcpPair(pair));
        // Release ends the pair's ownership. Without it both the pair and the line would close the
        // same handle.
        SOCKET s = pair.ours.Release();
        line = std::make_unique<CCmnTCPSocket>(&s);
        EXPECT_EQ(INVALID_SOCKET, s) << "the line takes the socket over";
    }

    // Loops because recv may return fewer bytes than asked for. A close or an error ends it early,
    // so a missing byte shows as a short string. The result can also be longer than count, since
    // recv takes up to 4096 bytes at a time.
    std::string ReadPeer(size_t count)
    {
        std::string got;
        char buffer[4096];
        while (got.size() < count) {
            int n = recv(pair.peer.Get(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, n);
        }
        return got;
    }

    // Every byte the line queued, read in messages of at most capacity bytes.
    std::string ReadLine(DWORD capacity, DWORD timeoutMs = 5000)
    {
        std::string got;
        std::vector<char> buffer(capacity);
        DWORD length = 0;
        // The first false return ends the loop. With a time-out of 0 this drains what is already
        // queued, so callers pass 0 once the stop event is set and nothing more can arrive.
        while (line->ReadMsg(buffer.data(), capacity, &length, &timeoutMs)) {
            EXPECT_LE(length, capacity);
            got.append(buffer.data(), length);
        }
        return got;
    }

    // Members are destroyed in reverse order: the line, then the pair, then Winsock. The sockets
    // therefore close while Winsock is still started.
    WinsockSession winsock;
    TcpPair pair;
    std::unique_ptr<CCmnTCPSocket> line;
};

TEST(TcpLineWithoutSocket, RefusesToQueueAndReadsNothing)
{
    WinsockSession winsock;
    CCmnTCPSocket line(nullptr);
    const BYTE bytes[] = {1, 2, 3};
    DWORD count = 3;
    EXPECT_FALSE(line.QueueSendBytes(bytes, &count));
    EXPECT_EQ(0u, line.SendQueueCount());
    char buffer[8] = {'x'};
    // The length starts at 99 and the buffer at 'x', so the zeros checked below can come only from
    // ReadMsg clearing both on failure.
    DWORD length = 99, timeout = 0;
    EXPECT_FALSE(line.ReadMsg(buffer, sizeof buffer, &length, &timeout));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(0, buffer[0]);
    CPeerTxClient client(nullptr);
    EXPECT_FALSE(client.Setupsocks());
    EXPECT_EQ(nullptr, client.m_stopEvent);
    EXPECT_EQ(nullptr, client.m_receivedEvent);
}

// Nothing is sent until StartRecvThread, which is the one start call here and so has to get the
// sending going too. Until then the three messages stay countable in the queue.
TEST_F(TcpLine, MessagesQueuedBeforeTheThreadsRunGoOutInQueueOrder)
{
    const char* parts[] = {"one ", "two ", "three"};
    for (const char* part : parts) {
        DWORD count = (DWORD)strlen(part);
        ASSERT_TRUE(line->QueueSendBytes((const BYTE*)part, &count));
    }
    EXPECT_EQ(3u, line->SendQueueCount());
    ASSERT_TRUE(line->StartRecvThread());
    // 13 is 4 + 4 + 5, the lengths without terminators.
    EXPECT_EQ("one two three", ReadPeer(13)) << "no terminator goes on the wire";
    // The peer can hold the bytes before the queue count drops, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(WaitUntil([&] { return line->SendQueueCount() == 0; }));
}

// A send now goes out from the caller's thread when nothing waits in the queue (no line
// thread runs here at first), and behind the queued messages when some wait.
TEST_F(TcpLine, SendNowGoesOutAtOnceOrBehindWhatIsQueued)
{
    auto now = [&](const char* text) {
        DWORD count = (DWORD)strlen(text);
        return line->SendBytesNow((const BYTE*)text, &count);
    };
    ASSERT_TRUE(now("first "));
    // No thread has been started, so these bytes must have left inside SendBytesNow.
    EXPECT_EQ("first ", ReadPeer(6));
    DWORD count = 4;
    ASSERT_TRUE(line->QueueSendBytes((const BYTE*)"two ", &count));
    // If this overtook the queue, the peer would read "three" before "two ". It has to join the
    // queue instead, which the count of 2 shows.
    ASSERT_TRUE(now("three"));
    EXPECT_EQ(2u, line->SendQueueCount());
    ASSERT_TRUE(line->StartRecvThread());
    EXPECT_EQ("two three", ReadPeer(9));
    EXPECT_TRUE(WaitUntil([&] { return line->SendQueueCount() == 0; }));
    line->Cleanup();
    EXPECT_FALSE(now("late"));
}

TEST_F(TcpLine, PeerCloseSetsPeerClosedAndStopAndWhatCameBeforeIsStillRead)
{
    ASSERT_TRUE(line->StartRecvThread());
    const char data[] = "first block, second block";
    ASSERT_EQ((int)strlen(data), send(pair.peer.Get(), data, (int)strlen(data), 0));
    // Closing after the send puts the end of the stream behind the data, so the line has received
    // all 25 bytes when it sees the close.
    pair.peer.Reset();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(line->StopEvent(), 10000));
    EXPECT_TRUE(IsSet(line->PeerClosedEvent()));
    EXPECT_FALSE(IsSet(line->LineErrorEvent()));
    EXPECT_EQ(0u, line->GetConnected());
    EXPECT_EQ(data, ReadLine(1024, 0)) << "the received data is read after the stop";
    DWORD count = 1;
    EXPECT_FALSE(line->QueueSendBytes((const BYTE*)"x", &count)) << "an ended line takes nothing more";
}

TEST_F(TcpLine, LongMessageIsHandedOverInPartsWithoutLoss)
{
    ASSERT_TRUE(line->StartRecvThread());
    std::string data(3000, '\0');
    // The alphabet repeats every 26 bytes, which does not divide 512. A lost or doubled part would
    // shift the letters and fail the comparison. Held as one message, the 3000 bytes come out as
    // five parts of 512 and one of 440.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)('a' + i % 26);
    ASSERT_EQ((int)data.size(), send(pair.peer.Get(), data.data(), (int)data.size(), 0));
    pair.peer.Reset();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(line->StopEvent(), 10000));
    EXPECT_EQ(data, ReadLine(512, 0));
}

TEST_F(TcpLine, CleanupTwiceRunsOnceAndThePeerSeesTheEnd)
{
    ASSERT_TRUE(line->StartRecvThread());
    line->Cleanup();
    line->Cleanup();
    EXPECT_TRUE(IsSet(line->StopEvent()));
    EXPECT_FALSE(line->HasSocket());
    char c;
    // A result of 0 is an orderly end; a reset connection would give -1.
    EXPECT_EQ(0, recv(pair.peer.Get(), &c, 1, 0));
    // The destructor has to cope with a line that was already cleaned up.
    line.reset();
}

TEST_F(TcpLine, FloodIsHeldBackWhileTheQueueIsFullAndArrivesWhole)
{
    ASSERT_TRUE(line->StartRecvThread());
    // The total must exceed what the full queue and the socket buffers hold together, or the
    // sender would finish and the check that it is pushed back would fail.
    const size_t total = 24 * 1024 * 1024;
    std::atomic<size_t> sent{0};
    std::thread sender([&] {
        std::vector<char> block(65536);
        while (sent < total) {
            // The pattern follows the stream offset, not the block. After a partial send the block
            // is refilled from sent, so the byte at offset k is k % 251 however the sends were
            // split.
            for (size_t i = 0; i < block.size(); ++i) block[i] = (char)((sent + i) % 251);
            int n = send(pair.peer.Get(), block.data(), (int)block.size(), 0);
            if (n <= 0) break;
            sent += (size_t)n;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return line->ReceiveQueueCount() >= CCmnSocket::QueueLimit; }));
    size_t most = 0;
    // Samples for at least 100 ms with nobody reading. The highest count must equal the limit:
    // lower means it was not held there, higher means it was passed.
    for (int i = 0; i < 50; ++i) {
        most = std::max(most, line->ReceiveQueueCount());
        Sleep(2);
    }
    EXPECT_EQ((size_t)CCmnSocket::QueueLimit, most) << "the queue stops growing at its limit";
    EXPECT_LT(sent.load(), total) << "the sender is pushed back";

    size_t got = 0;
    bool intact = true;
    std::vector<char> buffer(CCmnSocket::BufferUnits);
    DWORD length = 0, timeout = 10000;
    while (got < total && line->ReadMsg(buffer.data(), (DWORD)buffer.size(), &length, &timeout)) {
        // The intact test in the loop condition stops at the first mismatch, so a later matching
        // byte cannot overwrite the result.
        for (DWORD i = 0; i < length && intact; ++i) intact = buffer[i] == (char)((got + i) % 251);
        got += length;
    }
    // The join has to follow the reading: the sender is blocked in send until the reads make room.
    sender.join();
    EXPECT_EQ(total, got);
    EXPECT_TRUE(intact);
}

TEST_F(TcpLine, LineWaitsWhileThePeerReadsNothingAndThenSendsEverything)
{
    ASSERT_TRUE(line->StartRecvThread());
    std::vector<BYTE> block(CCmnSocket::BufferUnits);
    const int blocks = 600; // far more than the socket buffers hold
    for (int i = 0; i < blocks; ++i) {
        for (size_t j = 0; j < block.size(); ++j) block[j] = (BYTE)((i * block.size() + j) % 253);
        DWORD count = (DWORD)block.size();
        ASSERT_TRUE(line->QueueSendBytes(block.data(), &count));
    }
    // Stuck for many writability looks in a row: the queue stops moving.
    size_t last = 0;
    // Counts looks in a row with an unchanged queue size. Sizes 590, 588, 588 give 0, 0, 1; any
    // movement starts again at 0, and 200 counts as stuck.
    int still = 0;
    ASSERT_TRUE(WaitUntil([&] {
        size_t now = line->SendQueueCount();
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 200;
    }, 60000));
    // An empty queue would stand still as well, so this makes sure that messages are really
    // waiting.
    EXPECT_GT(last, 0u);
    EXPECT_FALSE(IsSet(line->StopEvent()));

    size_t total = (size_t)blocks * block.size(), got = 0;
    bool intact = true;
    std::vector<BYTE> buffer(65536);
    while (got < total) {
        int n = recv(pair.peer.Get(), (char*)buffer.data(), (int)buffer.size(), 0);
        if (n <= 0) break;
        for (int i = 0; i < n && intact; ++i) intact = buffer[i] == (BYTE)((got + i) % 253);
        got += (size_t)n;
    }
    EXPECT_EQ(total, got) << "the send thread did not give up while it waited";
    EXPECT_TRUE(intact);
}

// A line read by its user: no receive thread, bytes taken on the caller's thread as they come.
TEST_F(TcpLine, CallerReadsTakeWhatCameAndNoReceiveThreadRuns)
{
    ASSERT_TRUE(line->StartCallerReads());
    EXPECT_FALSE(line->StartRecvThread()) << "one reader only";
    char buffer[64];
    DWORD got = 99;
    EXPECT_FALSE(line->ReadNow((BYTE*)buffer, sizeof buffer, &got, 0)) << "nothing came yet";
    EXPECT_EQ(0u, got);
    EXPECT_FALSE(IsSet(line->StopEvent())) << "a time-out leaves the line running";
    std::string read;
    for (const char* part : {"220 one", " two\r\n"}) {
        ASSERT_EQ((int)strlen(part), send(pair.peer.Get(), part, (int)strlen(part), 0));
        // Total expected after this part: 7 bytes, then 13. A part may arrive in pieces, so the
        // loop reads until the total is reached.
        size_t want = read.size() + strlen(part);
        while (read.size() < want && line->ReadNow((BYTE*)buffer, sizeof buffer, &got, 10000)) read.append(buffer, got);
    }
    EXPECT_EQ("220 one two\r\n", read);
    DWORD count = 5;
    ASSERT_TRUE(line->SendBytesNow((const BYTE*)"NOOP\n", &count)) << "sends work as on any line";
    EXPECT_EQ("NOOP\n", ReadPeer(5));
}

// The bytes and the end arriving together: the bytes are read, then the end is seen at once,
// not after the read's time-out.
TEST_F(TcpLine, CallerReadsSeeTheEndBehindTheLastBytes)
{
    struct EndCase {
        const char* name;
        bool reset;
    } cases[] = {{"orderly close", false}, {"reset", true}};
    for (const EndCase& end : cases) {
        SCOPED_TRACE(end.name);
        // An ended line cannot be used again, so each case gets its own connection.
        NewLine();
        ASSERT_TRUE(line->StartCallerReads());
        ASSERT_EQ(7, send(pair.peer.Get(), "221 par", 7, 0));
        if (end.reset) {
            // Linger switched on with a time of zero makes closing the socket send a reset instead
            // of an orderly end.
            linger hard = {1, 0};
            setsockopt(pair.peer.Get(), SOL_SOCKET, SO_LINGER, (const char*)&hard, sizeof hard);
        }
        pair.peer.Reset();
        std::string read;
        char buffer[64];
        DWORD got = 0;
        // A reset may drop what was still unread: only the end itself is certain.
        while (line->ReadNow((BYTE*)buffer, sizeof buffer, &got, 60000)) read.append(buffer, got);
        if (!end.reset) {
            EXPECT_EQ("221 par", read);
        }
        EXPECT_TRUE(IsSet(line->StopEvent()));
        // How a reset shows (an error, or an end after the error was told once) is the
        // system's; an orderly close is never an error.
        EXPECT_TRUE(IsSet(line->PeerClosedEvent()) || IsSet(line->LineErrorEvent()));
        if (!end.reset) {
            EXPECT_FALSE(IsSet(line->LineErrorEvent()));
        }
        EXPECT_FALSE(line->ReadNow((BYTE*)buffer, sizeof buffer, &got, 60000)) << "an ended line reads nothing";
    }
}

TEST_F(TcpLine, CallerReadEndsOnTheStopFromAnotherThread)
{
    ASSERT_TRUE(line->StartCallerReads());
    // The stop may come before or during the read, and both must end it. The peer stays open and
    // silent and the read has no time limit, so nothing else could.
    std::thread stopper([&] { SetEvent(line->StopEvent()); });
    char buffer[16];
    DWORD got = 0;
    EXPECT_FALSE(line->ReadNow((BYTE*)buffer, sizeof buffer, &got, INFINITE));
    stopper.join();
    EXPECT_EQ(0u, got);
    char c;
    // No Cleanup has run yet, so the stop alone must have ended the connection for the peer.
    EXPECT_EQ(0, recv(pair.peer.Get(), &c, 1, 0)) << "the stopped line was shut down";
}

// The reverse of the check in the caller-read test: once the receive thread owns reading, both the
// switch to caller reads and a direct read are refused.
TEST_F(TcpLine, ReadNowIsRefusedOnALineWithAReceiveThread)
{
    ASSERT_TRUE(line->StartRecvThread());
    EXPECT_FALSE(line->StartCallerReads());
    char buffer[16];
    DWORD got = 0;
    EXPECT_FALSE(line->ReadNow((BYTE*)buffer, sizeof buffer, &got, 0));
}

} // namespace
