// Parsing Mistrel's arguments and "@" list files.
#include "SendToCmdLineInfo.h"

#include "Trace.h"

#include <shlwapi.h>

#include <cerrno>
#include <cstdio>

namespace {

// Turns the arguments into install flags, peer details and the list of files to send.
// ParseCommandLine strips the switch sign and ParseParam sorts each argument: a switch with "=" is
// a key, one without is a flag, "@" names a list file and the rest are paths. List files are
// decoded to wide text, cut into lines and added to the same SendFiles vector, so argument order
// is kept.
enum { ListReadChars = 519 }; // a 520-character read buffer with its terminator

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::wstring DecodeListFile(const std::string& bytes)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // The first call measures and the second converts; the three mark bytes are skipped in
        // both.
        int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, (int)bytes.size() - 3, nullptr, 0);
        std::wstring text(n, L'\0');
        if (n) MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, (int)bytes.size() - 3, &text[0], n);
        return text;
    }
    size_t start = (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) ? 2 : 0;
    std::wstring text;
    text.reserve((bytes.size() - start) / 2);
    // The low byte comes first, so 41 00 gives "A". A single byte left at the end is dropped.
    for (size_t i = start; i + 1 < bytes.size(); i += 2) text.push_back((wchar_t)(b[i] | (b[i + 1] << 8)));
    return text;
}

// Text mode: CR LF is read as LF.
std::wstring TextMode(const std::wstring& text)
{
    return ReplaceAll(text, L"\r\n", L"\n");
}

std::wstring StripLineEnd(std::wstring piece)
{
    while (!piece.empty() && (piece.back() == L'\r' || piece.back() == L'\n')) piece.pop_back();
    // A character zero ends the text that a wide-string read hands over.
    size_t zero = piece.find(L'\0');
    if (zero != std::wstring::npos) piece.resize(zero);
    return piece;
}

// 0 or the C library's error number.
int ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    // Zero means success to the caller, so a failed open must give some other number.
    if (!file) return errno ? errno : ENOENT;
    char block[16384];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), file)) > 0) bytes.append(block, n);
    int error = ferror(file) ? EIO : 0;
    fclose(file);
    return error;
}

} // namespace

// A line of 600 characters gives pieces of 519 and 81. Empty lines are kept as empty strings.
std::vector<std::wstring> SplitListFileLines(const std::string& bytes)
{
    std::wstring text = TextMode(DecodeListFile(bytes));
    std::vector<std::wstring> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(L'\n', at);
        size_t take = (end == std::wstring::npos ? text.size() : end + 1) - at;
        if (take > ListReadChars) take = ListReadChars;
        lines.push_back(StripLineEnd(text.substr(at, take)));
        at += take;
    }
    return lines;
}

void CSendToCmdLineInfo::ParseParam(const wchar_t* param, bool flag, bool /*last*/)
{
    std::wstring text = param ? param : L"";
    if (flag) {
        if (text.find(L'=') != std::wstring::npos)
            ParseKey(text);
        else
            ParseFlag(text);
        return;
    }
    // The form in which a quoted path ending in a backslash arrives.
    if (!text.empty() && text.back() == L'"') text.pop_back();
    // This also covers an argument that was only a quote.
    if (text.empty()) return; // an empty argument names nothing
    if (text[0] == L'@')
        AddListFile(text.substr(1));
    else
        AddPath(text);
}

void CSendToCmdLineInfo::ParseKey(const std::wstring& text)
{
    size_t eq = text.find(L'=');
    // The split is at the first "=", so a value may contain more of them.
    std::wstring key = text.substr(0, eq), value = text.substr(eq + 1);
    if (key == L"IP_ADDR")
        PeerAddress = value;
    else if (key == L"DEV_NAME")
        PeerDeviceName = ReplaceAll(ReplaceAll(value, L"0x20", L" "), L"0x2D", L"-");
    else
        TraceInfo(L"SENDTO:  Command line contains an invalid flag %s\n", key.c_str());
}

void CSendToCmdLineInfo::ParseFlag(const std::wstring& text)
{
    // Flags match in any case, unlike the keys above, which must match exactly.
    if (_wcsicmp(text.c_str(), L"Install") == 0)
        InstallFlag = true;
    else if (_wcsicmp(text.c_str(), L"Uninstall") == 0)
        UninstallFlag = true;
    else
        TraceInfo(L"SENDTO:Command line contains an invalid flag /%s\n", text.c_str());
}

void CSendToCmdLineInfo::AddPath(const std::wstring& path)
{
    // A missing path is traced but still joins SendFiles.
    if (!PathFileExistsW(path.c_str())) TraceError(L"SENDTO:  Error file not found %s", path.c_str());
    SendFiles.push_back(path);
}

void CSendToCmdLineInfo::AddListFile(const std::wstring& path)
{
    std::string bytes;
    // An unreadable list file adds nothing, and the remaining arguments are still parsed.
    if (int error = ReadWholeFile(path, bytes)) {
        TraceError(L"SENDTO:  ParseParam: fopen failed. errno=%d", error);
        return;
    }
    for (const auto& line : SplitListFileLines(bytes)) {
        if (!PathFileExistsW(line.c_str()))
            TraceError(L"SENDTO:  ParseParam: File not found. err=%d %ls", (int)GetLastError(), line.c_str());
        SendFiles.push_back(line);
    }
}

void ParseCommandLine(CSendToCmdLineInfo& info, int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        // An empty argument has only its terminator here, so it is no flag and ParseParam drops
        // it.
        bool flag = arg[0] == L'/' || arg[0] == L'-';
        info.ParseParam(flag ? arg + 1 : arg, flag, i == argc - 1);
    }
}
