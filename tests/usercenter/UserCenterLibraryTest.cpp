// The user-center library loaded by path, as the office center loads it.
#include "usercenter/UserCenterApi.h"
#include "usercenter/AccountStore.h"
#include "support/TestSandbox.h"
#include "usercenter/PageWindows.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// One call of the callback as it was seen. The content is copied into record during the call;
// pointer is kept just to compare addresses afterwards.
struct Received {
    int code;
    DWORD thread;
    bool hadRecord;
    UserData record;
    const UserData* pointer;
};

// Records every notification; answers with `answer`.
class Listener {
public:
    // The returned function holds this listener's address, so the listener must exist for as long
    // as the library may call it. Calls come in on the library's thread while the test reads on
    // its own, hence the lock around the list.
    UserCenterCallback Callback()
    {
        return [this](int code, UserData* record) {
            std::lock_guard<std::mutex> guard(lock_);
            // Without a record the copy stays zeroed and hadRecord is what tells the two cases
            // apart.
            Received r{code, GetCurrentThreadId(), record != nullptr, {}, record};
            if (record) r.record = *record;
            received_.push_back(r);
            changed_.notify_all();
            return answer_;
        };
    }
    // Takes no lock, so set the answer before the callback is registered.
    void SetAnswer(bool answer) { answer_ = answer; }
    std::vector<Received> All()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }
    // The first notification with `code`, waiting up to 10 s for it.
    std::optional<Received> WaitFor(int code)
    {
        std::unique_lock<std::mutex> guard(lock_);
        std::optional<Received> found;
        // The condition is tested under the lock before the first wait and after each wake-up, so
        // a notification that arrived earlier is found at once. If none comes in ten seconds the
        // result is empty.
        changed_.wait_for(guard, std::chrono::seconds(10), [&] {
            for (const Received& r : received_)
                if (r.code == code) found = r;
            return found.has_value();
        });
        return found;
    }
    // Looks at what has arrived so far and does not wait. To show that something did not happen,
    // let the library finish first, with Drain or a call that returns after the work is done.
    bool Has(int code)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Received& r : received_)
            if (r.code == code) return true;
        return false;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    bool answer_ = true;
};

class UserCenterLibrary : public testing::Test {
protected:
    // Loads the library, looks up its four entry points and points it at this test's own temporary
    // folder. Tests then call init_ themselves, because several need to prepare the folder or the
    // environment before that.
    void SetUp() override
    {
        module_ = LoadLibraryW(qbtest::ProgramPath(L"QbLogin.dll").c_str());
        ASSERT_NE(nullptr, module_);
        init_ = Entry<InitUserCenterProc>(kInitUserCenterName);
        run_ = Entry<RunUserCenterProc>(kRunUserCenterName);
        notify_ = Entry<UserCenterTestNotifyProc>(kUserCenterTestNotifyName);
        setFolder_ = Entry<SetUserCenterDataFolderProc>(kSetUserCenterDataFolderName);
        // A name the library does not export gives a null pointer, caught here before a test calls
        // through it.
        ASSERT_TRUE(init_ && run_ && notify_ && setFolder_);
        // Has to come before init_: registering announces the user remembered in the data folder,
        // and that must not be one from another folder.
        ASSERT_EQ(1, setFolder_(folder_.Path().c_str()));
    }

