/*
 * Builds a security descriptor whose DACL gains one allowed entry for each account added, and
 * offers it through SECURITY_ATTRIBUTES. AddAccountAccess assembles a new ACL and descriptor
 * beside the current ones and swaps them in as its last step, so a failed call leaves earlier
 * grants as they were. The ACLs and SIDs live in heap blocks recorded by Allocate and released by
 * the destructor. The attributes therefore serve only while the builder exists, and IsValid turns
 * true with the first successful grant.
 */
#include "foundation/SecurityAttributesBuilder.h"

#include <cstdio>

namespace {

// Reads the last error itself, so it must be called before anything else can change that value.
// The format needs exactly one %d.
void Report(const char* format) { printf(format, static_cast<int>(GetLastError())); }

FARPROC Advapi(const char* name)
{
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    return advapi ? GetProcAddress(advapi, name) : nullptr;
}

// The SID of the ACE types that keep it right after the mask; null for others.
PSID AceSid(ACE_HEADER* header)
{
    // The three types share one layout, so a single cast serves them. Object entries, for example,
    // can hold GUIDs before the SID, and reading them this way would give a wrong one.
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case SYSTEM_AUDIT_ACE_TYPE:
        return &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
    default:
        return nullptr;
    }
}

} // namespace

SecurityAttributesBuilder::SecurityAttributesBuilder()
{
    // The fresh descriptor has no DACL, which Windows treats as access for everyone; the first
    // grant replaces that with a list.
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION))
        Report("InitializeSecurityDescriptor() failed.Error %d\n");
    attributes_.nLength = sizeof(attributes_);
    // Points into this object itself, so the object must stay at its address; copying is disabled
    // for that reason.
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

SecurityAttributesBuilder::~SecurityAttributesBuilder()
{
    for (void* block : blocks_) HeapFree(GetProcessHeap(), 0, block);
}

void* SecurityAttributesBuilder::Allocate(size_t bytes)
{
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
    if (!block) {
        Report("HeapAlloc() failed. Error %d\n");
        return nullptr;
    }
    // Recorded at once, so blocks of a call that fails later, and ACLs since replaced, are also
    // freed by the destructor.
    blocks_.push_back(block);
    return block;
}

