/*
 * Keeps a process-wide map from names to commands and runs the one that a command line names.
 * Constructing a command registers it; dispatch then looks up the first word, passes on the
 * remaining text and calls Execute. The map holds plain pointers, so a command must outlive its
 * last lookup.
 */
#include "foundation/Command.h"

namespace {

using Registry = std::map<std::wstring, CCommand*>;

// Created by the first registration, which happens during static
// initialisation: a pointer avoids depending on initialisation order.
Registry*& RegistryPointer()
{
    static Registry* registry = nullptr;
    return registry;
}

} // namespace

CCommand::CCommand(const std::wstring& name) { RegisterCommand(name, this); }

void CCommand::SetArguments(const std::wstring& text)
{
    arguments_ = text;
    options_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == L' ') ++pos;
        size_t end = text.find(L' ', pos);
        if (end == std::wstring::npos) end = text.size();
        if (end > pos) {
            std::wstring word = text.substr(pos, end - pos);
            // Splits at the first "=" only: "x=y=z" gives "x" the value "y=z". emplace keeps the
            // first of repeated names, so "a=1 a=2" leaves "1".
            size_t eq = word.find(L'=');
            if (eq == std::wstring::npos)
                options_.emplace(word, std::wstring());
            else
                options_.emplace(word.substr(0, eq), word.substr(eq + 1));
        }
        pos = end;
    }
}

void RegisterCommand(const std::wstring& name, CCommand* command)
{
    Registry*& registry = RegistryPointer();
    if (!registry) registry = new Registry;
    registry->emplace(name, command);
}

CCommand* FindCommand(const std::wstring& name)
{
    Registry* registry = RegistryPointer();
    if (!registry) return nullptr;
    auto it = registry->find(name);
    return it == registry->end() ? nullptr : it->second;
}

CCommand* DispatchCommandLine(const std::wstring& commandLine)
{
    size_t blank = commandLine.find(L' ');
    std::wstring name = blank == std::wstring::npos ? commandLine : commandLine.substr(0, blank);
    CCommand* command = FindCommand(name);
    // The unmatched first word is dropped here too: "foo a=1" hands "c0" just "a=1".
    if (!command) command = FindCommand(L"c0");
    if (!command) return nullptr;
    if (blank != std::wstring::npos) command->SetArguments(commandLine.substr(blank + 1));
    command->Execute();
    return command;
}

void DestroyCommandRegistry()
{
    Registry*& registry = RegistryPointer();
    delete registry;
    // The null makes later lookups return nullptr instead of reading the freed map.
    registry = nullptr;
}
