/*
 * Picks the server's mode from its command line by trying the text after each dash or slash
 * against a small table of words, and falls back to serving when none fits.
 */
#include "CommandLine.h"

#include <cwctype>

namespace broker {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// True when `text` starts with `word` (any case) followed by a blank or the end.
bool StartsWithWord(std::wstring_view text, std::wstring_view word)
{
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::towupper(text[i]) != std::towupper(word[i])) return false;
    }
    // The boundary check keeps RegServer from matching the front of RegServerPerUser, so table
    // order does not matter.
    return text.size() == word.size() || IsBlank(text[word.size()]);
}

} // namespace

ServerCommand ParseServerCommand(std::wstring_view commandLine)
{
    static const struct {
        const wchar_t* word;
        ServerCommand command;
    } kWords[] = {
        {L"RegServer", ServerCommand::RegServer},
        {L"UnregServer", ServerCommand::UnregServer},
        {L"RegServerPerUser", ServerCommand::RegServerPerUser},
        {L"UnregServerPerUser", ServerCommand::UnregServerPerUser},
    };
    for (size_t i = 0; i < commandLine.size(); ++i) {
        // A dash inside a path is tried too: in "C:\my-app\x.exe /RegServer" the text after it
        // matches nothing and the scan goes on.
        if (commandLine[i] != L'-' && commandLine[i] != L'/') continue;
        std::wstring_view rest = commandLine.substr(i + 1);
        for (const auto& entry : kWords) {
            if (StartsWithWord(rest, entry.word)) return entry.command;
        }
    }
    return ServerCommand::Serve;
}

} // namespace broker
