/*
 * Exercises command dispatch from a raw command line down to the options a command receives.
 * Constructing a command is all a test does to make it known to DispatchCommandLine and
 * FindCommand, so the order of the declarations is the order of registration. TearDown empties the
 * registry after each test, which keeps names from one test out of the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Command.h"

namespace {

struct RecordingCommand : CCommand {
    explicit RecordingCommand(const std::wstring& name) : CCommand(name) {}
    bool Execute() override
    {
        ++runs;
        return true;
    }
    int runs = 0;
};

class CommandRegistryTest : public testing::Test {
protected:
    void TearDown() override { DestroyCommandRegistry(); }
};

TEST_F(CommandRegistryTest, DispatchPicksTheCommandByItsFirstWord)
{
    RecordingCommand plain(L""), status(L"ByStatusBar"), toolbox(L"ByToolbox");
    struct Case {
        const wchar_t* line;
        RecordingCommand* expected;
        const wchar_t* arguments;
    };
    const std::vector<Case> cases = {
        {L"", &plain, L""},
        {L"ByStatusBar", &status, L""},
        {L"ByStatusBar x y", &status, L"x y"},
        {L"ByToolbox", &toolbox, L""},
        {L" leading", &plain, L"leading"},  // a leading blank names the empty command
        {L"bystatusbar", nullptr, L""},      // names are case-sensitive
        {L"Unknown", nullptr, L""},
        {L"ByToolbox\t", nullptr, L""},      // only a blank ends the name
    };
    for (const auto& c : cases) {
        // The same three commands serve all rows, so their counters restart here and a count of 1
        // belongs to the current line alone.
        plain.runs = status.runs = toolbox.runs = 0;
        CCommand* ran = DispatchCommandLine(c.line);
        EXPECT_EQ(c.expected, ran) << "line: \"" << testing::PrintToString(std::wstring(c.line)) << "\"";
        if (c.expected) {
            EXPECT_EQ(1, c.expected->runs);
            EXPECT_EQ(c.arguments, c.expected->Arguments());
        }
        // Shows that an unknown name does not end up at the command with the empty name.
        EXPECT_EQ(c.expected == &plain ? 1 : 0, plain.runs);
    }
}

TEST_F(CommandRegistryTest, UnknownNameFallsBackToC0)
{
    RecordingCommand fallback(L"c0");
    EXPECT_EQ(&fallback, DispatchCommandLine(L"Whatever else"));
    EXPECT_EQ(L"else", fallback.Arguments());
}

TEST_F(CommandRegistryTest, FirstRegistrationOfANameWins)
{
    // Declared left to right, so first is registered before second.
    RecordingCommand first(L"Same"), second(L"Same");
    EXPECT_EQ(&first, FindCommand(L"Same"));
}

TEST_F(CommandRegistryTest, ArgumentsSplitIntoOptions)
{
    RecordingCommand command(L"Run");
    // Doubled blanks yield no empty option, and a word splits at its first equals sign:
    // path=C:\a=b gives the key path and the value C:\a=b.
    DispatchCommandLine(L"Run  mode=fast  verbose path=C:\\a=b");
    const auto& options = command.Options();
    ASSERT_EQ(3u, options.size());
    EXPECT_EQ(L"fast", options.at(L"mode"));
    EXPECT_EQ(L"", options.at(L"verbose"));
    EXPECT_EQ(L"C:\\a=b", options.at(L"path"));
}

} // namespace