bool SecurityAttributesBuilder::AddAccountAccess(const wchar_t* account, DWORD accessMask)
{
    if (!account || !*account) {
        SetLastError(ERROR_INVALID_PARAMETER);
        Report("LookupAccountName() failed. Error %d\n");
        return false;
    }
    // 1. The account's SID, sized by a first pass.
    DWORD sidBytes = 0;
    DWORD domainChars = 0;
    SID_NAME_USE use;
    // Without buffers the lookup is expected to fail with ERROR_INSUFFICIENT_BUFFER and fill in
    // both sizes; any other outcome ends the call.
    if (LookupAccountNameW(nullptr, account, nullptr, &sidBytes, nullptr, &domainChars, &use)) return false;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        Report("LookupAccountName() failed. Error %d\n");
        return false;
    }
    PSID sid = Allocate(sidBytes);
    if (!sid) return false;
    // The lookup wants room for the domain name, though only the SID is used afterwards.
    auto* domain = static_cast<wchar_t*>(Allocate((domainChars + 1) * sizeof(wchar_t)));
    if (!domain) return false;
    if (!LookupAccountNameW(nullptr, account, sid, &sidBytes, domain, &domainChars, &use)) {
        Report("LookupAccountName() failed. Error %d\n");
        return false;
    }

    // 2. A new descriptor, and the current DACL with its size.
    SECURITY_DESCRIPTOR next;
    if (!InitializeSecurityDescriptor(&next, SECURITY_DESCRIPTOR_REVISION)) {
        Report("InitializeSecurityDescriptor() failed.Error %d\n");
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL oldDacl = nullptr;
    if (!GetSecurityDescriptorDacl(&descriptor_, &present, &oldDacl, &defaulted)) {
        Report("GetSecurityDescriptorDacl() failed. Error %d\n");
        return false;
    }
    ACL_SIZE_INFORMATION sizeInfo = {};
    // With no DACL yet, the size to start from is the bare ACL header.
    sizeInfo.AclBytesInUse = sizeof(ACL);
    if (present && oldDacl) {
        if (!GetAclInformation(oldDacl, &sizeInfo, sizeof(sizeInfo), AclSizeInformation)) {
            Report("GetAclInformation() failed. Error %d\n");
            return false;
        }
    } else {
        oldDacl = nullptr;
    }

    // 3. Room for the old entries plus one allowed entry for the account.
    DWORD aclBytes = sizeInfo.AclBytesInUse + GetLengthSid(sid) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    // The sum counts SidStart once, as it is the SID's first DWORD. For a first grant with a
    // 28-byte SID: 8 + 28 + 12 - 4 = 44. ACL sizes must be multiples of 4, so 45 would become 48.
    aclBytes = (aclBytes + 3) & ~3u;
    auto* acl = static_cast<PACL>(Allocate(aclBytes));
    if (!acl) return false;
    if (!InitializeAcl(acl, aclBytes, ACL_REVISION)) {
        Report("InitializeAcl() failed. Error %d\n");
        return false;
    }

    // 4. Explicit entries first, without any the account already had.
    DWORD aceCount = oldDacl ? sizeInfo.AceCount : 0;
    // Shared by both copying loops: the first stops at the first inherited entry and the second
    // resumes there. Old entries E1, E2 (this account) and inherited I1 become E1, the new entry,
    // I1.
    DWORD index = 0;
    for (; index < aceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(oldDacl, index, &ace)) {
            Report("GetAce() failed. Error %d\n");
            return false;
        }
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceFlags & INHERITED_ACE) break;
        PSID aceSid = AceSid(header);
        // A denied entry for the account is dropped too; standing before the new allowed entry, it
        // would win. Entries for which AceSid gives null are kept.
        if (aceSid && EqualSid(aceSid, sid)) continue;
        // MAXDWORD appends at the end, which keeps the old order.
        if (!AddAce(acl, ACL_REVISION, MAXDWORD, ace, header->AceSize)) {
            Report("AddAce() failed. Error %d\n");
            return false;
        }
    }

    // 5. The account's entry, inherited by child objects where possible.
    using AddAceExFn = BOOL(WINAPI*)(PACL, DWORD, DWORD, DWORD, PSID);
    auto addAceEx = reinterpret_cast<AddAceExFn>(reinterpret_cast<void*>(Advapi("AddAccessAllowedAceEx")));
    if (addAceEx) {
        if (!addAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, accessMask, sid)) {
            Report("AddAccessAllowedAceEx() failed. Error %d\n");
            return false;
        }
    } else if (!AddAccessAllowedAce(acl, ACL_REVISION, accessMask, sid)) {
        Report("AddAccessAllowedAce() failed. Error %d\n");
        return false;
    }

    // 6. Inherited entries after it, unchanged.
    for (; index < aceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(oldDacl, index, &ace)) {
            Report("GetAce() failed. Error %d\n");
            return false;
        }
        if (!AddAce(acl, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize)) {
            Report("AddAce() failed. Error %d\n");
            return false;
        }
    }

    // 7. The new DACL.
    if (!SetSecurityDescriptorDacl(&next, TRUE, acl, FALSE)) {
        Report("SetSecurityDescriptorDacl() failed. Error %d\n");
        return false;
    }

    // 8. Keep the inheritance control bits of the old descriptor.
    using SetControlFn = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
    auto setControl =
        reinterpret_cast<SetControlFn>(reinterpret_cast<void*>(Advapi("SetSecurityDescriptorControl")));
    // `next` starts without these bits, so they must be carried over. Auto-inherited is tested
    // first and wins if both are set. Without the function the step is skipped and the grant still
    // succeeds.
    if (setControl) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (!GetSecurityDescriptorControl(&descriptor_, &control, &revision)) {
            Report("GetSecurityDescriptorControl() failed.Error %d\n");
            return false;
        }
        SECURITY_DESCRIPTOR_CONTROL bits = 0;
        if (control & SE_DACL_AUTO_INHERITED)
            bits = SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
        else if (control & SE_DACL_PROTECTED)
            bits = SE_DACL_PROTECTED;
        if (bits && !setControl(&next, bits, bits)) {
            Report("SetSecurityDescriptorControl() failed.Error %d\n");
            return false;
        }
    }

    // 9. The new descriptor replaces the old one; its blocks stay alive.
    descriptor_ = next;
    // The copy above keeps descriptor_ at its address, so a pointer from GetAttributes now leads
    // to the new DACL. A later failed grant does not reset this flag.
    valid_ = true;
    return true;
}
