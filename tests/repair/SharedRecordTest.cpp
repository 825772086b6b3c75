/*
 * Checks a record of numbered settings that processes share through a named file mapping. The
 * fixture hands each test a version string and a temporary folder; the version becomes part of the
 * mapping's name, so processes meet in one record when they use the same version. Tests open the
 * record in this process and, where a second process matters, start a helper program whose
 * arguments are a script of steps such as set, expect, signal and wait. The helper answers through
 * its exit code, so a failed step there shows up as a failed comparison here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RepairTestUtil.h"
#include "repair/model/ShareConfigManager.h"

using namespace qb::repair;

namespace {

// Runs the peer program with the given arguments and returns its exit code (-1 if it could not run).
struct Peer {
    // A null hProcess means nothing is running: before Start, after a failed Start and after
    // Finish.
    PROCESS_INFORMATION pi{};
    bool Start(const std::wstring& args)
    {
        // CreateProcessW may write into its command line, so this must be a modifiable string. The
        // quotes keep a program path with blanks in one piece.
        std::wstring line = L"\"" + qbtest::HelperPath(L"repair_record_peer.exe") + L"\" " + args;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    // Waits up to 60 seconds and returns the exit code, or -2 when the wait does not succeed.
    // Clearing pi at the end makes a second call return -1 without touching the closed handles.
    int Finish()
    {
        if (!pi.hProcess) return -1;
        DWORD code = 0;
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) code = static_cast<DWORD>(-2);
        else GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        pi = {};
        return static_cast<int>(code);
    }
    // An ASSERT that leaves a test early still waits for a started peer here; after an explicit
    // Finish this does nothing.
    ~Peer() { Finish(); }
};

int RunPeer(const std::wstring& args)
{
    Peer peer;
    if (!peer.Start(args)) return -1;
    return peer.Finish();
}

class SharedRecord : public ::testing::Test {
protected:
    // Returns a fresh copy each time, so a test can change one option and still share the version
    // and folder with its peers.
    SharedRecordOptions Options() const
    {
        SharedRecordOptions options;
        options.version = version;
        options.tempFolder = folder.Path();
        return options;
    }
    std::wstring PeerArgs(const std::wstring& extra) const
    {
        std::wstring f = folder.Path();
        return version + L" \"" + f.substr(0, f.size() - 1) + L"\\\\\" " + extra;
    }

    // Fixture members outlive the locals of a test body, so the managers are destroyed before this
    // folder object.
    qbtest::TempFolder folder;
    std::wstring version = repairtest::UniqueVersion();
};

TEST_F(SharedRecord, NamesCarryTheVersionAndTheSettingsCount)
{
    // The version keeps its default here. The expected names are that version, 10.3.0.21227,
    // followed directly by the settings count, 208.
    SharedRecordOptions options;
    options.tempFolder = L"C:\\T\\";
    SharedRecordNames names = SharedRecordNames::Make(options);
    EXPECT_EQ(L"__Qb__10.3.0.21227208", names.mainMapping);
    EXPECT_EQ(L"__Qb__TEMP__10.3.0.21227208", names.tempMapping);
    EXPECT_EQ(L"C:\\T\\QuorbalinInputQuorbalin10.3.0.21227208", names.backingFile);
    // The per-process names append the decimal process id, so process 4321 would get a mapping
    // name ending in 212272084321.
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(L"__Qb__10.3.0.21227208" + pid, names.perProcessMapping);
    EXPECT_EQ(names.backingFile + pid, names.perProcessBackingFile);
}

TEST_F(SharedRecord, TwoProcessesSeeEachOthersWrites)
{
    CShareVariableManager variables(Options());
    CShareConfigManager manager(&variables);
    ASSERT_TRUE(manager.InitSettings(folder.Path(), L""));
    ASSERT_TRUE(variables.Mapping().Created());
    EXPECT_EQ(SharedRecordSource::PageFile, variables.Mapping().Source());
    ASSERT_TRUE(manager.SetShareValue(134, 1234));

    // The peer opens the record without resetting it, sees our value and writes its own.
    EXPECT_EQ(0, RunPeer(PeerArgs(L"init expect 134 1234 expect 76 0 set 76 1 set 135 -9")));
    // RunPeer returned after the peer had ended, so both writes are complete and must be visible
    // without another InitSettings.
    EXPECT_EQ(1, manager.GetShareValue(76));
    EXPECT_EQ(-9, manager.GetShareValue(135));
}

TEST_F(SharedRecord, AnotherVersionNeverSeesTheRecord)
{
    CShareVariableManager variables(Options());
    ASSERT_TRUE(variables.InitSettings(folder.Path(), L""));
    ASSERT_TRUE(variables.Shared().SetValue(76, 1));
    SharedRecordOptions other = Options();
    // One more character in the version gives a different mapping name. The first record is still
    // open with 76 set to 1, so a 0 below shows that the second one is separate.
    other.version += L"1";
    CShareVariableManager second(other);
    ASSERT_TRUE(second.InitSettings(folder.Path(), L""));
    EXPECT_TRUE(second.Mapping().Created());
    EXPECT_EQ(0, second.Shared().GetValue(76));
}

TEST_F(SharedRecord, FallsBackToABackingFileWhenThePageFileIsRefused)
{
    SharedRecordOptions options = Options();
    options.refusePageFile = true;
    CShareVariableManager variables(options);
    ASSERT_TRUE(variables.InitSettings(folder.Path(), L""));
    ASSERT_TRUE(variables.IsShared());
    EXPECT_TRUE(variables.Mapping().Created());
    EXPECT_EQ(SharedRecordSource::TempFile, variables.Mapping().Source());
    const std::wstring backing = folder.Path() + L"QuorbalinInputQuorbalin" + version + L"208";
    EXPECT_TRUE(repairtest::FileExists(backing));
    // Text 146 was never set by this test, so finding it shows that the file-backed record was
    // filled with defaults too.
    EXPECT_EQ(L"Arial", std::wstring(variables.Shared().GetText(146)));
    ASSERT_TRUE(variables.Shared().SetValue(77, 1));

    // A second process is refused the page file too and opens the temporary mapping as it is.
    EXPECT_EQ(0, RunPeer(PeerArgs(L"--refuse-page-file init expect 77 1 set 65 3")));
    EXPECT_EQ(3, variables.Shared().GetValue(65));
}

TEST_F(SharedRecord, WithoutAViewTheRecordIsPrivateWithDefaults)
{
    SharedRecordOptions options = Options();
    options.refuseView = true;
    CShareVariableManager variables(options);
    CShareConfigManager manager(&variables);
    ASSERT_TRUE(manager.InitSettings(folder.Path(), L""));
    EXPECT_FALSE(variables.IsShared());
    EXPECT_EQ(0, manager.GetShareValue(76));
    // Setting 1 defaults to 1, which tells a record filled with defaults from one that is merely
    // zeroed.
    EXPECT_EQ(1, manager.GetShareValue(1));
    EXPECT_TRUE(manager.SetShareValue(76, 1));
    EXPECT_EQ(1, manager.GetShareValue(76));
}

TEST_F(SharedRecord, TwoProcessesCreatingAtOnceShareOneRecordFilledOnce)
{
    const std::wstring tag = version;
    // Manual-reset events, initially unset: one SetEvent releases both peers, and an event stays
    // set for a peer that starts waiting late. They exist before the peers start, under names that
    // carry this test's version.
    auto makeEvent = [&](const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, (tag + name).c_str()); };
    qb::UniqueHandle go(makeEvent(L"go")), doneA(makeEvent(L"doneA")), doneB(makeEvent(L"doneB")),
        read(makeEvent(L"read"));
    ASSERT_TRUE(go && doneA && doneB && read);

    // The creator waits between creating and filling; a peer that wrote in
    // that gap would lose its value to the defaults.
    auto steps = [&](const wchar_t* done, const wchar_t* setId, const wchar_t* setValue, const wchar_t* otherId,
                     const wchar_t* otherValue) {
        // Each peer waits for go, opens the record, writes its own value, signals done, waits for
        // read and then checks the other's value. Peer a sets 65 to 7 and expects 94 to be 9; peer
        // b does the reverse.
        return PeerArgs(L"--fill-delay 400 wait " + tag + L"go init set " + setId + L" " + setValue + L" signal " +
                        tag + done + L" wait " + tag + L"read expect " + otherId + L" " + otherValue);
    };
    Peer a, b;
    ASSERT_TRUE(a.Start(steps(L"doneA", L"65", L"7", L"94", L"9")));
    ASSERT_TRUE(b.Start(steps(L"doneB", L"94", L"9", L"65", L"7")));
    SetEvent(go.get());
    HANDLE done[] = {doneA.get(), doneB.get()};
    // Both writes must be finished before read is set, otherwise a peer could check for a value
    // not yet written.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, done, TRUE, 30000));
    SetEvent(read.get());
    const int codeA = a.Finish(), codeB = b.Finish();
    EXPECT_EQ(100, codeA + codeB) << codeA << " " << codeB;  // one creator, no failed step
    // Together with the sum this leaves 0 and 100 as the possible pair; a sum such as 101 and -1
    // is ruled out.
    EXPECT_TRUE(codeA == 0 || codeA == 100);
}

} // namespace

#include <aclapi.h>
#include <sddl.h>

namespace {

// The record's DACL lets everyone, and app-container processes where the
// system knows that group, open it.
TEST_F(SharedRecord, TheMappingGrantsEveryoneAndAppContainers)
{
    CShareVariableManager variables(Options());
    ASSERT_TRUE(variables.InitSettings(folder.Path(), L""));
    // READ_CONTROL is the access right needed to read the DACL; no view of the record is mapped.
    qb::UniqueHandle mapping(OpenFileMappingW(READ_CONTROL, FALSE, variables.Mapping().Names().mainMapping.c_str()));
    ASSERT_TRUE(mapping);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, GetSecurityInfo(mapping.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &descriptor));
    // A null DACL would also let everyone in, but it has no entries to compare.
    ASSERT_NE(nullptr, dacl);
    std::vector<std::wstring> sids;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        // Entries of other types are skipped, so positions in sids count the allow entries alone.
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(&ace->SidStart, &text)) {
            sids.emplace_back(text);
            LocalFree(text);
        }
    }
    // dacl points into this descriptor, so it must not be used after this call.
    LocalFree(descriptor);
    ASSERT_FALSE(sids.empty());
    EXPECT_EQ(L"S-1-1-0", sids[0]);  // Everyone first
    PSID packages = nullptr;
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    // The first call passes no buffers and just asks for the sizes; sidSize stays 0 when the name
    // cannot be resolved.
    LookupAccountNameW(nullptr, L"ALL APPLICATION PACKAGES", nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) {
        std::printf("note: this system does not know ALL APPLICATION PACKAGES\n");
        return;
    }
    std::vector<BYTE> sid(sidSize);
    std::vector<wchar_t> domain(domainSize);
    ASSERT_TRUE(LookupAccountNameW(nullptr, L"ALL APPLICATION PACKAGES", sid.data(), &sidSize, domain.data(),
                                   &domainSize, &use));
    packages = sid.data();
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(packages, &text));
    ASSERT_GE(sids.size(), 2u);
    EXPECT_EQ(std::wstring(text), sids[1]);
    LocalFree(text);
}

} // namespace