    template <typename T>
    T Entry(const char* name)
    {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    // Waits until nothing posted to the library's thread before now is pending
    // (code 0 means nothing to the program).
    void Drain() { notify_(0, nullptr); }

    // A visible page of this process (tests run side by side, each with its own pages).
    static HWND FindPage(const wchar_t* cls)
    {
        // Carries the class name into the enumeration and the window out of it; the callback is a
        // plain function without captures, so both travel through its LPARAM.
        struct Search {
            const wchar_t* cls;
            HWND found;
        } search{cls, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                wchar_t name[64] = {};
                GetClassNameW(hwnd, name, 64);
                // TRUE moves on to the next window, FALSE below ends the search at the first
                // match. The process check keeps tests running at the same time from picking up
                // each other's pages.
                if (pid != GetCurrentProcessId() || wcscmp(name, s->cls) != 0 || !IsWindowVisible(hwnd)) return TRUE;
                s->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Pages are opened by the library's thread, so the window may appear some time after run_
    // returns. Looks 150 times, 100 ms apart, which is about 15 seconds, then gives up with null.
    static HWND WaitForPage(const wchar_t* cls)
    {
        for (int i = 0; i < 150; ++i) {
            if (HWND page = FindPage(cls)) return page;
            Sleep(100);
        }
        return nullptr;
    }

    // Sends the same WM_COMMAND a real button would. SendMessageW returns after the page has
    // handled it, even on another thread, so tests may check the outcome right after the click.
    static void Click(HWND page, int id)
    {
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    }

    qbtest::TempFolder folder_;
    HMODULE module_ = nullptr;
    InitUserCenterProc init_ = nullptr;
    RunUserCenterProc run_ = nullptr;
    UserCenterTestNotifyProc notify_ = nullptr;
    SetUserCenterDataFolderProc setFolder_ = nullptr;
    Listener listener_;
};

// A record with a value in each field, the reserved ones included, so that a byte comparison of
// two records notices a field that was not carried over. The braces zero the rest of the text
// fields.
UserData SampleUser()
{
    UserData user{};
    user.VipEndTime = 1893456000000LL;
    user.Reserved1 = 7;
    EXPECT_TRUE(WideToUserText(L"10086", user.UserId));
    EXPECT_TRUE(WideToUserText(L"张三", user.NickName));
    EXPECT_TRUE(WideToUserText(L"http://127.0.0.1/a.png", user.AvatarUrl));
    EXPECT_TRUE(WideToUserText(L"C:\\faces\\a.png", user.AvatarPath));
    EXPECT_TRUE(WideToUserText(L"2030-01-01", user.VipExpireText));
    user.Reserved2 = 9;
    return user;
}

TEST_F(UserCenterLibrary, TestNotifyWithoutCallbackAnswersMinusOne)
{
    UserData user = SampleUser();
    // SetUp does not register a callback, so there is nobody to ask: -1, as opposed to the 0 or 1
    // of a callback's answer.
    EXPECT_EQ(-1, notify_(kUserCenterSignedIn, &user));
}

TEST_F(UserCenterLibrary, EmptyCallbackIsRefused)
{
    EXPECT_EQ(0, init_(L"", UserCenterCallback()));
    // The refused registration must not leave the empty function behind as the callback; the
    // library still answers as if nobody had registered.
    EXPECT_EQ(-1, notify_(kUserCenterSignedIn, nullptr));
}

TEST_F(UserCenterLibrary, NotificationsArriveOnTheLibrarysThreadWithACopyOfTheRecord)
{
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    const UserData user = SampleUser();
    // Codes with and without a record, among them 55, to show that the library passes on the
    // number it is given.
    struct Case {
        int code;
        bool withRecord;
    } cases[] = {{100, true}, {101, true}, {106, true}, {107, false}, {109, true}, {102, false}, {108, false}, {55, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(1, notify_(c.code, c.withRecord ? &user : nullptr));
    }
    // No waiting is needed: notify_ returns the callback's answer, so the call has been recorded
    // by then.
    std::vector<Received> all = listener_.All();
    ASSERT_EQ(std::size(cases), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(cases[i].code);
        EXPECT_EQ(cases[i].code, all[i].code);
        EXPECT_NE(GetCurrentThreadId(), all[i].thread);
        EXPECT_EQ(all[0].thread, all[i].thread) << "always the same thread";
        EXPECT_EQ(cases[i].withRecord, all[i].hadRecord);
        if (cases[i].withRecord) {
            // Another address with the same bytes: the callback works on a copy, not on the
            // caller's record.
            EXPECT_NE(&user, all[i].pointer);
            EXPECT_EQ(0, std::memcmp(&user, &all[i].record, sizeof(UserData)));
        }
    }
}

TEST_F(UserCenterLibrary, TestNotifyReturnsTheCallbacksAnswer)
{
    // Set before registering, since SetAnswer is not locked. The false answer must come back as 0,
    // distinct from the -1 given when no callback exists.
    listener_.SetAnswer(false);
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    EXPECT_EQ(0, notify_(kUserCenterSignedOut, nullptr));
}

TEST_F(UserCenterLibrary, BadCommandsAndFoldersAreRefused)
{
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    // In turn: no command, an unknown page, parameters without a page, a parameter without "=",
    // one without a name, a screen position with one number, with three, with letters, and "&"
    // where "?" has to start the parameters.
    const wchar_t* bad[] = {nullptr,           L"",
                            L"abcdef",         L"?mainwindow=1",
                            L"215e46?novalue", L"215e46?=1",
                            L"215e46?screenpos=12", L"215e46?screenpos=1,2,3",
                            L"215e46?screenpos=a,b", L"215e46&mainwindow=1"};
    for (const wchar_t* command : bad) {
        SCOPED_TRACE(command ? testing::PrintToString(std::wstring(command)) : "null");
        EXPECT_EQ(0, run_(command));
    }
    // Lets the library's thread work off whatever the commands might have queued; without this the
    // checks below could run before a page had time to open.
    Drain();
    EXPECT_FALSE(listener_.Has(kUserCenterPageOpened)) << "no page opened";
    EXPECT_EQ(nullptr, FindPage(usercenter::kLoginPageClass));
    EXPECT_EQ(0, setFolder_(nullptr));
    EXPECT_EQ(0, setFolder_(L""));
    // 400 characters are more than MAX_PATH allows.
    EXPECT_EQ(0, setFolder_(std::wstring(400, L'a').c_str()));
}

TEST_F(UserCenterLibrary, CommandTextRoundTrips)
{
    // The pairs keep their order, and the comma and minus sign of the position are written as they
    // are.
    std::wstring text = BuildUserCenterCommand(kUserCenterUserInfoPage, {{L"mainwindow", L"1234"}, {L"screenpos", L"-5,20"}});
    EXPECT_EQ(L"1b09cb?mainwindow=1234&screenpos=-5,20", text);
    std::wstring page;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    ASSERT_TRUE(ParseUserCenterCommand(text, page, values));
    EXPECT_EQ(L"1b09cb", page);
    ASSERT_EQ(2u, values.size());
    EXPECT_EQ(L"screenpos", values[1].first);
    EXPECT_EQ(L"-5,20", values[1].second);
    // Without parameters the command is the bare page code, with no "?" behind it.
    EXPECT_EQ(L"215e46", BuildUserCenterCommand(kUserCenterLoginPage, {}));
}

TEST(UserCenterRecord, TextsThatDoNotFitAreRefusedNotCut)
{
    UserData user{};
    // The field has 260 bytes and one is needed for the terminating zero, so 259 letters are the
    // longest text that fits.
    EXPECT_TRUE(WideToUserText(std::wstring(259, L'a'), user.NickName));
    EXPECT_EQ(std::wstring(259, L'a'), UserTextToWide(user.NickName));
    EXPECT_FALSE(WideToUserText(std::wstring(260, L'a'), user.NickName));
    // A refused text empties the field; the 259 letters stored before do not stay behind to be
    // taken for the new value.
    EXPECT_EQ(L"", UserTextToWide(user.NickName));
    // 87 Chinese characters are 261 UTF-8 bytes.
    EXPECT_FALSE(WideToUserText(std::wstring(87, L'张'), user.NickName));
    // A field without a terminating zero is read only to its end.
    std::memset(user.UserId, 'z', sizeof(user.UserId));
    // All 260 bytes are letters here, so reading has to stop at the size of the field rather than
    // at a zero.
    EXPECT_EQ(std::wstring(260, L'z'), UserTextToWide(user.UserId));
}

// Follows one user through the whole life of an account: refused without a name, signed in, shown,
// renamed and signed out. Account.ini is checked along the way, as it appears with the sign-in and
// is gone after the sign-out. The steps build on each other, so their order matters.
TEST_F(UserCenterLibrary, SignInThroughTheLoginPageAndOutThroughTheUserPage)
{
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    ASSERT_EQ(1, run_(BuildUserCenterCommand(kUserCenterLoginPage, {{L"mainwindow", L"0"}}).c_str()));
    HWND login = WaitForPage(usercenter::kLoginPageClass);
    ASSERT_NE(nullptr, login);

    // An empty account keeps the page open and signs nobody in.
    Click(login, usercenter::kSignInButton);
    // The click has been handled in full by now, so a page that is still there was kept open on
    // purpose.
    EXPECT_TRUE(IsWindow(login));
    EXPECT_FALSE(listener_.Has(kUserCenterSignedIn));

    SetDlgItemTextW(login, usercenter::kAccountEdit, L"zhangsan");
    SetDlgItemTextW(login, usercenter::kNickNameEdit, L"张三");
    Click(login, usercenter::kSignInButton);
    std::optional<Received> signedIn = listener_.WaitFor(kUserCenterSignedIn);
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_NE(GetCurrentThreadId(), signedIn->thread);
    ASSERT_TRUE(signedIn->hadRecord);
    EXPECT_EQ(L"张三", UserTextToWide(signedIn->record.NickName));
    std::wstring id = UserTextToWide(signedIn->record.UserId);
    // Nine characters, while the typed account has eight: the id is not simply the account name.
    EXPECT_EQ(9u, id.size());
    EXPECT_GT(signedIn->record.VipEndTime, 0);
    // A generated avatar picture on the local disk.
    std::wstring avatar = UserTextToWide(signedIn->record.AvatarPath);
    ASSERT_FALSE(avatar.empty());
    // The first four bytes of a PNG file; the picture must really exist at the path in the record.
    EXPECT_EQ("\x89PNG", qbtest::ReadTextFile(avatar).substr(0, 4));
    EXPECT_FALSE(IsWindow(login));
    // The account is stored on disk, which is what lets a later registration announce the user
    // again.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder_ / L"Account.ini").c_str()));

    // The user page opens where it is asked to.
    ASSERT_EQ(1, run_(BuildUserCenterCommand(kUserCenterUserInfoPage, {{L"mainwindow", L"0"}, {L"screenpos", L"100,120"}}).c_str()));
    HWND info = WaitForPage(usercenter::kUserInfoPageClass);
    ASSERT_NE(nullptr, info);
    RECT rect{};
    GetWindowRect(info, &rect);
    // Compares the corner of the whole window, frame included, in screen coordinates.
    EXPECT_EQ(100, rect.left);
    EXPECT_EQ(120, rect.top);

    // A changed nickname is reported with code 101.
    SetDlgItemTextW(info, usercenter::kNickNameEdit, L"小张");
    Click(info, usercenter::kSaveButton);
    std::optional<Received> changed = listener_.WaitFor(kUserCenterUserChanged);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(L"小张", UserTextToWide(changed->record.NickName));
    // Renaming must not turn the user into another one: the id is the one given at sign-in.
    EXPECT_EQ(id, UserTextToWide(changed->record.UserId));

    Click(info, usercenter::kSignOutButton);
    std::optional<Received> signedOut = listener_.WaitFor(kUserCenterSignedOut);
    ASSERT_TRUE(signedOut.has_value());
    // A sign-out is announced without a record, so a callback has to cope with a null pointer for
    // this code.
    EXPECT_FALSE(signedOut->hadRecord);
    EXPECT_FALSE(IsWindow(info));
    // The stored account is removed with the sign-out; otherwise the next registration would
    // announce the user again.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder_ / L"Account.ini").c_str()));
}

TEST_F(UserCenterLibrary, RememberedUserIsAnnouncedWhenTheProgramRegisters)
{
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    ASSERT_EQ(1, run_(L"215e46"));
    HWND login = WaitForPage(usercenter::kLoginPageClass);
    ASSERT_NE(nullptr, login);
    // The nickname is left alone on purpose; the last check of this test depends on it.
    SetDlgItemTextW(login, usercenter::kAccountEdit, L"lisi");
    Click(login, usercenter::kSignInButton);
    std::optional<Received> first = listener_.WaitFor(kUserCenterSignedIn);
    ASSERT_TRUE(first.has_value());

    // A program starting later hears of the remembered user.
    Listener later;
    // Registers a second callback while the library is already running and a user is signed in.
    // The listener is new, so what it holds can only come from this registration.
    ASSERT_EQ(1, init_(L"", later.Callback()));
    std::optional<Received> again = later.WaitFor(kUserCenterSignedIn);
    ASSERT_TRUE(again.has_value());
    // The second announcement carries the same bytes as the first, reserved fields included.
    EXPECT_EQ(0, std::memcmp(&first->record, &again->record, sizeof(UserData)));
    EXPECT_EQ(L"lisi", UserTextToWide(again->record.NickName)) << "the account stands in for an empty nickname";
}

// The program's own start: the library's thread is not running yet and the
// account file holds a user. The user is announced from the library's thread,
// before a notification asked for right after registering.
TEST_F(UserCenterLibrary, ARememberedUserIsAnnouncedFirstWhenTheThreadStartsWithTheProgram)
{
    // Writes the account file directly, without the library, and before init_, so that the user is
    // already there when the library starts. AccountStore gets the folder with a backslash at its
    // end.
    ASSERT_TRUE(usercenter::AccountStore(folder_.Path() + L"\\").Save(SampleUser()));

    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    UserData changed = SampleUser();
    EXPECT_EQ(1, notify_(kUserCenterUserChanged, &changed));
    // No waiting here either: notify_ has returned, so its callback has run, and the remembered
    // user must have been announced before it.
    std::vector<Received> all = listener_.All();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(kUserCenterSignedIn, all[0].code);
    EXPECT_STREQ("10086", all[0].record.UserId);
    EXPECT_EQ(L"张三", UserTextToWide(all[0].record.NickName));
    EXPECT_NE(GetCurrentThreadId(), all[0].thread);
    EXPECT_EQ(kUserCenterUserChanged, all[1].code);
    EXPECT_EQ(all[0].thread, all[1].thread) << "one thread calls the program";
}

TEST_F(UserCenterLibrary, AnOverlongNicknameIsRefusedOnThePage)
{
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    ASSERT_EQ(1, run_(L"215e46"));
    HWND login = WaitForPage(usercenter::kLoginPageClass);
    ASSERT_NE(nullptr, login);
    SetDlgItemTextW(login, usercenter::kAccountEdit, L"wangwu");
    // 300 letters do not fit the 259 a text field can hold. The account itself is fine, so the
    // nickname alone causes the refusal.
    SetDlgItemTextW(login, usercenter::kNickNameEdit, std::wstring(300, L'n').c_str());
    Click(login, usercenter::kSignInButton);
    Drain();
    EXPECT_TRUE(IsWindow(login));
    EXPECT_FALSE(listener_.Has(kUserCenterSignedIn));
    // A refused sign-in must not leave an account file, or the user would be announced at the next
    // registration.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder_ / L"Account.ini").c_str()));
    wchar_t status[64] = {};
    GetDlgItemTextW(login, usercenter::kStatusText, status, 64);
    // The page has to tell the user something; the wording is left open.
    EXPECT_NE(L'\0', status[0]);
}

TEST_F(UserCenterLibrary, MalformedAccountFileSignsNobodyInAndIsKept)
{
    // An id of 300 digits is too long for its field in the record, so the file cannot be turned
    // into a user.
    std::string text = "[Account]\r\nUserId=" + std::string(300, '1') + "\r\nNickName=x\r\n";
    ASSERT_TRUE(qbtest::WriteTextFile(folder_ / L"Account.ini", text));
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    // The announcement would come from the library's thread, so its absence means something only
    // after that thread has caught up.
    Drain();
    EXPECT_FALSE(listener_.Has(kUserCenterSignedIn));
    // The file is left byte for byte as it was, neither repaired nor deleted.
    EXPECT_EQ(text, qbtest::ReadTextFile(folder_ / L"Account.ini"));
    // The user page asks to sign in instead.
    ASSERT_EQ(1, run_(L"1b09cb"));
    // The command asked for the user page, but with nobody signed in the login page opens.
    EXPECT_NE(nullptr, WaitForPage(usercenter::kLoginPageClass));
}

} // namespace

// This process's test trigger window, or null.
// The library's window in this process; with a title, only when it has that one.
HWND FindHostWindow(const wchar_t* title = nullptr)
{
    // Walks the message-only windows of the class, passing the last one found as the place to
    // continue from. Windows of other processes running the same tests are skipped by process id.
    // A null title matches whatever title the window has.
    HWND window = nullptr;
    while ((window = FindWindowExW(HWND_MESSAGE, window, kUserCenterTestPortClass, title))) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId()) return window;
    }
    return nullptr;
}

// The library's window exists without the trigger too; it is the title that shows the trigger is
// open.
HWND FindTestPort() { return FindHostWindow(kUserCenterTestPortTitle); }

// Returns the library's own answer. WM_COPYDATA has to be sent and not posted, because the bytes
// need to stay valid until the receiver is done with them. The magic number can be replaced to
// build a malformed request.
LRESULT SendTestRequest(HWND port, const void* bytes, DWORD size, ULONG_PTR magic = kUserCenterTestPortMagic)
{
    COPYDATASTRUCT data{};
    data.dwData = magic;
    data.cbData = size;
    data.lpData = const_cast<void*>(bytes);
    return SendMessageW(port, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

TEST_F(UserCenterLibrary, TestTriggerIsClosedUnlessAskedFor)
{
    // Removed before registering, in case the environment the tests were started in has it set.
    SetEnvironmentVariableW(L"QB_USERCENTER_TEST_PORT", nullptr);
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    Drain();
    EXPECT_EQ(nullptr, FindTestPort());
}

// A test in another process fires notifications through the library's window
// (here this process plays both parts): they reach the program on the
// library's thread like any other; malformed requests fire nothing.
TEST_F(UserCenterLibrary, TestTriggerFiresNotificationsFromAnotherProcess)
{
    SetEnvironmentVariableW(L"QB_USERCENTER_TEST_PORT", L"1");
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    // Cleared as soon as init_ returns, so tests that follow in this process start without it. The
    // window is still expected below.
    SetEnvironmentVariableW(L"QB_USERCENTER_TEST_PORT", nullptr);
    Drain();
    HWND port = FindTestPort();
    ASSERT_NE(nullptr, port);

    UserCenterTestRequest request{};
    request.Code = kUserCenterSignedIn;
    request.HasRecord = 1;
    request.Record = SampleUser();
    // The 1 is the callback's answer, passed back through the window to the sender.
    EXPECT_EQ(1, SendTestRequest(port, &request, sizeof(request)));
    request.Code = kUserCenterSignedOut;
    request.HasRecord = 0;
    EXPECT_EQ(1, SendTestRequest(port, &request, sizeof(request)));
    // A nickname that fills its field without an end is ended inside it.
    request.Code = kUserCenterUserChanged;
    request.HasRecord = 1;
    std::memset(request.Record.NickName, 'n', sizeof(request.Record.NickName));
    EXPECT_EQ(1, SendTestRequest(port, &request, sizeof(request)));

    // One byte short, a wrong magic number, and no data at all: these get -3, which differs from a
    // callback's 0 or 1 and from the -1 for a missing callback.
    EXPECT_EQ(-3, SendTestRequest(port, &request, sizeof(request) - 1));
    EXPECT_EQ(-3, SendTestRequest(port, &request, sizeof(request), 0x1234));
    EXPECT_EQ(-3, SendTestRequest(port, nullptr, 0));

    std::vector<Received> all;
    for (const Received& r : listener_.All())
        if (r.code != 0) all.push_back(r);  // Drain's own
    // Three good requests give three notifications, so the three malformed ones did not reach the
    // callback.
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(kUserCenterSignedIn, all[0].code);
    EXPECT_NE(GetCurrentThreadId(), all[0].thread);
    EXPECT_STREQ("10086", all[0].record.UserId);
    EXPECT_EQ(kUserCenterSignedOut, all[1].code);
    EXPECT_FALSE(all[1].hadRecord);
    EXPECT_EQ(kUserCenterUserChanged, all[2].code);
    // The last byte of the field was turned into the terminating zero and the letters before it
    // were kept.
    EXPECT_EQ(UserData::kTextSize - 1, strnlen(all[2].record.NickName, UserData::kTextSize));
}

// Any process can post the window's own request messages with a number of its
// choosing: numbers the library did not hand over itself are not read or freed,
// and the library carries on.
TEST_F(UserCenterLibrary, RequestMessagesWithForeignNumbersAreIgnored)
{
    SetEnvironmentVariableW(L"QB_USERCENTER_TEST_PORT", nullptr);
    ASSERT_EQ(1, init_(L"", listener_.Callback()));
    Drain();
    // Searched without a title, because the trigger is closed in this test and the window
    // therefore does not carry the trigger's title.
    HWND host = FindHostWindow();
    ASSERT_NE(nullptr, host);
    // Null, a tiny number, an arbitrary one and one with all bits set; following any of them as an
    // address would be a crash or a stray read.
    const LPARAM numbers[] = {0, 1, 0x12345678, static_cast<LPARAM>(-1)};
    for (UINT message : {WM_APP + 1, WM_APP + 2})
        for (LPARAM number : numbers) EXPECT_TRUE(PostMessageW(host, message, 0, number)) << message << " " << number;
    // This request is queued behind the posted messages, so when it returns the library's thread
    // has gone through them and is still running.
    Drain();
    EXPECT_EQ(nullptr, FindPage(usercenter::kLoginPageClass)) << "no page opened";
    for (const Received& r : listener_.All()) EXPECT_EQ(0, r.code) << "only Drain's own";
    UserData user = SampleUser();
    EXPECT_EQ(1, notify_(kUserCenterSignedIn, &user)) << "the library still answers";
}
