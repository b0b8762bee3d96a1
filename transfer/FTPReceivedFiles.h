#pragma once
#include <CritSec.h>

#include <map>
#include <string>

// Names of the files that this receive process stores in the receive folder, each with the
// sender (control connection) that stores it. Only these are shown to the peer, and only
// their own sender may replace one: a re-send replaces, another sender never does.
class CFTPReceivedFiles {
public:
    // A control connection of this receive process; 0 is none.
    using Sender = unsigned;

    // Held while a store's name is chosen and claimed, so that two senders never pick the
    // same free name.
    class Hold {
    public:
        explicit Hold(CFTPReceivedFiles& files) : m_lock(files.m_lock) {}

    private:
        CAutoLock m_lock;
    };

    Sender NewSender();
    // The name is the sender's from now on; false, and nothing changed, when it is another's.
    bool Claim(const std::wstring& name, Sender sender);
    // The sender has made the file of the name (claimed first when it was no one's).
    void Add(const std::wstring& name, Sender sender);
    bool Contains(const std::wstring& name) const;
    bool IsFrom(const std::wstring& name, Sender sender) const;
    // The sender made the file already: its store may replace it.
    bool IsStoredBy(const std::wstring& name, Sender sender) const;

private:
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const;
    };
    struct Entry {
        Sender sender;
        bool stored;
    };
    mutable CCritSec m_lock;
    std::map<std::wstring, Entry, NoCase> m_names;
    Sender m_lastSender = 0;
};
