// The real server under COM: activation from this test process (a client of
// its own), calls through the vtable and by name, and the server's lifetime.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>
#include <vector>
#include <string>

#include "BrokerTestSupport.h"
#include "ImeBroker.h"
#include "foundation/Win32Handles.h"
#include "support/TestSandbox.h"

namespace {

using namespace brokertest;

// Owns a BSTR for the length of a call. The length comes from the string object and not from a
// terminator, so a zero inside the text is carried along. Copying is ruled out because two owners
// would free the same string.
class Bstr {
public:
    explicit Bstr(const std::wstring& text) : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return value_; }

private:
    BSTR value_;
};

// Directories count as well, since anything with attributes is taken as present.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WaitForFile(const std::wstring& path, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!FileExists(path)) {
        // Subtracting unsigned tick counts stays right when the counter wraps to zero. The file is
        // looked for before the clock, so one that already exists succeeds even with a timeout of
        // 0.
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

// The child's command line: sleep `ms`, then write `file`.
std::wstring ChildCommand(DWORD ms, const std::wstring& file)
{
    // Both paths are quoted because either may contain spaces, which would split them into several
    // arguments.
    return L"\"" + qbtest::HelperPath(L"broker_child.exe") + L"\" " + std::to_wstring(ms) + L" \"" + file + L"\"";
}

// Registers the broker once for all tests here, but lets no test begin while a broker process from
// an earlier one is still running. Otherwise a test could be served by the old process, and the
// checks on its lifetime and on the number of processes would mean nothing.
class BrokerServer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RemoveAllRegistration();
        // Activation looks classes up under the machine's classes only here.
        registered_ = RunBroker(L"/RegServer") == 0;
    }
    static void TearDownTestSuite()
    {
        // The server lingers for about a second after its last client, so it is given time to end
        // before its registration is taken away.
        WaitForNoBroker(10000);
        RemoveAllRegistration();
    }

    void SetUp() override
    {
        std::wstring problem = RpcSsProblem();
        ASSERT_TRUE(problem.empty()) << testing::PrintToString(problem);
        ASSERT_TRUE(registered_) << "VtImeBroker.exe /RegServer failed";
        ASSERT_TRUE(WaitForNoBroker(10000)) << "a broker from an earlier test is still running";
        ASSERT_TRUE(com_.ok());
    }

    static HRESULT CreateBroker(qb::ComPtr<IImeCmdBroker>* broker)
    {
        // Asking for a local server forces a separate process, so calls on the returned pointer
        // cross process boundaries.
        return CoCreateInstance(CLSID_ImeCmdBroker, nullptr, CLSCTX_LOCAL_SERVER, IID_IImeCmdBroker,
                                broker->put_void());
    }

    // The one running broker process, opened for waiting.
    static qb::UniqueHandle OpenTheServer()
    {
        std::vector<DWORD> ids = BrokerProcesses();
        // With none or several running there is no telling which one is meant, so the handle stays
        // empty and the caller's assertion fails.
        if (ids.size() != 1) return {};
        // Opened for waiting and querying, with no right to terminate. The handle stays valid
        // after the process has ended, so a test can still wait on it.
        return qb::UniqueHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[0]));
    }

    static inline bool registered_ = false;
    // A member of the fixture, so it outlives the interface pointers local to a test: they must be
    // released before COM is closed on this thread.
    qb::ScopedCom com_{COINIT_APARTMENTTHREADED};
    qbtest::TempFolder temp_;
};

