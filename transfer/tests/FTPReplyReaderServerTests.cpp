// The dialect's client text against a standard FTP server (pyftpdlib on loopback, started by
// ftpclients/withrefserver.sh): its replies read through real sockets in small pieces.
#include <SocketHandle.h>
#include <WinsockSession.h>

#include "FTPReplyReader.h"
#include "FTPStrUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

namespace {

// Runs one FTP session against a live server to check how commands are built and replies parsed.
// SetUp takes the port and root folder from the environment and opens the control connection, or
// skips the test when either is missing. Command sends a line and takes one reply through Next,
// which feeds the reader from the socket. Replies must be taken in step with the commands, since
// an untaken one would be read as the answer to the next command.
class RefServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* port = getenv("FTP_REF_PORT");
        const char* root = getenv("FTP_REF_ROOT");
        if (!port || !root) GTEST_SKIP() << "needs the reference server (run through withrefserver.sh)";
        m_port = (WORD)atoi(port);
        m_root = root;
        // Winsock has to be started before the first socket is created.
        ASSERT_TRUE(m_winsock.Started());
        m_control = Connect(m_port);
        ASSERT_TRUE(m_control);
    }
    static UniqueSocket Connect(WORD port)
    {
        UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A silent server makes recv fail after 20 seconds instead of hanging the test.
        DWORD limit = 20000;
        setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, (const char*)&limit, sizeof limit);
        // A failed connect returns an empty socket, which the callers test for.
        if (connect(s.Get(), (sockaddr*)&to, sizeof to) != 0) s.Reset();
        return s;
    }
    // The next reply, read in pieces of seven bytes so that lines arrive cut.
    FTPReplyText Next()
    {
        FTPReplyText reply;
        // Asks the reader before the socket: the last piece may already have completed a reply,
        // and a recv then could block for data that is not coming.
        while (!m_reader.TakeReply(reply)) {
            char piece[7];
            int n = recv(m_control.Get(), piece, sizeof piece, 0);
            if (n <= 0) {
                ADD_FAILURE() << "control connection ended or timed out";
                return reply;
            }
            // The piece has no terminating zero, so its length goes with it.
            m_reader.Feed(std::string_view(piece, (size_t)n));
        }
        return reply;
    }
    int Command(const wchar_t* word, const std::wstring& argument = L"")
    {
        std::string bytes;
        EXPECT_TRUE(CFTPStrUtils::BuildCommand(word, argument, bytes));
        send(m_control.Get(), bytes.data(), (int)bytes.size(), 0);
        return Next().code;
    }

    // Declared before m_control and so destroyed after it: the socket is closed while Winsock is
    // still up.
    WinsockSession m_winsock;
    WORD m_port = 0;
    std::string m_root;
    UniqueSocket m_control;
    CFTPReplyReader m_reader;
};

TEST_F(RefServer, LoginMultiLineRepliesPassiveAndStore)
{
    // The greeting comes unasked and must be taken before USER, or every later code would be
    // compared one reply too late.
    EXPECT_EQ(220, Next().code);
    EXPECT_EQ(331, Command(L"USER", L"anonymous"));
    EXPECT_EQ(230, Command(L"PASS", L"guestuser@"));
    for (const wchar_t* word : {L"FEAT", L"HELP"}) {
        std::string bytes;
        CFTPStrUtils::BuildCommand(word, L"", bytes);
        send(m_control.Get(), bytes.data(), (int)bytes.size(), 0);
        FTPReplyText reply = Next();
        EXPECT_EQ(word == std::wstring(L"FEAT") ? 211 : 214, reply.code);
        EXPECT_GT(reply.lines.size(), 2u) << "a multi-line reply, read to its closing line";
        EXPECT_FALSE(m_reader.HasPartial());
    }
    EXPECT_EQ(200, Command(L"NOOP")); // the line after a multi-line reply is its own

    std::string bytes;
    CFTPStrUtils::BuildCommand(L"PASV", L"", bytes);
    send(m_control.Get(), bytes.data(), (int)bytes.size(), 0);
    FTPReplyText pasv = Next();
    ASSERT_EQ(227, pasv.code);
    BYTE address[4];
    WORD port = 0;
    ASSERT_TRUE(CFTPReplyReader::ParsePassive(pasv.lines[0], address, port));
    EXPECT_EQ(127, address[0]);
    // In passive mode the client opens the data connection, here before STOR is sent.
    UniqueSocket data = Connect(port);
    ASSERT_TRUE(data);

    const std::string content = "a file\r\nof two lines\r\n";
    // The argument is 22, the byte count with both line ends. 202 says the command is superfluous
    // here, which is no failure.
    EXPECT_EQ(202, Command(L"ALLO", std::to_wstring(content.size())));
    const std::wstring name = L"Gr\u00fc\u00dfe.txt";
    int preliminary = Command(L"STOR", name);
    // 125 means the data connection is already open, 150 that it is about to be opened; a server
    // may send either.
    EXPECT_TRUE(preliminary == 125 || preliminary == 150) << preliminary;
    send(data.Get(), content.data(), (int)content.size(), 0);
    // Closing the data connection marks the end of the file; the server sends 226 only after that.
    data.Reset();
    EXPECT_EQ(226, Next().code);

    std::wstring root;
    CFTPStrUtils::FromUtf8(m_root, root);
    std::string got;
    // Binary mode keeps each CR LF as two bytes, which the comparison with content needs.
    FILE* stored = _wfopen((root + L"\\" + name).c_str(), L"rb");
    ASSERT_TRUE(stored) << "no file under the UTF-8 name";
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, stored)) > 0;) got.append(buffer, n);
    fclose(stored);
    EXPECT_EQ(content, got) << "stored under its UTF-8 name, byte for byte";
}

} // namespace
