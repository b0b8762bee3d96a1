#pragma once

// The dialect's reply texts, as they go on the control connection (each line ends in CR LF).
namespace FTPReply {
inline constexpr const wchar_t* Greeting =
    L"220 Wi-Fi Direct FTP server. Please connect by providing the authentication details\r\n";
inline constexpr const wchar_t* User = L"331 access allowed, send email name as password\r\n";
inline constexpr const wchar_t* Pass =
    L"230-Logon successful\r\n"
    L"Welcome to Wi-Fi Direct FTP Server\r\n"
    L"This server runs ONLY IN PASSIVE MODE\r\n"
    L"Please connect to PORT 1024 for data transfers IN PASSIVE MODE\r\n"
    L"230 \r\n";
inline constexpr const wchar_t* NotLoggedIn = L"530 Please login with USER and PASS\r\n";
inline constexpr const wchar_t* Okay = L"250 Okay\r\n";
inline constexpr const wchar_t* Goodbye = L"221 Goodbye\r\n";
inline constexpr const wchar_t* PortRefused =
    L"502 Command not implemented. Server running only in PASSIVE (PASV) mode\r\n";
inline constexpr const wchar_t* NotImplemented = L"502 Command not implemented\r\n";
inline constexpr const wchar_t* PassiveFormat = L"227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)\r\n";
inline constexpr const wchar_t* PasvFailed = L"550 PASV failed\r\n";
inline constexpr const wchar_t* TypeFormat = L"200 Type set to %s\r\n";
inline constexpr const wchar_t* AlloAccepted = L"200 ALLO command accepted\r\n";
inline constexpr const wchar_t* AlloRefused = L"452 ALLO command not accepted\r\n";
inline constexpr const wchar_t* AlloNoSize = L"202 ALLO response\r\n";
inline constexpr const wchar_t* AborDone = L"226 ABOR command successful\r\n";
inline constexpr const wchar_t* AborClosing = L"226 Data connection being closed\r\n";
inline constexpr const wchar_t* MkdNotImplemented = L"200 Command not implemented\r\n";
// The receive folder is never named to the peer.
inline constexpr const wchar_t* Pwd = L"257 \"/\" is current directory\r\n";
inline constexpr const wchar_t* Syst = L"215 DOS/360-Windows 7 Operating system based FTP Server\r\n";
inline constexpr const wchar_t* StatFileFormat = L"211-Status for %s\r\nRetrieved %I64u bytes\r\n211 End of Status\r\n";
inline constexpr const wchar_t* StatDetails = L"211-Status details\r\nRetrieved 0 bytes\r\n211 End of Status\r\n";
inline constexpr const wchar_t* CannotAccess450 = L"450 Cannot access file\r\n";
inline constexpr const wchar_t* CannotAccess550 = L"550 Cannot access file\r\n";
inline constexpr const wchar_t* Help =
    L"214-The following commands are implemented\r\n"
    L"     USER  PASS  ACCT  QUIT  PORT  NOOP\r\n"
    L"     TYPE  HELP  MODE  STOR  STOU  FEAT\r\n"
    L"     ALLO  PASV  STAT  SYST  ABORT PWD\r\n"
    L"214  HELP command successful\r\n";
inline constexpr const wchar_t* Auth = L"503 Unknown security mechanism\r\n";
inline constexpr const wchar_t* Feat = L"211-UTF8 supported\r\nUTF8\r\n211 END\r\n";
inline constexpr const wchar_t* Noop = L"200 NOOP command successful\r\n";
inline constexpr const wchar_t* SizeFormat = L"213 %I64u\r\n";
inline constexpr const wchar_t* MdtmFormat = L"213 %04u,%02u,%02u,%02u,%02u,%02u\r\n";
inline constexpr const wchar_t* Opts = L"200 UTF8 mode always enabled\r\n";
inline constexpr const wchar_t* Invalid = L"500 Invalid FTP command or FTP command not understood\r\n";
// Data side.
inline constexpr const wchar_t* StorAccepted = L"150 STOR connection accepted\r\n";
inline constexpr const wchar_t* StouAccepted = L"150 STOU connection accepted\r\n";
inline constexpr const wchar_t* ListAccepted = L"150 LIST Connection accepted\r\n";
inline constexpr const wchar_t* StoreTimedOut = L"550 Connection timedout\r\n";
inline constexpr const wchar_t* ListTimedOut = L"450 Connection timedout\r\n";
inline constexpr const wchar_t* ListDone = L"226 List Command successful\r\n";
inline constexpr const wchar_t* StoreDone = L"226 File transfer complete\r\n";
inline constexpr const wchar_t* Aborted = L"550 Requested action aborted. Local error in processing\r\n";
// A sender is never left waiting in silence.
inline constexpr const wchar_t* DataBusy = L"425 Data connection busy, try again\r\n";
inline constexpr const wchar_t* PasvFirst = L"425 Use PASV first\r\n";
inline constexpr const wchar_t* IdleTimeout = L"421 Timeout: no command, closing control connection\r\n";
} // namespace FTPReply