TEST_F(BrokerServer, AddThroughTheVtableAndByName)
{
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    LONG sum = 0;
    EXPECT_EQ(broker->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(broker->Add(LONG_MAX, 1, &sum), S_OK);  // wraps, no fault
    EXPECT_EQ(sum, LONG_MIN);

    // A script client: name to DISPID, then Invoke with the arguments reversed.
    qb::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(broker->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(L"Add");
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 1);
    VARIANT args[2];
    VariantInit(&args[0]);
    // The last argument comes first in the array: args[1] holds the 2 and args[0] the 3.
    VariantInit(&args[1]);
    args[1].vt = VT_I4;
    args[1].lVal = 2;
    args[0].vt = VT_I4;
    args[0].lVal = 3;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    // The sum, an output parameter in the direct call, arrives here as the return value.
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 5);

    LPOLESTR unknown = const_cast<LPOLESTR>(L"Subtract");
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    // A count of 1 says that the object offers type information.
    EXPECT_EQ(count, 1u);
}

TEST_F(BrokerServer, CreateProcessOfAMissingProgramReportsFalse)
{
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    Bstr missing(temp_ / L"no-such-program.exe");
    // S_FALSE is a success code, so SUCCEEDED would accept it. A caller has to compare with S_OK
    // to learn whether the program started.
    EXPECT_EQ(broker->CreateProcess(missing.get(), VARIANT_FALSE), S_FALSE);
    EXPECT_EQ(broker->CreateProcess(nullptr, VARIANT_FALSE), S_FALSE);  // null is an empty command
    Bstr empty(L"");
    // Asking to wait must not hang when there is no process to wait for.
    EXPECT_EQ(broker->CreateProcess(empty.get(), VARIANT_TRUE), S_FALSE);
}

