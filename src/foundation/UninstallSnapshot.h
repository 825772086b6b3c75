#pragma once
// The display names of every uninstall registration, read in one pass, for
// callers that check many programs at once. Answers like IsInstalledForUser
// and IsInstalledForMachine, which read the registry again for each question.
#include <string>
#include <vector>

class UninstallSnapshot {
public:
    // Reads the user's registrations and the machine's (both registry views).
    static UninstallSnapshot Take();

    // A display name contains `displayNamePart` (same letter case); an empty
    // part matches nothing.
    bool IsInstalledForUser(const std::wstring& displayNamePart) const;
    bool IsInstalledForMachine(const std::wstring& displayNamePart) const;

    size_t UserCount() const { return user_.size(); }
    size_t MachineCount() const { return machine_.size(); }

private:
    std::vector<std::wstring> user_;
    std::vector<std::wstring> machine_;
};
