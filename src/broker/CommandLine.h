#pragma once
#include <string_view>

namespace broker {

enum class ServerCommand { Serve, RegServer, UnregServer, RegServerPerUser, UnregServerPerUser };

// The first recognised word after a '-' or '/' decides, without regard to
// case; anything else (COM's "-Embedding" among it) runs the server.
ServerCommand ParseServerCommand(std::wstring_view commandLine);

} // namespace broker
