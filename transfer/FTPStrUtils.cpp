#include "FTPStrUtils.h"

#include "FTPReceivedFiles.h"
#include "FTPReplies.h"
#include "Trace.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdarg>
#include <cwchar>

namespace {

struct CommandEntry {
    // An entry with one keyword leaves the second pointer null, which is why ParseCommand tests
    // the pointer before searching.
    const char* keys[2];
    int code;
    const wchar_t* word;
};

// Tested in this order; a word holding the keyword anywhere gets its code.
constexpr CommandEntry kCommands[] = {
    {{"USER"}, CFTPStrUtils::User, L"USER"},  {{"PASS"}, CFTPStrUtils::Pass, L"PASS"},
    {{"ACCT"}, CFTPStrUtils::Acct, L"ACCT"},  {{"CWD", "XCUP"}, CFTPStrUtils::Cwd, L"CWD"},
    {{"CDUP"}, CFTPStrUtils::Cdup, L"CDUP"},  {{"SMNT"}, CFTPStrUtils::Smnt, L"SMNT"},
    {{"QUIT", "BYE"}, CFTPStrUtils::Quit, L"QUIT"}, {{"REIN"}, CFTPStrUtils::Rein, L"REIN"},
    {{"PORT"}, CFTPStrUtils::Port, L"PORT"},  {{"PASV"}, CFTPStrUtils::Pasv, L"PASV"},
    {{"TYPE"}, CFTPStrUtils::Type, L"TYPE"},  {{"STRU"}, CFTPStrUtils::Stru, L"STRU"},
    {{"MODE"}, CFTPStrUtils::Mode, L"MODE"},  {{"APPE"}, CFTPStrUtils::Appe, L"APPE"},
    {{"ALLO"}, CFTPStrUtils::Allo, L"ALLO"},  {{"REST"}, CFTPStrUtils::Rest, L"REST"},
    {{"RNFR"}, CFTPStrUtils::Rnfr, L"RNFR"},  {{"RNTO"}, CFTPStrUtils::Rnto, L"RNTO"},
    {{"ABOR", "ABORT"}, CFTPStrUtils::Abor, L"ABOR"}, {{"RMD", "XRMD"}, CFTPStrUtils::Rmd, L"RMD"},
    {{"MKD", "XMKD"}, CFTPStrUtils::Mkd, L"MKD"}, {{"PWD", "XPWD"}, CFTPStrUtils::Pwd, L"PWD"},
    {{"DELE"}, CFTPStrUtils::Dele, L"DELE"},  {{"LIST"}, CFTPStrUtils::List, L"LIST"},
    {{"NLST"}, CFTPStrUtils::Nlst, L"NLST"},  {{"SITE"}, CFTPStrUtils::Site, L"SITE"},
    {{"SYST"}, CFTPStrUtils::Syst, L"SYST"},  {{"STAT"}, CFTPStrUtils::Stat, L"STAT"},
    {{"HELP"}, CFTPStrUtils::Help, L"HELP"},  {{"NOOP"}, CFTPStrUtils::Noop, L"NOOP"},
    {{"RETR"}, CFTPStrUtils::Retr, L"RETR"},  {{"STOR"}, CFTPStrUtils::Stor, L"STOR"},
    {{"AUTH"}, CFTPStrUtils::Auth, L"AUTH"},  {{"FEAT"}, CFTPStrUtils::Feat, L"FEAT"},
    {{"LANG"}, CFTPStrUtils::Lang, L"LANG"},  {{"MDTM"}, CFTPStrUtils::Mdtm, L"MDTM"},
    {{"SIZE"}, CFTPStrUtils::Size, L"SIZE"},  {{"STOU"}, CFTPStrUtils::Stou, L"STOU"},
    {{"OPTS"}, CFTPStrUtils::Opts, L"OPTS"},
};

// Replies that depend on nothing but the code.
struct FixedReply {
    int code;
    const wchar_t* text;
};
// BuildResponse searches this table before its switch, so a code listed here never reaches a case
// there.
constexpr FixedReply kFixedReplies[] = {
    {CFTPStrUtils::User, FTPReply::User},         {CFTPStrUtils::Pass, FTPReply::Pass},
    {CFTPStrUtils::Cwd, FTPReply::Okay},          {CFTPStrUtils::Quit, FTPReply::Goodbye},
    {CFTPStrUtils::Port, FTPReply::PortRefused},  {CFTPStrUtils::Pasv, FTPReply::PasvFailed},
    {CFTPStrUtils::Abor, FTPReply::AborDone},     {CFTPStrUtils::Mkd, FTPReply::MkdNotImplemented},
    {CFTPStrUtils::Pwd, FTPReply::Pwd},           {CFTPStrUtils::Syst, FTPReply::Syst},
    {CFTPStrUtils::Help, FTPReply::Help},         {CFTPStrUtils::Auth, FTPReply::Auth},
    {CFTPStrUtils::Feat, FTPReply::Feat},         {CFTPStrUtils::Noop, FTPReply::Noop},
    {CFTPStrUtils::TooShort, FTPReply::Invalid},
};

constexpr const wchar_t* kReservedNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
constexpr const wchar_t* kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

// Text that does not fit in 1023 characters gives an empty string, not a cut one. In BuildResponse
// an empty reply means that nothing is sent.
std::wstring Format(const wchar_t* format, ...)
{
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf_s(buffer, _countof(buffer), _TRUNCATE, format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, (size_t)n);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsControl(unsigned c) { return c < 0x20 || c == 0x7F; }

// The line without the CR, LF and NUL bytes that end it.
std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\0'))
        line.remove_suffix(1);
    return line;
}

// The text after the command word (its first four characters), white space off both ends.
std::string NameArgument(std::string_view line)
{
    // The line end has to go first: blanks in front of a CR LF become trailing blanks only once it
    // is off.
    line = WithoutLineEnd(line);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    // Blanks inside the name survive here, unlike in GetToken: "STOR my file.txt" gives "my
    // file.txt". A line of four characters or fewer gives an empty name.
    std::string name(line.size() > 4 ? line.substr(4) : std::string_view());
    while (!name.empty() && IsBlank(name.back())) name.pop_back();
    size_t b = 0;
    while (b < name.size() && IsBlank(name[b])) ++b;
    return name.substr(b);
}

bool IsReservedDeviceName(const std::wstring& name)
{
    // Windows ignores the extension of a device name, so the part before the first dot decides:
    // "con.txt" and "COM1.tar.gz" are both reserved. Blanks before that dot are dropped too, so
    // "NUL .txt" is caught.
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.pop_back();
    auto same = [&](const wchar_t* word) { return _wcsicmp(base.c_str(), word) == 0; };
    for (const wchar_t* word : kReservedNames)
        if (same(word)) return true;
    if (base.size() != 4) return false;
    std::wstring stem = base.substr(0, 3);
    wchar_t digit = base[3];
    // Windows also takes the superscript digits one, two and three as port numbers.
    bool portDigit = (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
                     digit == L'\u00B3';
    return portDigit && (_wcsicmp(stem.c_str(), L"COM") == 0 || _wcsicmp(stem.c_str(), L"LPT") == 0);
}

// A folder path in the form that opens paths of any length; empty when not absolute.
std::wstring LongPath(const std::wstring& path)
{
    // This test must come before the one for network paths, since this prefix starts with two
    // backslashes as well and would otherwise be wrapped a second time.
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    // The two leading backslashes are replaced, so "\\server\share\" becomes
    // "\\?\UNC\server\share\".
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return std::wstring();
}

bool FileExists(const std::wstring& path)
{
    // An empty path comes from a Folder that is not absolute. Reporting it as taken keeps a name
    // from being accepted without a place to put it.
    if (path.empty()) return true;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD error = GetLastError();
    // Anything but "not there" counts as taken: a name we cannot see into is not ours to use.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

} // namespace

int CFTPStrUtils::ParseCommand(std::string_view line)
{
    // Returns before the words are touched, so a stray short line does not part an ALLO from its
    // STOR. The length includes the line end: "X" with CR LF has three characters and goes on to
    // the table.
    if (line.size() < 3) return TooShort;
    std::string_view text = line;
    for (int i = 0; i < 2 && !text.empty() && (text.back() == '\r' || text.back() == '\n'); ++i)
        text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    std::string word;
    // Four characters are enough to tell the commands apart. The case change covers plain ASCII
    // letters and does not depend on the locale.
    for (size_t i = 0; i < 4 && i < text.size() && text[i] != '\0'; ++i)
        word += (text[i] >= 'a' && text[i] <= 'z') ? (char)(text[i] - 'a' + 'A') : text[i];
    // A three-letter command followed by an argument brings its separator along: "cwd docs" yields
    // "CWD " and then "CWD".
    if (word.size() == 4 && word[3] == ' ') word.pop_back();

    std::wstring shown;
    // Control and non-ASCII characters are shown as question marks, so received bytes cannot break
    // up the trace line.
    for (char c : word) shown += (c >= 0x20 && c < 0x7F) ? (wchar_t)c : L'?';
    TraceInfo(L"Command received : %s\n", shown.c_str());

    // Runs for unknown commands too, but those leave CurrentWord alone. After ALLO, an unknown
    // word and STOR, PreviousWord is therefore still ALLO.
    PreviousWord = CurrentWord;
    for (const auto& entry : kCommands)
        for (const char* key : entry.keys)
            if (key && word.find(key) != std::string::npos) {
                CurrentWord = entry.word;
                return entry.code;
            }
    return None;
}

bool CFTPStrUtils::GetToken(std::string_view line, int n, std::string& token)
{
    token.clear();
    // The token search ends at the first NUL, whatever follows it in the line.
    line = line.substr(0, line.find('\0'));
    line = WithoutLineEnd(line);
    size_t pos = 0;
    for (int i = 0;; ++i) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        // The line ran out before token n, which includes an empty line and one of blanks alone.
        if (pos >= line.size()) return false;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        if (i == n) {
            std::string_view found = line.substr(pos, end - pos);
            // An overlong token fails as a whole; a shortened one could pass for a different
            // argument.
            if (found.size() > MaxToken) return false;
            // A line break inside an argument would end up inside a reply.
            for (unsigned char c : found)
                if (IsControl(c)) return false;
            token.assign(found);
            return true;
        }
        pos = end;
    }
}

void CFTPStrUtils::TrimBlanks(std::string& text)
{
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    size_t b = 0;
    while (b < text.size() && IsBlank(text[b])) ++b;
    text.erase(0, b);
}

bool CFTPStrUtils::PassesLoginGate(int code, bool loggedIn)
{
    // None and TooShort do not pass either, so before login an unknown or short line gets the
    // not-logged-in reply.
    return loggedIn || code == User || code == Pass || code == Help;
}

bool CFTPStrUtils::BuildResponse(int code, std::string_view line, std::wstring& reply)
{
    reply.clear();
    for (const auto& fixed : kFixedReplies)
        if (fixed.code == code) {
            reply = fixed.text;
            return true;
        }
    std::string token;
    std::wstring argument;
    switch (code) {
    case Type:
        // A missing or badly encoded argument leaves the reply empty while true is returned, so
        // nothing is sent.
        if (GetToken(line, 1, token) && FromUtf8(token, argument)) reply = Format(FTPReply::TypeFormat, argument.c_str());
        return true;
    case Opts:
        // The second argument has to be present but is not looked at: in "OPTS UTF8 ON" it is
        // "ON".
        if (GetToken(line, 2, token)) reply = FTPReply::Opts;
        return true;
    case Stor:
    case Stou:
        return StoreReply(code, line, reply);
    case Allo:
        reply = AlloResponse(line);
        return true;
    case Stat:
    case Size:
    case Mdtm:
        reply = FileReply(code, line);
        return true;
    default:
        reply = FTPReply::NotImplemented;
        return true;
    }
}

bool CFTPStrUtils::BuildGatedResponse(int code, std::string_view line, bool loggedIn, std::string& bytes)
{
    bytes.clear();
    // The gate comes before BuildResponse because that has side effects: a STOR before login must
    // not set FileName or claim a name.
    if (!PassesLoginGate(code, loggedIn)) return EncodeReply(FTPReply::NotLoggedIn, bytes);
    std::wstring reply;
    bool built = BuildResponse(code, line, reply);
    if (reply.empty()) return built;
    // The reply is encoded even when built is false, so a refused store name returns false and
    // still leaves its reply in bytes for the caller to send.
    return EncodeReply(reply, bytes) && built;
}

std::wstring CFTPStrUtils::PassiveReply(const BYTE address[4], WORD port)
{
    // The port travels as its high and low byte: 50000 becomes 195 and 80, as 195 * 256 + 80 =
    // 50000.
    return Format(FTPReply::PassiveFormat, address[0], address[1], address[2], address[3], port >> 8, port & 0xFF);
}

CFTPStrUtils::AlloArgument CFTPStrUtils::ParseAlloSize(std::string_view text, uint64_t& size)
{
    size = 0;
    if (text.empty()) return AlloArgument::None;
    uint64_t value = 0;
    bool tooLarge = false;
    for (char c : text) {
        if (c < '0' || c > '9') return AlloArgument::NotANumber;
        unsigned digit = (unsigned)(c - '0');
        if (value > (UINT64_MAX - digit) / 10) tooLarge = true;
        else value = value * 10 + digit;
    }
    if (tooLarge) return AlloArgument::TooLarge;
    size = value;
    return AlloArgument::Size;
}

const wchar_t* CFTPStrUtils::AlloReply(AlloArgument argument, uint64_t size, bool haveFree, uint64_t freeToCaller)
{
    // A number beyond 64 bits is more than any volume holds.
    if (argument == AlloArgument::TooLarge) return FTPReply::AlloRefused;
    if (argument != AlloArgument::Size || size == 0) return FTPReply::AlloNoSize;
    // Without a free-space figure the writes themselves find a full disk.
    if (!haveFree) return FTPReply::AlloAccepted;
    return size < freeToCaller ? FTPReply::AlloAccepted : FTPReply::AlloRefused;
}

std::wstring CFTPStrUtils::AlloResponse(std::string_view line)
{
    std::string token;
    uint64_t size = 0;
    AlloArgument argument = GetToken(line, 1, token) ? ParseAlloSize(token, size) : AlloArgument::None;
    AlloSize = size;
    ULARGE_INTEGER freeToCaller = {}, total = {}, totalFree = {};
    std::wstring folder = LongPath(Folder);
    bool haveFree = !folder.empty() && GetDiskFreeSpaceExW(folder.c_str(), &freeToCaller, &total, &totalFree);
    const wchar_t* reply = AlloReply(argument, size, haveFree, freeToCaller.QuadPart);
    if (reply == FTPReply::AlloRefused)
        TraceError(L"ALLO command not accepted with file size %I64u,%I64u\n", size, freeToCaller.QuadPart);
    return reply;
}

uint64_t CFTPStrUtils::TakeStoreSize()
{
    // PASV is accepted because it may stand between the two: ALLO 500, PASV, STOR gives 500. With
    // another known command just before the STOR, such as TYPE, the result is 0.
    uint64_t size = (PreviousWord == L"ALLO" || PreviousWord == L"PASV") ? AlloSize : 0;
    // A size is announced for one file; the next file does not inherit it.
    AlloSize = 0;
    return size;
}

bool CFTPStrUtils::StoreReply(int code, std::string_view line, std::wstring& reply)
{
    // The order matters: ChooseStoreName works on the FileName that SetStoreFileName has just
    // filled in.
    bool named = SetStoreFileName(line) && ChooseStoreName(code == Stou);
    if (!named) {
        // With FileName empty, TargetPath returns an empty path, so a refused store cannot go to
        // an earlier file.
        FileName.clear();
        reply = FTPReply::Aborted;
    }
    return named;
}

std::wstring CFTPStrUtils::FileReply(int code, std::string_view line) const
{
    std::string token;
    // The token just shows whether there is an argument. The name itself is read by
    // VisibleFileInfo, which keeps blanks inside it.
    if (!GetToken(line, 1, token)) return code == Stat ? FTPReply::StatDetails : L"";
    std::wstring name;
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    bool found = VisibleFileInfo(line, name, info);
    uint64_t size = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    // A file of zero bytes is answered in the same way as one that is not visible.
    if (code == Stat) return found && size ? Format(FTPReply::StatFileFormat, name.c_str(), size) : FTPReply::CannotAccess450;
    if (code == Size) return found && size ? Format(FTPReply::SizeFormat, size) : FTPReply::CannotAccess450;
    SYSTEMTIME utc = {}, local = {};
    if (!found || !FileTimeToSystemTime(&info.ftCreationTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return FTPReply::CannotAccess550;
    return Format(FTPReply::MdtmFormat, local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                  local.wSecond);
}

bool CFTPStrUtils::VisibleFileInfo(std::string_view line, std::wstring& name, WIN32_FILE_ATTRIBUTE_DATA& info) const
{
    std::string bytes = NameArgument(line);
    // The name is checked before it is joined to Folder, since a separator in it could lead out of
    // that folder. IsVisible then limits the answer to names in Received, so other files there are
    // not revealed.
    if (!FromUtf8(bytes, name) || !IsSafeStoreName(name) || !IsVisible(name)) return false;
    std::wstring folder = LongPath(Folder);
    if (folder.empty()) return false;
    std::wstring path = folder + name;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CFTPStrUtils::SetStoreFileName(std::string_view line)
{
    // Cleared before any check, so a refused line leaves no name from the store before it.
    FileName.clear();
    std::string bytes = NameArgument(line);
    std::wstring name;
    if (bytes.find('\0') != std::string::npos || !FromUtf8(bytes, name) || !IsSafeStoreName(name)) {
        TraceError(L"Store name refused\n");
        return false;
    }
    FileName = name;
    return true;
}

bool CFTPStrUtils::IsSafeStoreName(const std::wstring& name)
{
    // The limit counts UTF-16 units, so a character outside the basic plane counts as two.
    if (name.empty() || name.size() > MaxStoreNameChars) return false;
    for (wchar_t c : name)
        if (IsControl(c) || wcschr(L"\\/:<>\"|?*", c)) return false;
    // Windows drops trailing dots and blanks, so such a name would land under another one
    // ("." and ".." included).
    if (name.back() == L'.' || name.back() == L' ') return false;
    return !IsReservedDeviceName(name);
}

// A name taken by a file that this sender did not store here, or by another sender's store
// of this receive process, is never overwritten: the store goes under a free name instead.
// A sender's re-send of its own name replaces its earlier file.
bool CFTPStrUtils::ChooseStoreName(bool unique)
{
    // Without a list the disk alone decides. STOU always goes through MakeUniqueFileName, which
    // leaves a free name as it is.
    if (!Received) return !(unique || IsTaken(FileName)) || MakeUniqueFileName();
    // Lives until the function returns, so the look-ups and the Claim that depends on them all run
    // under the same hold.
    CFTPReceivedFiles::Hold hold(*Received);
    // The name is already recorded for this sender, so a re-send needs no new claim and keeps its
    // name.
    if (!unique && Received->IsFrom(FileName, Sender)) return true;
    if ((unique || IsTaken(FileName)) && !MakeUniqueFileName()) return false;
    return Received->Claim(FileName, Sender);
}

bool CFTPStrUtils::IsTaken(const std::wstring& name) const
{
    // The list is asked before the disk because a name is claimed before its file has to exist
    // there.
    if (Received && Received->Contains(name)) return true;
    std::wstring folder = LongPath(Folder);
    return FileExists(folder.empty() ? std::wstring() : folder + name);
}

bool CFTPStrUtils::IsVisible(const std::wstring& name) const
{
    return Received && Received->Contains(name);
}

bool CFTPStrUtils::MakeUniqueFileName()
{
    // Without an absolute Folder each candidate would count as taken, and the loop would run to
    // its end for nothing.
    if (FileName.empty() || LongPath(Folder).empty()) return false;
    if (!IsTaken(FileName)) return true;
    size_t dot = FileName.rfind(L'.');
    // A dot in first place starts the name, not an extension: ".profile" becomes ".profile_1".
    // Otherwise the last dot counts, so "a.tar.gz" becomes "a.tar_1.gz".
    if (dot == std::wstring::npos || dot == 0) dot = FileName.size();
    std::wstring base = FileName.substr(0, dot), extension = FileName.substr(dot);
    for (unsigned n = 1; n < 10000; ++n) {
        std::wstring candidate = base + L"_" + std::to_wstring(n) + extension;
        // The suffix can push the name over MaxStoreNameChars. Later numbers are no shorter, so
        // there is no point in going on.
        if (!IsSafeStoreName(candidate)) break;
        if (!IsTaken(candidate)) {
            FileName = candidate;
            return true;
        }
    }
    FileName.clear();
    return false;
}

bool CFTPStrUtils::BuildListing(std::wstring& text) const
{
    text.clear();
    std::wstring folder = LongPath(Folder);
    if (folder.empty()) return false;
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileExW((folder + L"*.*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    do {
        std::wstring name = entry.cFileName;
        bool dots = name == L"." || name == L"..";
        // The two dot entries are listed without being in Received; other folders are left out. A
        // listing without any file is still a success.
        if (!name.empty() && (dots || (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsVisible(name))))
            text += ListingLine(entry, now.wYear);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

std::wstring CFTPStrUtils::ListingLine(const WIN32_FIND_DATAW& entry, WORD currentLocalYear)
{
    DWORD attributes = entry.dwFileAttributes;
    bool hidden = attributes & FILE_ATTRIBUTE_HIDDEN, readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    std::wstring line = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? L"d" : L"-";
    line += L"r-xr-x";
    // The last three letters follow the attributes: hidden takes away r and x, read-only takes
    // away w. A plain file shows "-r-xr-xrwx", a hidden read-only one "-r-xr-x---".
    line += hidden ? L'-' : L'r';
    line += readOnly ? L'-' : L'w';
    line += hidden ? L'-' : L'x';
    line += L"   1 owner group            ";
    line += std::to_wstring(((uint64_t)entry.nFileSizeHigh << 32) | entry.nFileSizeLow);
    SYSTEMTIME created = {};
    FileTimeToSystemTime(&entry.ftCreationTime, &created);
    // If the time cannot be converted, the month stays 0; index 0 then keeps the look-up inside
    // kMonths.
    unsigned month = created.wMonth >= 1 && created.wMonth <= 12 ? created.wMonth - 1 : 0;
    line += Format(L" %s %02u", kMonths[month], created.wDay);
    // Both forms are six characters wide, " 09:05" and "  2019", so the names after them line up.
    line += created.wYear == currentLocalYear ? Format(L" %02u:%02u", created.wHour, created.wMinute)
                                              : Format(L"  %u", created.wYear);
    line += L" ";
    line += entry.cFileName;
    line += L"\r\n";
    return line;
}

bool CFTPStrUtils::EncodeListing(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    if (text.empty() || text.size() > MaxListingChars) return false;
    std::string encoded;
    // The second limit counts bytes: text within the character limit can still grow too large, as
    // a character may take three bytes in UTF-8.
    if (!ToUtf8(text, encoded) || encoded.size() > MaxListingChars + 1) return false;
    bytes = std::move(encoded);
    return true;
}

void CFTPStrUtils::SetDownloadsFolder()
{
    // A folder that is already set is kept.
    if (!Folder.empty()) return;
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path) {
        Folder = path;
        // Paths are built as folder + name with nothing between, so the closing backslash is
        // required.
        if (!Folder.empty() && Folder.back() != L'\\') Folder += L'\\';
    }
    // The shell's buffer must be freed by the caller even when the call fails; a null pointer is
    // accepted.
    CoTaskMemFree(path);
}

std::wstring CFTPStrUtils::TargetPath() const
{
    std::wstring folder = LongPath(Folder);
    return folder.empty() || FileName.empty() ? std::wstring() : folder + FileName;
}

bool CFTPStrUtils::ToUtf8(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    // Handled apart because the conversion call reports a length of 0 as an error.
    if (text.empty()) return true;
    // The first call measures and the second converts. The flag makes a lone surrogate an error
    // where it would otherwise be replaced by a substitute character.
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    bytes.resize((size_t)n);
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), (int)text.size(), &bytes[0], n, nullptr,
                               nullptr) == n;
}

bool CFTPStrUtils::FromUtf8(std::string_view bytes, std::wstring& text)
{
    text.clear();
    if (bytes.empty()) return true;
    // Invalid bytes fail here too, so two different byte names cannot turn into the same text
    // through replacement characters.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), (int)bytes.size(), nullptr, 0);
    if (n <= 0) return false;
    text.resize((size_t)n);
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), (int)bytes.size(), &text[0], n) == n;
}

bool CFTPStrUtils::EncodeReply(const std::wstring& reply, std::string& bytes)
{
    if (ToUtf8(reply, bytes) && !bytes.empty() && bytes.size() <= MaxReplyBytes) return true;
    bytes.clear();
    return false;
}

bool CFTPStrUtils::BuildCommand(const wchar_t* word, const std::wstring& argument, std::string& bytes)
{
    std::wstring text = argument.empty() ? std::wstring(word) : std::wstring(word) + L" " + argument;
    // The check runs before the CR LF is added, so the one line break in the result is the one
    // that ends the command.
    for (wchar_t c : text)
        if (IsControl(c)) {
            bytes.clear();
            return false;
        }
    return EncodeReply(text + L"\r\n", bytes);
}
