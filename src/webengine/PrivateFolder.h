#pragma once
// A folder that only the current user can open: a protected access list with
// one entry, for this user, inherited by everything made inside.
#include <string>

namespace qbwke {

// Creates the folder; false when it exists already or cannot be made private.
bool CreatePrivateFolder(const std::wstring& path);

} // namespace qbwke
