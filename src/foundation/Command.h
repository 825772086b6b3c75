#pragma once
// Commands selected by the first word of a program's command line. Each
// command registers itself under its name when it is constructed (the
// programs keep them as static objects); the registry does not own them.
#include <map>
#include <string>

class CCommand {
public:
    explicit CCommand(const std::wstring& name);
    virtual ~CCommand() = default;
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;

    // Runs the command; true when it showed its window.
    virtual bool Execute() { return false; }

    // The text after the command's name, and the options split from it:
    // blank-separated words, "name=value" or a bare "name" (value empty).
    void SetArguments(const std::wstring& text);
    const std::wstring& Arguments() const { return arguments_; }
    const std::map<std::wstring, std::wstring>& Options() const { return options_; }

private:
    std::wstring arguments_;
    std::map<std::wstring, std::wstring> options_;
};

// The process-wide registry. A name already present keeps its first command.
void RegisterCommand(const std::wstring& name, CCommand* command);
CCommand* FindCommand(const std::wstring& name);
// Picks the command named by the first word (exact, case-sensitive), or the
// one named "c0" in its place; hands it the rest of the line and runs it.
// Returns the command that ran, or nullptr when none was found.
CCommand* DispatchCommandLine(const std::wstring& commandLine);
// Frees the registry (not the commands). A later registration makes a new one.
void DestroyCommandRegistry();
