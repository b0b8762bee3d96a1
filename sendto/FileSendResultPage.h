// The send wizard's last page: the files that reached the peer, and those that did not.
#pragma once
#include "CritSec.h"
#include "FileSendList.h"
#include "Handle.h"
#include "PropertyPage.h"

#include <string>
#include <vector>

class CFileSendResultPage : public PropertyPage {
public:
    CFileSendResultPage();
    ~CFileSendResultPage() override;

    // Any thread. A name is kept once; an empty name or a size of 0 is not kept.
    void AddFileItem(const std::wstring& name, uint64_t size);
    void RemoveAllFileItems();
    // The file that failed and the names of those after it, which were not sent either.
    void SetFailedFile(const std::wstring& name, const std::vector<std::wstring>& notSent);
    std::wstring FailedFile() const;
    std::vector<CFileItem> SentFiles() const;

    // Set by the connect wait thread before the page is shown.
    int CtrlLineIndex = 0;
    std::wstring PeerName;

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;

private:
    UniqueIcon m_pageIcon;
    UniqueIcon m_failIcon;
    mutable CCritSec m_listLock; // SentFiles and FailedFile
    CFileSendList m_fileList;
    std::wstring m_failedFile;
    std::vector<std::wstring> m_notSent;
    std::vector<CFileItem> m_sentFiles;
};
