/*
 * Runs a table of command lines through the parser that picks how the broker starts. A word counts
 * when a dash or slash stands right before it and it matches whole, in any case; a line with no
 * such word means serving.
 */
#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

using broker::ServerCommand;

TEST(BrokerCommandLine, FirstRecognisedWordAfterDashOrSlashDecides)
{
    // Unknown words are passed over until a known one turns up: in "/x-RegServer" the x means
    // nothing, and the dash inside starts a new word.
    const struct {
        const wchar_t* line;
        ServerCommand expected;
    } cases[] = {
        {L"", ServerCommand::Serve},
        {L"-Embedding", ServerCommand::Serve},
        {L"RegServer", ServerCommand::Serve},  // no dash or slash
        {L"/RegServer", ServerCommand::RegServer},
        {L"-regserver", ServerCommand::RegServer},
        {L"/REGSERVER", ServerCommand::RegServer},
        {L"-UnregServer", ServerCommand::UnregServer},
        {L"/RegServerPerUser", ServerCommand::RegServerPerUser},
        {L"-unregserverperuser", ServerCommand::UnregServerPerUser},
        {L"/RegServerX", ServerCommand::Serve},  // the whole word must match
        {L"-Embedding /UnregServer", ServerCommand::UnregServer},
        {L"/UnregServer /RegServer", ServerCommand::UnregServer},
        {L"\t/RegServer\t", ServerCommand::RegServer},
        {L"/x-RegServer", ServerCommand::RegServer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(broker::ParseServerCommand(c.line), c.expected) << "command line: " << testing::PrintToString(std::wstring(c.line));
    }
}

} // namespace
