// The CryptoAPI key containers (machine and user key sets) and their access list.
#include "KeyContainer.h"
#include "Trace.h"

// Finds, creates and deletes one named CryptoAPI key container, either in the machine key set or
// in the user's. CCryptProv holds the provider handle for the length of a call, and
// CKeySetSecurity builds the access list that a new machine container receives.
// WFDEnsureMachineKeyContainer ties the machine steps together: open first, create only when that
// fails. The name is the same in all calls, so changing it would leave existing containers behind
// unfound.
const wchar_t kWfdKeyContainerName[] = L"Quintrel Wi-Fi Direct Key Container Name";

bool CCryptProv::Acquire(DWORD flags)
{
    // Lets go of an earlier handle first, so an object never holds more than one.
    Release();
    return CryptAcquireContextW(&m_prov, kWfdKeyContainerName, MS_DEF_PROV_W, PROV_RSA_FULL, flags) != FALSE;
}

void CCryptProv::Release()
{
    if (m_prov) CryptReleaseContext(m_prov, 0);
    m_prov = 0;
}

namespace {

// Kept to the process's end, never released from a static destructor: at a DLL's detach the
// provider may be gone already. The lock is re-entrant: making the key set anew happens while
// its user holds it.
struct SharedContext {
    SharedContext() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    HCRYPTPROV prov = 0;
};

SharedContext& Shared(DWORD keySet)
{
    static SharedContext contexts[2];
    return contexts[(keySet & CRYPT_MACHINE_KEYSET) ? 0 : 1];
}

// Before the key set is made or deleted: Wine's provider writes a context's key pair back into
// the container when the context is released, so a context of the old one must go first.
void ReleaseShared(DWORD keySet)
{
    SharedContext& shared = Shared(keySet);
    EnterCriticalSection(&shared.lock);
    if (shared.prov) CryptReleaseContext(shared.prov, 0);
    shared.prov = 0;
    LeaveCriticalSection(&shared.lock);
}

} // namespace

CSharedKeySet::CSharedKeySet(DWORD keySet) : m_keySet(keySet & CRYPT_MACHINE_KEYSET)
{
    EnterCriticalSection(&Shared(m_keySet).lock);
}

CSharedKeySet::~CSharedKeySet()
{
    if (m_release) ReleaseShared(m_keySet);
    LeaveCriticalSection(&Shared(m_keySet).lock);
}

bool CSharedKeySet::Acquire()
{
    SharedContext& shared = Shared(m_keySet);
    if (shared.prov) return true;
    if (CryptAcquireContextW(&shared.prov, kWfdKeyContainerName, MS_DEF_PROV_W, PROV_RSA_FULL, m_keySet)) return true;
    shared.prov = 0;
    return false;
}

HCRYPTPROV CSharedKeySet::Handle() const { return Shared(m_keySet).prov; }

void CCryptKey::Destroy()
{
    if (m_key) CryptDestroyKey(m_key);
    m_key = 0;
}

bool CKeySetSecurity::Build()
{
    static const WELL_KNOWN_SID_TYPE kPrincipals[] = {
        WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid, WinInteractiveSid};
    BYTE sids[4][SECURITY_MAX_SID_SIZE];
    DWORD aclSize = sizeof(ACL);
    for (size_t i = 0; i < 4; ++i) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        if (!CreateWellKnownSid(kPrincipals[i], nullptr, sids[i], &size)) return false;
        // An entry's struct ends in a DWORD that is already the start of the SID, so that DWORD is
        // taken off before the SID's length is added. Example: the four SIDs are 12, 16, 12 and 12
        // bytes, so the entries take 20, 24, 20 and 20, and with the 8-byte header the list is 92
        // bytes.
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids[i]);
    }
    m_acl.assign(aclSize, 0);
    if (!InitializeAcl(Dacl(), aclSize, ACL_REVISION)) return false;
    for (auto& sid : sids)
        if (!AddAccessAllowedAce(Dacl(), ACL_REVISION, GENERIC_ALL, sid)) return false;
    if (!InitializeSecurityDescriptor(&m_sd, SECURITY_DESCRIPTOR_REVISION)) return false;
    // The descriptor keeps a pointer to the list, not a copy, so m_acl must not be resized while
    // the descriptor is in use.
    return SetSecurityDescriptorDacl(&m_sd, TRUE, Dacl(), FALSE) != FALSE;
}

bool WFDIsMachineKeyContainerExist()
{
    CSharedKeySet prov(CRYPT_MACHINE_KEYSET);
    if (prov.Acquire()) return true;
    DWORD err = GetLastError();
    TraceError(L"WFDIsMachineKeyContainerExist: CryptAcquireContext failed.Error=%d (0x%x)\n", err, err);
    return false;
}

DWORD WFDInitializeMachineKeyContainer()
{
    ReleaseShared(CRYPT_MACHINE_KEYSET);
    CCryptProv prov;
    if (!prov.Acquire(CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET)) {
        DWORD err = GetLastError();
        TraceError(L"WFDInitializeMachineKeyContainer: CryptAcquireContext failed.Error=%d (0x%x)\n", err, err);
        return err;
    }
    CKeySetSecurity security;
    if (!security.Build()) {
        DWORD err = GetLastError();
        TraceError(L"WFDInitializeMachineKeyContainer: InitializeSecurityDescriptor failed.Error=%d (0x%x)\n", err,
                   err);
        return err;
    }
    if (!CryptSetProvParam(prov.Handle(), PP_KEYSET_SEC_DESCR, static_cast<const BYTE*>(security.Descriptor()),
                           DACL_SECURITY_INFORMATION)) {
        DWORD err = GetLastError();
        TraceError(L"WFDInitializeMachineKeyContainer: CryptSetProvParam failed.Error=%d (0x%x)\n", err, err);
        return err;
    }
    return ERROR_SUCCESS;
}

namespace {

bool DeleteKeySet(DWORD keySet, const wchar_t* failureTrace)
{
    ReleaseShared(keySet);
    HCRYPTPROV unused = 0;
    if (CryptAcquireContextW(&unused, kWfdKeyContainerName, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_DELETEKEYSET | keySet))
        return true;
    DWORD err = GetLastError();
    TraceError(failureTrace, err, err);
    return false;
}

} // namespace

bool WFDDeleteMachineKeyContainer()
{
    return DeleteKeySet(CRYPT_MACHINE_KEYSET,
                        L"WFDDeleteMachineKeyContainer: CryptAcquireContext failed.Error=%d(0x%x)\n");
}

bool WFDIsUserKeyContainerExist()
{
    CSharedKeySet prov(0);
    return prov.Acquire();
}

DWORD WFDInitializeUserKeyContainer()
{
    ReleaseShared(0);
    CCryptProv prov;
    if (prov.Acquire(CRYPT_NEWKEYSET)) return ERROR_SUCCESS;
    DWORD err = GetLastError();
    TraceError(L"WFDInitializeUserKeyContainer: CryptAcquireContext failed.Error=%d (0x%x)\n", err, err);
    return err;
}

bool WFDDeleteUserKeyContainers()
{
    return DeleteKeySet(0, L"WFDDeleteUserKeyContainers: CryptAcquireContext failed.Error=%d(0x%x)\n");
}

bool WFDEnsureMachineKeyContainer()
{
    if (WFDIsMachineKeyContainerExist()) return true;
    // Another program may have made it at the same moment; that one sets its access list.
    DWORD rc = WFDInitializeMachineKeyContainer();
    // NTE_EXISTS is a signed HRESULT, so it is cast to match the DWORD.
    return rc == ERROR_SUCCESS || rc == (DWORD)NTE_EXISTS;
}
