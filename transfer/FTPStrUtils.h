#pragma once
#include "FTPReceivedFiles.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// The FTP dialect's text side: command lines, their arguments, the replies, and the names
// of stored files. One per control connection. Names and replies travel as UTF-8.
class CFTPStrUtils {
public:
    // Command codes of the dialect.
    enum Code : int {
        None = 0, User = 1, Pass = 2, Acct = 3, Cwd = 4, Cdup = 5, Smnt = 6, Quit = 7, Rein = 8,
        Port = 9, Pasv = 10, Type = 11, Stru = 12, Mode = 13, Retr = 14, Stor = 15, Stou = 16,
        Appe = 17, Allo = 18, Rest = 19, Rnfr = 20, Rnto = 21, Abor = 22, Dele = 23, Rmd = 24,
        Mkd = 25, Pwd = 26, List = 27, Nlst = 28, Site = 29, Syst = 30, Stat = 31, Help = 32,
        Auth = 33, Feat = 34, Noop = 35, Lang = 36, Size = 37, Mdtm = 38, Opts = 39, TooShort = 40
    };
    enum { MaxToken = 512, MaxReplyBytes = 511, MaxStoreNameChars = 200, MaxListingChars = 16383 };

    CFTPStrUtils() = default;
    virtual ~CFTPStrUtils() = default;
    CFTPStrUtils(const CFTPStrUtils&) = delete;
    CFTPStrUtils& operator=(const CFTPStrUtils&) = delete;

    // A command line as received (CR LF included or not) -> its code; updates the words.
    int ParseCommand(std::string_view line);
    // Blank-separated token n of the line (0 is the command word); false when missing.
    static bool GetToken(std::string_view line, int n, std::string& token);
    // Blanks off the end, then off the front.
    static void TrimBlanks(std::string& text);

    // Only USER, PASS and HELP pass before login.
    static bool PassesLoginGate(int code, bool loggedIn);
    // The reply text for a code; an empty reply with true means none is sent. STOR and STOU
    // set FileName and give no reply; a refused name gives false and the 550 reply. PASV with
    // a listener address, ABOR with a data connection and LIST are the control connection's.
    bool BuildResponse(int code, std::string_view line, std::wstring& reply);
    // The login gate, BuildResponse and the encoding together: the bytes to send.
    bool BuildGatedResponse(int code, std::string_view line, bool loggedIn, std::string& bytes);
    static std::wstring PassiveReply(const BYTE address[4], WORD port);

    // What ALLO's argument is. Only a plain unsigned decimal is a size; a sign, letters or
    // any other text announce none, so no size that is not the sender's own is ever checked.
    enum class AlloArgument { None, NotANumber, Size, TooLarge };
    static AlloArgument ParseAlloSize(std::string_view text, uint64_t& size);
    // The ALLO reply for an argument, given the free space (query failed: haveFree false).
    static const wchar_t* AlloReply(AlloArgument argument, uint64_t size, bool haveFree, uint64_t freeToCaller);
    // The announced size applies when ALLO or PASV came just before; it is used once.
    uint64_t TakeStoreSize();

    // File side.
    // The STOR or STOU name of a command line into FileName; false when it may not be stored.
    bool SetStoreFileName(std::string_view line);
    static bool IsSafeStoreName(const std::wstring& name);
    // FileName made free: base_n.ext for the first n whose name is not taken in Folder.
    bool MakeUniqueFileName();
    // One listing line per entry of Folder that the peer may see.
    bool BuildListing(std::wstring& text) const;
    static std::wstring ListingLine(const WIN32_FIND_DATAW& entry, WORD currentLocalYear);
    // UTF-8 of a listing, refused when empty or too large for one data block.
    static bool EncodeListing(const std::wstring& text, std::string& bytes);
    void SetDownloadsFolder();
    // Folder + FileName, in the form that opens paths of any length.
    std::wstring TargetPath() const;

    // Control-connection text: UTF-8 both ways; a reply or command of 1 to 511 bytes.
    static bool ToUtf8(const std::wstring& text, std::string& bytes);
    static bool FromUtf8(std::string_view bytes, std::wstring& text);
    static bool EncodeReply(const std::wstring& reply, std::string& bytes);
    // "WORD argument" CR LF for the client; false when it holds a line break or is too long.
    static bool BuildCommand(const wchar_t* word, const std::wstring& argument, std::string& bytes);

    // The receive folder, ending in "\".
    std::wstring Folder;
    std::wstring FileName;
    std::wstring CurrentWord;
    std::wstring PreviousWord;
    uint64_t AlloSize = 0;
    // Files of this receive process; not owned. Without it the peer sees no file.
    CFTPReceivedFiles* Received = nullptr;
    // The control connection that this belongs to, among the senders of Received.
    CFTPReceivedFiles::Sender Sender = 0;

private:
    bool ChooseStoreName(bool unique);
    bool IsTaken(const std::wstring& name) const;
    bool IsVisible(const std::wstring& name) const;
    bool VisibleFileInfo(std::string_view line, std::wstring& name, WIN32_FILE_ATTRIBUTE_DATA& info) const;
    bool StoreReply(int code, std::string_view line, std::wstring& reply);
    std::wstring AlloResponse(std::string_view line);
    std::wstring FileReply(int code, std::string_view line) const;
};
