/*
 * Turns the bytes of a control line into whole server replies in two stages. CFTPLineBuffer cuts
 * them into lines, and CFTPReplyReader groups the lines by their code into replies that wait in
 * order until they are taken. Both keep their state between Feed calls, so a block may end
 * anywhere, even between CR and LF. ParsePassive stands apart and needs only the text of one
 * reply.
 */
#include "FTPReplyReader.h"

void CFTPLineBuffer::Feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        size_t lf = bytes.find('\n');
        std::string_view piece = bytes.substr(0, lf);
        if (!m_dropping) {
            // Does not wrap below zero, as m_partial never grows past m_maxLine.
            size_t room = m_maxLine - m_partial.size();
            m_partial.append(piece.substr(0, room));
            if (piece.size() > room) m_dropping = true;
        }
        if (lf == std::string_view::npos) return;
        // In a line that was cut, a CR at the end is content and stays.
        if (!m_partial.empty() && m_partial.back() == '\r' && !m_dropping) m_partial.pop_back();
        m_lines.push_back(std::move(m_partial));
        m_partial.clear();
        m_dropping = false;
        bytes.remove_prefix(lf + 1);
    }
}

bool CFTPLineBuffer::TakeLine(std::string& line)
{
    if (m_lines.empty()) return false;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    return true;
}

int CFTPReplyReader::ReplyCode(std::string_view line)
{
    if (line.size() < 3 || line[0] < '1' || line[0] > '5') return 0;
    for (int i = 1; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return 0;
    // A longer number is no code: "2260" gives 0.
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

void CFTPReplyReader::Feed(std::string_view bytes)
{
    m_lines.Feed(bytes);
    std::string line;
    while (m_lines.TakeLine(line)) AddLine(std::move(line));
}

bool CFTPReplyReader::TakeReply(FTPReplyText& reply)
{
    if (m_ready.empty()) return false;
    reply = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

void CFTPReplyReader::Keep(std::string line)
{
    // A line that does not fit is skipped whole; a shorter one after it may still be kept.
    if (m_keptBytes + line.size() > MaxKeptBytes) {
        m_current.truncated = true;
        return;
    }
    m_keptBytes += line.size();
    m_current.lines.push_back(std::move(line));
}

void CFTPReplyReader::AddLine(std::string line)
{
    if (m_inMulti) {
        // The closing line: the opening code and a blank (or nothing after the code).
        bool closing = ReplyCode(line) == m_current.code && (line.size() == 3 || line[3] == ' ');
        // The closing test has to come before this, since the move takes the line's text away.
        Keep(std::move(line));
        if (!closing) return;
        m_inMulti = false;
    } else {
        m_current = FTPReplyText();
        m_keptBytes = 0;
        m_current.code = ReplyCode(line);
        m_inMulti = m_current.code != 0 && line.size() > 3 && line[3] == '-';
        Keep(std::move(line));
        if (m_inMulti) return;
    }
    m_ready.push_back(std::move(m_current));
    m_current = FTPReplyText();
}

bool CFTPReplyReader::ParsePassive(std::string_view reply, BYTE address[4], WORD& port)
{
    size_t start = reply.find('(');
    // Without a bracket the numbers start after the first full stop, as in "227 Passive Mode.
    // 10,0,0,1,4,0".
    if (start == std::string_view::npos) start = reply.find('.');
    if (start == std::string_view::npos) return false;
    std::string_view rest = reply.substr(start + 1);
    unsigned fields[6] = {};
    for (int i = 0; i < 6; ++i) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        size_t digits = 0;
        unsigned value = 0;
        while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9')
            value = value * 10 + (unsigned)(rest[digits++] - '0');
        // At most four digits are read, so value cannot pass 9999 and wrap; a missing number is
        // refused here too.
        if (digits == 0 || value > 255) return false;
        fields[i] = value;
        rest.remove_prefix(digits);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (i < 5) {
            if (rest.empty() || rest.front() != ',') return false;
            rest.remove_prefix(1);
        }
    }
    WORD found = (WORD)(fields[4] * 256 + fields[5]);
    if (found == 0) return false;
    // Written only after every check, so a refused reply leaves the caller's address and port as
    // they were.
    for (int i = 0; i < 4; ++i) address[i] = (BYTE)fields[i];
    port = found;
    return true;
}