TEST_F(BrokerServer, CreateProcessWaitsOnlyForVariantTrue)
{
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    const struct {
        VARIANT_BOOL wait;
        // VARIANT_TRUE is -1, so the 1 in the second row is a different value and does not wait.
        // The child sleeps 1500 ms before it writes its file, so a file that exists right on
        // return means the call waited.
        bool finishedOnReturn;
    } cases[] = {{VARIANT_TRUE, true}, {1, false}, {VARIANT_FALSE, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        // A new name for each row, so the file of an earlier row cannot pass for this one's.
        std::wstring file = temp_ / (L"done" + std::to_wstring(n++) + L".txt");
        Bstr command(ChildCommand(1500, file));
        EXPECT_EQ(broker->CreateProcess(command.get(), c.wait), S_OK);
        EXPECT_EQ(FileExists(file), c.finishedOnReturn);
        // Also lets the child finish in the rows that do not wait, before the next row begins or
        // the temporary folder goes.
        EXPECT_TRUE(WaitForFile(file, 10000));
    }
}

TEST_F(BrokerServer, CreateProcessRefusesCommandsTooLongOrWithAZeroInside)
{
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    // The longest command that fits still starts...
    std::wstring fits = temp_ / L"fits.txt";
    std::wstring command = ChildCommand(0, fits);
    // Guards the subtraction below: the sizes are unsigned, so a longer command, from a deep
    // temporary folder, would wrap to a huge count.
    ASSERT_LT(command.size(), 999u);
    // Trailing spaces add length without changing the child's arguments. 999 characters and the
    // terminating zero make 1000.
    command.append(999 - command.size(), L' ');
    Bstr longest(command);
    EXPECT_EQ(broker->CreateProcess(longest.get(), VARIANT_TRUE), S_OK);
    EXPECT_TRUE(FileExists(fits));

    // ...one more character is refused rather than cut, and nothing starts.
    std::wstring tooLongFile = temp_ / L"toolong.txt";
    std::wstring tooLong = ChildCommand(0, tooLongFile);
    tooLong.append(1000 - tooLong.size(), L' ');
    Bstr refused(tooLong);
    EXPECT_EQ(broker->CreateProcess(refused.get(), VARIANT_TRUE), E_INVALIDARG);
    std::wstring huge = ChildCommand(0, tooLongFile) + std::wstring(5000, L'x');
    Bstr hugeCommand(huge);
    EXPECT_EQ(broker->CreateProcess(hugeCommand.get(), VARIANT_TRUE), E_INVALIDARG);

    // A zero inside would cut the command where the system reads it.
    std::wstring zeroFile = temp_ / L"zero.txt";
    // Up to the zero this is a valid command that would write its file. Code that stopped reading
    // there would run it, and the file checked at the end would show it.
    std::wstring withZero = ChildCommand(0, zeroFile) + std::wstring(1, L'\0') + L" more";
    Bstr zero(withZero);
    EXPECT_EQ(broker->CreateProcess(zero.get(), VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(broker->CreateUIProcess(zero.get()), E_INVALIDARG);
    EXPECT_EQ(broker->ShellExecuteExBroker(zero.get()), E_INVALIDARG);
    // Gives a child that was started after all the time to write its file; it was told to sleep 0
    // ms.
    Sleep(500);
    EXPECT_FALSE(FileExists(tooLongFile));
    EXPECT_FALSE(FileExists(zeroFile));
}

TEST_F(BrokerServer, CreateUIProcessOfNothingReportsFalse)
{
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    Bstr empty(L"");
    EXPECT_EQ(broker->CreateUIProcess(empty.get()), S_FALSE);
    EXPECT_EQ(broker->CreateUIProcess(nullptr), S_FALSE);
    Bstr missing(temp_ / L"no-such-program.exe");
    EXPECT_EQ(broker->CreateUIProcess(missing.get()), S_FALSE);
}

// The shell tells the user when it cannot open something; this answers its
// message box in the broker so the call can return.
class ShellErrorCloser {
public:
    ShellErrorCloser() : thread_([this] { Run(); }) {}
    ~ShellErrorCloser()
    {
        // The flag comes before the join, or the loop would never end. The thread may take another
        // 100 ms to notice it.
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        while (!stop_) {
            EnumWindows(&ShellErrorCloser::Close, 0);
            Sleep(100);
        }
    }
    static BOOL CALLBACK Close(HWND hwnd, LPARAM)
    {
        wchar_t className[16] = {};
        GetClassNameW(hwnd, className, 16);
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        std::vector<DWORD> brokers = BrokerProcesses();
        // #32770 is the window class of dialogs and message boxes. Checking the process as well
        // keeps dialogs of other programs untouched.
        if (wcscmp(className, L"#32770") == 0 && std::find(brokers.begin(), brokers.end(), process) != brokers.end()) {
            // Posted and not sent, so this thread does not wait for the box to handle it. The
            // message is the same as pressing OK.
            PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
            ++closed_;
        }
        // TRUE keeps the enumeration going, as there may be more than one box.
        return TRUE;
    }

    std::atomic<bool> stop_{false};
    // Static because the callback has no object to count in. It adds up over all instances, so a
    // user compares the values before and after.
    static inline std::atomic<int> closed_{0};
    // Declared after the flag, because members are set up in order and the thread reads the flag
    // as soon as it starts.
    std::thread thread_;

public:
    // Message boxes of the broker answered so far.
    static int Closed() { return closed_; }
};

TEST_F(BrokerServer, ShellExecuteReportsWhetherTheShellStartedIt)
{
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    {
        // The shell's failure is the caller's answer, never a box the person
        // must close (the closer is there only so a regression cannot hang).
        ShellErrorCloser closer;
        // Read after the closer has started, so the comparison below covers the two calls in
        // between.
        int before = ShellErrorCloser::Closed();
        Bstr missing(temp_ / L"no-such-document.xyz");
        EXPECT_EQ(broker->ShellExecuteExBroker(missing.get()), S_FALSE);
        Bstr unknownScheme(L"qb-no-such-scheme:anything");
        EXPECT_EQ(broker->ShellExecuteExBroker(unknownScheme.get()), S_FALSE);
        EXPECT_EQ(before, ShellErrorCloser::Closed()) << "the broker showed a message box";
    }
    Bstr empty(L"");
    EXPECT_EQ(broker->ShellExecuteExBroker(empty.get()), S_FALSE);
    EXPECT_EQ(broker->ShellExecuteExBroker(nullptr), S_FALSE);

    std::wstring marker = qbtest::HelperPath(L"broker_child.ran");
    // Removes the marker of an earlier run, which would let the wait below succeed at once. The
    // child is started here without arguments, so it is this marker that shows it ran.
    DeleteFileW(marker.c_str());
    Bstr child(qbtest::HelperPath(L"broker_child.exe"));
    EXPECT_EQ(broker->ShellExecuteExBroker(child.get()), S_OK);
    EXPECT_TRUE(WaitForFile(marker, 10000));
    DeleteFileW(marker.c_str());
}

// A window of this client that records the first key it receives.
struct KeyWindow {
    static inline UINT lastKey = 0;
    static inline LPARAM extraInfo = 0;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_KEYDOWN && lastKey == 0) {
            lastKey = static_cast<UINT>(wParam);
            // The extra information belongs to the message this thread retrieved last, so it has
            // to be read while the key is being handled.
            extraInfo = GetMessageExtraInfo();
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

TEST_F(BrokerServer, KeybdEventReachesTheFocusedWindowOfTheClient)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &KeyWindow::Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QbBrokerKeyTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"QbBrokerKeyTest", L"key test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                  200, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // Injected keys go to the window that has the focus in the foreground, so the test window has
    // to be that one before the broker is called.
    SetForegroundWindow(window);
    SetFocus(window);
    // Handles messages for up to the given time but returns as soon as a key is recorded. Without
    // it the window would receive nothing, because its messages are delivered on this thread.
    auto pump = [](DWORD ms) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (KeyWindow::lastKey) return;
            Sleep(10);
        }
    };
    // Lets the window come up and take the focus. A stray key that arrives meanwhile is dropped by
    // the reset below.
    pump(500);
    KeyWindow::lastKey = 0;

    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    const BYTE key = VK_F8;
    const BYTE scan = static_cast<BYTE>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    // The low half of the extra value is 0x00000001 and the high half 0x12345678, so a window that
    // sees 1 received just the low half.
    EXPECT_EQ(broker->KeybdEvent(key, scan, 0, 0x1234567800000001LL), S_OK);
    // The key is released again, since an injected press would otherwise stay down for the whole
    // session.
    EXPECT_EQ(broker->KeybdEvent(key, scan, KEYEVENTF_KEYUP, 0), S_OK);
    pump(3000);
    EXPECT_EQ(KeyWindow::lastKey, key);
    // Only the low 32 bits of the extra information travel with the key.
    EXPECT_EQ(KeyWindow::extraInfo, static_cast<LPARAM>(1));
    DestroyWindow(window);
}

TEST_F(BrokerServer, UnrecognisedOptionRunsTheServerUntilItsClientLetsGo)
{
    // One letter more than a known option, so it does not match as a whole word and the program
    // runs as a server.
    std::wstring commandLine = L"\"" + BrokerPath() + L"\" /RegServers";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started));
    qb::UniqueHandle server(started.hProcess), thread(started.hThread);
    // A registration would have ended by now; a server waits for clients.
    ASSERT_EQ(WaitForSingleObject(server.get(), 1500), static_cast<DWORD>(WAIT_TIMEOUT));
    {
        // The block ends the client's only reference before the wait for the server's end begins.
        qb::ComPtr<IImeCmdBroker> broker;
        ASSERT_EQ(CreateBroker(&broker), S_OK);
        LONG sum = 0;
        EXPECT_EQ(broker->Add(2, 3, &sum), S_OK);
        EXPECT_EQ(BrokerProcesses().size(), 1u) << "the client should have used the running server";
    }
    // Killing it would leave its class object registered with the system
    // under Wine: it must end by itself.
    ASSERT_EQ(WaitForSingleObject(server.get(), 5000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(server.get(), &code);
    EXPECT_EQ(code, 0u);
}

TEST_F(BrokerServer, ServerEndsAboutOneSecondAfterTheLastRelease)
{
    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    LONG sum = 0;
    ASSERT_EQ(broker->Add(2, 3, &sum), S_OK);
    // Opened while the client still holds its object; after the release the process might be gone
    // before it could be found.
    qb::UniqueHandle server = OpenTheServer();
    ASSERT_TRUE(server) << "expected exactly one broker process";
    broker.reset();
    DWORD released = GetTickCount();
    ASSERT_EQ(WaitForSingleObject(server.get(), 10000), WAIT_OBJECT_0);
    DWORD elapsed = GetTickCount() - released;
    // The limits leave room around one second: the tick count is coarse, and a busy machine may
    // end the process late.
    EXPECT_GE(elapsed, 800u);
    EXPECT_LE(elapsed, 3000u);
}

TEST_F(BrokerServer, TwoClientsKeepOneServerUntilBothRelease)
{
    // The process id keeps the event names apart from those of another test run. The other client
    // gets this base name on its command line.
    std::wstring name = L"QbBrokerHold-" + std::to_wstring(GetCurrentProcessId());
    // Both events are manual reset and start unsignalled. They are created before the client
    // starts, so they exist by the time it looks for them.
    qb::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str()));
    qb::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, (name + L"-release").c_str()));
    std::wstring commandLine = L"\"" + qbtest::HelperPath(L"broker_client.exe") + L"\" hold " + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started));
    qb::UniqueHandle client(started.hProcess), clientThread(started.hThread);
    // Waits for the client process too: if it ends early, the result is index 1 and the test fails
    // at once instead of after 30 seconds.
    HANDLE waits[] = {ready.get(), client.get()};
    ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0) << "the other client did not get going";

    qb::ComPtr<IImeCmdBroker> broker;
    ASSERT_EQ(CreateBroker(&broker), S_OK);
    LONG sum = 0;
    EXPECT_EQ(broker->Add(2, 3, &sum), S_OK);
    // An empty handle here would mean that a second broker had been started for the second client.
    qb::UniqueHandle server = OpenTheServer();
    ASSERT_TRUE(server) << "both clients should share one broker process";
    broker.reset();
    // The other client still holds its object: the server stays.
    EXPECT_EQ(WaitForSingleObject(server.get(), 2000), static_cast<DWORD>(WAIT_TIMEOUT));

    // Tells the other client to let go. Its exit is awaited first, so the server's pause has begun
    // before the last wait starts.
    SetEvent(release.get());
    ASSERT_EQ(WaitForSingleObject(client.get(), 10000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(client.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(server.get(), 3000), WAIT_OBJECT_0);
}

TEST_F(BrokerServer, ActivationDuringTheLastSecondStillGetsAWorkingObject)
{
    // From right after the release to past the server's pause.
    for (DWORD delay : {0u, 20u, 100u, 300u, 600u, 900u, 1100u}) {
        // The server lingers for about 1000 ms, so the delays up to 900 fall within its pause and
        // 1100 lands just after it.
        SCOPED_TRACE(delay);
        {
            qb::ComPtr<IImeCmdBroker> first;
            ASSERT_EQ(CreateBroker(&first), S_OK);
            LONG sum = 0;
            ASSERT_EQ(first->Add(1, 1, &sum), S_OK);
        }
        Sleep(delay);
        qb::ComPtr<IImeCmdBroker> second;
        // Whether the old server is still there or a new one has to start, the client must get an
        // object that works. The call to Add proves that, since a pointer alone could lead to a
        // process that is ending.
        ASSERT_EQ(CreateBroker(&second), S_OK);
        LONG sum = 0;
        EXPECT_EQ(second->Add(2, 3, &sum), S_OK);
        EXPECT_EQ(sum, 5);
        second.reset();
        // Lets the server end, so the next delay is measured on a fresh one.
        ASSERT_TRUE(WaitForNoBroker(10000));
    }
}

} // namespace
