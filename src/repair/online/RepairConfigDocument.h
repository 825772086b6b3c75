#pragma once
// The online repair configuration as the download server keeps it: an XML
// document scrambled with a fixed key.
#include <string>
#include <string_view>

namespace qb::repair {

// Scrambling and unscrambling are the same exclusive-or with the key bytes in turn.
void ScrambleRepairConfig(std::string& bytes);

struct RepairConfigValues {
    bool openTrue = false;  // "Open" said "true"
    bool hasUrl = false;    // "RepairExeUrl" was present
    std::wstring repairUrl;
};

// Parses the plain XML. False when it is not well-formed, nests too deeply,
// or its document element is not "TheConfigure".
bool ParseRepairConfig(std::string_view xml, RepairConfigValues& values);

} // namespace qb::repair
