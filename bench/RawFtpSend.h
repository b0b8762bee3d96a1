// The small-files baseline under the same platform: the client's wire sequence per file with
// the fewest socket calls (blocking sockets, no events, no threads, no checks).
#pragma once

// Prints one "raw-ftp" line like the client's; 0 when every file was confirmed.
int RawFtpSend(const wchar_t* host, const wchar_t* port, int count, wchar_t** files);
