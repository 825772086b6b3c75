/*
 * Creates a folder whose protected access list holds one entry, full access for the user of the
 * running process. The user's SID comes from the process token; the list and its security
 * descriptor go into the creating call itself, so the folder does not exist with wider rights
 * first.
 */
#include "webengine/PrivateFolder.h"

#include <windows.h>

#include <vector>

#include "foundation/Win32Handles.h"

namespace qbwke {

bool CreatePrivateFolder(const std::wstring& path)
{
    qb::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    DWORD size = 0;
    // Expected to fail: it only reports the buffer size the second call needs.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> userBuffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, userBuffer.data(), size, &size)) return false;
    PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;

    // ACCESS_ALLOWED_ACE already counts the SID's first DWORD, hence the subtraction: a 28-byte
    // SID gives 8 + 12 - 4 + 28 = 44.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
    std::vector<unsigned char> aclBuffer((aclSize + 3) & ~3u);
    auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        // Nothing inherited from the folder above is added.
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    return CreateDirectoryW(path.c_str(), &attributes) != FALSE;
}

} // namespace qbwke
