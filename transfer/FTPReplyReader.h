#pragma once
#include <windows.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

// Lines of a byte stream, cut at LF with a CR before it dropped. A line longer than the
// limit keeps its start; the rest of it is dropped, so no input grows the buffer unbounded.
class CFTPLineBuffer {
public:
    explicit CFTPLineBuffer(size_t maxLine = 4096) : m_maxLine(maxLine) {}
    void Feed(std::string_view bytes);
    // The next complete line, without its line end.
    bool TakeLine(std::string& line);
    // Bytes of a line whose end has not come yet.
    bool HasPartial() const { return !m_partial.empty() || m_dropping; }

private:
    size_t m_maxLine;
    std::string m_partial;
    bool m_dropping = false;
    std::deque<std::string> m_lines;
};

// One reply of the server: its code (0 for a line that is no reply) and its lines.
struct FTPReplyText {
    int code = 0;
    std::vector<std::string> lines;
    bool truncated = false; // lines past the kept amount were dropped
};

// Assembles the server's replies from what the control line delivers, in blocks cut
// anywhere. A reply "ddd-..." goes on until its closing line, the same code followed by a
// blank; every other line is a reply by itself. Nothing waits: a reply is complete exactly
// when its last line has arrived.
class CFTPReplyReader {
public:
    enum { MaxKeptBytes = 65536 };
    void Feed(std::string_view bytes);
    bool TakeReply(FTPReplyText& reply);
    // Part of a reply has arrived and the rest is awaited.
    bool HasPartial() const { return m_inMulti || m_lines.HasPartial(); }

    // The three-digit code at the start of a line, 0 when there is none.
    static int ReplyCode(std::string_view line);
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" -> address and port; false when the six
    // numbers are not there, a number is above 255 or the port is 0.
    static bool ParsePassive(std::string_view reply, BYTE address[4], WORD& port);

private:
    void AddLine(std::string line);
    void Keep(std::string line);

    CFTPLineBuffer m_lines;
    FTPReplyText m_current;
    size_t m_keptBytes = 0;
    bool m_inMulti = false;
    std::deque<FTPReplyText> m_ready;
};
