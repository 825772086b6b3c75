#pragma once
// A generated avatar for a signed-in user: a coloured disc with the first
// character of the nickname, saved as a 96 x 96 PNG.
#include <string>

namespace usercenter {

// False when the image cannot be drawn or written.
bool WriteAvatar(const std::wstring& path, const std::wstring& nickName);

} // namespace usercenter
