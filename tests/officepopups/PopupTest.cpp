// A page's drop-down list, context menu and clipboard keys in the real
// QbOffice.exe and engine: mouse messages posted to the program's window,
// keys typed through the system's input (Ctrl held as a person holds it), the
// Windows clipboard read and written by this process.
#include "../officebridge/BridgeDriver.h"
#include "foundation/ClipboardText.h"
#include "support/AccessibleWalk.h"
#include "support/LocalServer.h"
#include "support/ScreenCapture.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using bridgetest::BridgeSession;
using officetest::ScopedEnv;
using officetest::WaitFor;

namespace {

constexpr wchar_t kPhrase[] = L"\u8f93\u5165\u6cd5";           // the page's Chinese phrase
constexpr wchar_t kTyped[] = L"\u4e2d\u6587\u8f93\u5165 ok";   // text another program copied

// A rectangle in pixels relative to the page's top left corner. The fields start at zero, so a
// reply that cannot be read leaves an empty box.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// Presses keys through the system's input, then lets them go in reverse.
void Press(std::initializer_list<WORD> keys)
{
    // The whole sequence goes out in one SendInput call, so no other input falls between its
    // events. For Ctrl and C it is Ctrl down, C down, C up, Ctrl up.
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        inputs.push_back(in);
    }
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        // The iterator starts one past the last key, so it steps back before it is read.
        in.ki.wVk = *--it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A window of this process to own what it puts on the clipboard.
class ClipboardOwner {
public:
    // HWND_MESSAGE makes a message-only window: it is never shown and cannot come to the front, so
    // it does not take the keyboard from the program under test.
    ClipboardOwner() : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~ClipboardOwner()
    {
        if (window_) DestroyWindow(window_);
    }
    bool Put(const std::wstring& text) { return qb::SetClipboardText(window_, text); }
    std::wstring Get()
    {
        std::wstring text;
        // A failed read comes back as an empty string, the same as no text. Tests that poll the
        // clipboard simply try again.
        return qb::GetClipboardText(window_, text) ? text : std::wstring();
    }

private:
    HWND window_;
};

HWND FindOwnedWindow(DWORD pid, const wchar_t* className) { return officetest::FindVisibleWindow(pid, className); }

std::vector<std::wstring> ListItems(HWND popup)
{
    std::vector<std::wstring> items;
    // The options are read from the list box inside the popup. Windows carries these standard list
    // box messages across processes, text buffer included. A popup without a list box gives an
    // empty vector.
    HWND list = FindWindowExW(popup, nullptr, L"LISTBOX", nullptr);
    LRESULT count = list ? SendMessageW(list, LB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
        if (length < 0 || length > 1000) break;
        // LB_GETTEXTLEN leaves out the closing null but LB_GETTEXT writes it, hence the extra
        // character, which the resize below removes.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        items.push_back(text);
    }
    return items;
}

int ListSelection(HWND popup)
{
    HWND list = FindWindowExW(popup, nullptr, L"LISTBOX", nullptr);
    // -2 means there is no list box, which keeps it apart from -1, the list box's own answer for
    // no selection.
    return list ? static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0)) : -2;
}

// Writes the screen's `area` as a PNG (for the documentation's picture).
void SavePicture(const RECT& area, const std::wstring& path)
{
    qbtest::ScreenPixels shot = qbtest::CaptureScreen(area);
    if (shot.pixels.empty()) return;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return;
    {
        // The bitmap uses the captured pixels in place, so shot must outlive it. The inner block
        // destroys the bitmap before GdiplusShutdown, as GDI+ requires.
        Gdiplus::Bitmap bitmap(shot.width, shot.height, shot.width * 4, PixelFormat32bppRGB,
                               reinterpret_cast<BYTE*>(shot.pixels.data()));
        // The PNG encoder of GDI+.
        const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        bitmap.Save(path.c_str(), &png, nullptr);
    }
    Gdiplus::GdiplusShutdown(token);
}

// All tests share one running program and one page, since starting them is slow work. Focus, field
// values and the event log therefore carry over from test to test, and each test must set up the
// state it depends on.
class OfficePopups : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new qbtest::LocalServer("officepopups/server.py");
        // An early return leaves started_ false, and SetUp then fails each test with a message
        // instead of working on a null session or window.
        if (!server_->Start()) return;
        // The variables are set before the session starts, because a process gets its environment
        // when it is created.
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", server_->Url(L"/office/index.html")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STAT_HOST", server_->Url(L"/")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STATS_URL", L"http://127.0.0.1:9/count"));
        session_ = new BridgeSession();
        if (!session_->Start() || !session_->WaitForLoad()) return;
        window_ = session_->Process().MainWindow();
        started_ = window_ && FindPage();
    }

    static void TearDownTestSuite()
    {
        // The program closes first, while the server still runs to answer its page. The session
        // object, the variables and the server follow in that order.
        if (session_) session_->Process().Close(30000);
        delete session_;
        session_ = nullptr;
        env_.clear();
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(started_) << "the program did not start with its form page";
        // Keys typed through the system's input reach the window in front.
        SetForegroundWindow(window_);
        EXPECT_TRUE(WaitFor([] { return GetForegroundWindow() == window_; }, 5000));
    }

    static bool FindPage()
    {
        POINT origin{};
        if (!qbtest::FindDocumentOnScreen(window_, 500, 300, origin)) return false;
        // The same corner is kept twice: pageOnScreen_ in screen coordinates, for window
        // rectangles and the wheel, and page_ in client coordinates, for posted clicks. Both are
        // measured once, so the window must not move or resize during the suite.
        pageOnScreen_ = origin;
        if (!ScreenToClient(window_, &origin)) return false;
        page_ = origin;
        return true;
    }

    static nlohmann::json State()
    {
        auto result = session_->Call("state", "");
        // Parsing without exceptions turns a bad reply into a non-object, and the caller gets an
        // empty object. State().value(key, default) then yields its default, so a polling loop
        // just goes on.
        auto parsed = nlohmann::json::parse(result.text, nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }

    static Box ElementBox(const char* id)
    {
        Box box;
        auto result = session_->Call("box", bridgetest::ScriptLiteral(std::string(id)));
        // The script answers with left, top, width and height: "20,40,120,24" gives a box whose
        // centre, as ClickCentre computes it, is 80,52.
        sscanf(result.text.c_str(), "%d,%d,%d,%d", &box.x, &box.y, &box.w, &box.h);
        return box;
    }

    static LPARAM At(int x, int y) { return MAKELPARAM(page_.x + x, page_.y + y); }

    static void Click(int x, int y, bool twice = false)
    {
        PostMessageW(window_, WM_MOUSEMOVE, 0, At(x, y));
        PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
        PostMessageW(window_, WM_LBUTTONUP, 0, At(x, y));
        if (!twice) return;
        // Windows reports the second press of a double click as WM_LBUTTONDBLCLK in place of
        // another WM_LBUTTONDOWN, so the sequence is down, up, double click, up.
        PostMessageW(window_, WM_LBUTTONDBLCLK, MK_LBUTTON, At(x, y));
        PostMessageW(window_, WM_LBUTTONUP, 0, At(x, y));
    }

    static void ClickCentre(const char* id)
    {
        Box box = ElementBox(id);
        Click(box.x + box.w / 2, box.y + box.h / 2);
    }

    static void RightClick(int x, int y)
    {
        PostMessageW(window_, WM_MOUSEMOVE, 0, At(x, y));
        PostMessageW(window_, WM_RBUTTONDOWN, MK_RBUTTON, At(x, y));
        PostMessageW(window_, WM_RBUTTONUP, 0, At(x, y));
    }

    static void Key(UINT key)
    {
        // A posted key does not change the system's key state, so this serves single keys only;
        // combinations with Ctrl go through Press. The value posted with WM_KEYUP has a repeat
        // count of one and the two top bits that mark a key being released.
        PostMessageW(window_, WM_KEYDOWN, key, 1);
        PostMessageW(window_, WM_KEYUP, key, 0xC0000001);
    }

    static HWND WaitForPopup()
    {
        // The popup appears some time after the click because the page has to report it first. The
        // result is null if none shows up within 15 seconds, so callers check it before use.
        HWND popup = nullptr;
        WaitFor([&] { return (popup = FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup")) != nullptr; },
                15000);
        return popup;
    }

    static HWND WaitForMenu()
    {
        HWND menu = nullptr;
        // #32768 is the window class Windows gives every popup menu.
        WaitFor([&] { return (menu = FindOwnedWindow(session_->Process().Pid(), L"#32768")) != nullptr; }, 15000);
        return menu;
    }

    // Chooses a menu item with the keyboard, as a person would: the first
    // Down highlights the first item; greyed items are passed over too.
    static void ChooseInMenu(int downs)
    {
        for (int i = 0; i < downs; ++i) Key(VK_DOWN);
        Key(VK_RETURN);
    }

    static int Records(const char* kind)
    {
        int n = 0;
        // Entries that are not objects, or have no kind, are passed over.
        for (const auto& e : session_->Record())
            if (e.is_object() && e.value("kind", "") == kind) ++n;
        return n;
    }

    static void EmptyField(const char* id)
    {
        // The id is pasted between single quotes in the script, so it must not contain a quote
        // itself.
        session_->Send({{"run", std::string("document.getElementById('") + id + "').value = ''"}});
    }

    // Static, because googletest builds a new fixture object for each test while the program,
    // server and page position must last for the whole suite.
    static inline qbtest::LocalServer* server_ = nullptr;
    static inline std::vector<std::unique_ptr<ScopedEnv>> env_;
    static inline BridgeSession* session_ = nullptr;
    static inline HWND window_ = nullptr;
    static inline POINT page_{}, pageOnScreen_{};
    static inline bool started_ = false;
};

} // namespace

TEST_F(OfficePopups, AClickedSelectShowsItsOptionsBelowItAndDownReturnChoosesTheNextOne)
{
    // Selection and event log are reset because the page is shared; the checks below expect index
    // 0 and exactly the events of this one choice.
    session_->Send({{"run", "fruit.selectedIndex = 0; events.length = 0"}});
    Box select = ElementBox("fruit");
    Click(select.x + select.w / 2, select.y + select.h / 2);
    HWND popup = WaitForPopup();
    ASSERT_NE(popup, nullptr) << "no list of ours appeared";
    // The list shows all six options, including the disabled one at index 2, so list indexes match
    // those of the select element.
    EXPECT_EQ(ListItems(popup), (std::vector<std::wstring>{L"\u82f9\u679c", L"\u9999\u8549", L"\u6a31\u6843",
                                                          L"\u8461\u8404", L"Mango", L"Melon"}));
    EXPECT_EQ(ListSelection(popup), 0);
    RECT placed{};
    GetWindowRect(popup, &placed);
    // Just below the element, starting at its left edge, at least as wide.
    EXPECT_NEAR(placed.top, pageOnScreen_.y + select.y + select.h, 2);
    // The element's place in the page plus the page's place on the screen gives the expected
    // position; two pixels are allowed for rounding.
    EXPECT_NEAR(placed.left, pageOnScreen_.x + select.x, 2);
    EXPECT_GE(placed.right - placed.left, select.w - 1);
    EXPECT_NE(GetForegroundWindow(), popup) << "the list must not take the keyboard from the page";

    wchar_t picture[MAX_PATH] = {};
    // The call returns 0 when the variable is not set, so an ordinary run takes no picture.
    if (GetEnvironmentVariableW(L"QB_DROPDOWN_PICTURE", picture, MAX_PATH)) {
        RECT area{pageOnScreen_.x, pageOnScreen_.y, pageOnScreen_.x + 520, placed.bottom + 40};
        SavePicture(area, picture);
    }

    Key(VK_DOWN);
    // Return waits until the highlight has moved, so a failure shows whether the key or the choice
    // went wrong.
    EXPECT_TRUE(WaitFor([&] { return ListSelection(popup) == 1; }, 5000));
    Key(VK_RETURN);
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup"); }, 5000));
    nlohmann::json state;
    // The list closes before the page is sure to have its new value, so the state is polled. The
    // last reply stays in state for the two checks below.
    EXPECT_TRUE(WaitFor(
        [&] {
            state = State();
            return state.value("value", "") == "banana";
        },
        10000))
        << state.dump();
    // Exactly one input and then one change, the order in which a browser reports a choice made by
    // a person.
    EXPECT_EQ(state["events"], nlohmann::json({"input:banana", "change:banana"}));
    EXPECT_EQ(state.value("active", ""), "fruit") << "the select keeps the focus after a choice";
}

TEST_F(OfficePopups, KeysInTheListSkipDisabledOptionsJumpByLetterAndEscLeavesTheValue)
{
    // Starting at 1 puts the disabled option 2 next in line. The highlight should go 1, 3 with
    // Down, 4 with the first m, 5 with the second.
    session_->Send({{"run", "fruit.selectedIndex = 1; events.length = 0"}});
    ClickCentre("fruit");
    HWND popup = WaitForPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ListSelection(popup), 1);
    Key(VK_DOWN);  // past the disabled 樱桃
    EXPECT_TRUE(WaitFor([&] { return ListSelection(popup) == 3; }, 5000));
    PostMessageW(window_, WM_CHAR, L'm', 1);  // Mango
    EXPECT_TRUE(WaitFor([&] { return ListSelection(popup) == 4; }, 5000));
    PostMessageW(window_, WM_CHAR, L'm', 1);  // the same letter again: Melon
    EXPECT_TRUE(WaitFor([&] { return ListSelection(popup) == 5; }, 5000));
    Key(VK_ESCAPE);
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup"); }, 5000));
    // A later question of the page comes after the answer the list gave.
    nlohmann::json state = State();
    EXPECT_EQ(state.value("value", ""), "banana");
    EXPECT_EQ(state["events"], nlohmann::json::array());

    // A click on the select while its list is open only closes it.
    ClickCentre("fruit");
    ASSERT_NE(WaitForPopup(), nullptr);
    ClickCentre("fruit");
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup"); }, 5000));
    // A list that opened again would need a moment to appear, so the check for none waits first.
    Sleep(1000);
    EXPECT_EQ(FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup"), nullptr);
    EXPECT_EQ(State().value("value", ""), "banana");

    // The page scrolled by the wheel moves the select away: its list closes.
    ClickCentre("fruit");
    ASSERT_NE(WaitForPopup(), nullptr);
    // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates, so the point is
    // built from pageOnScreen_ and not with At. The negative delta scrolls down by one notch.
    POINT elsewhere{pageOnScreen_.x + 600, pageOnScreen_.y + 300};
    PostMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(elsewhere.x, elsewhere.y));
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup"); }, 5000));
    EXPECT_EQ(State().value("value", ""), "banana");
}

TEST_F(OfficePopups, DateAndColourFieldsOpenNoHiddenPickerAndKeepTheirKeys)
{
    // The colour field is clicked first on purpose: if its chooser opened and held the input, the
    // click on the date field would not make that field active.
    ClickCentre("colour");
    // The engine's colour chooser would be drawn nowhere and hold the page's keys.
    ClickCentre("when");
    nlohmann::json state;
    EXPECT_TRUE(WaitFor([&] { return (state = State()).value("active", "") == "when"; }, 10000)) << state.dump();
    // A date typed into the field's parts (month, day, year), as a person types it.
    for (wchar_t c : std::wstring(L"12132026")) PostMessageW(window_, WM_CHAR, c, 1);
    EXPECT_TRUE(WaitFor([&] { return (state = State()).value("when", "") == "2026-12-13"; }, 10000)) << state.dump();
    EXPECT_EQ(FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup"), nullptr);
}

TEST_F(OfficePopups, CtrlCOfASelectedChineseWordReachesTheWindowsClipboard)
{
    ClipboardOwner clipboard;
    // A known text goes in first, so that a word left from an earlier copy cannot pass for the
    // result.
    ASSERT_TRUE(clipboard.Put(L"before"));
    Box phrase = ElementBox("phrase");
    Click(phrase.x + phrase.w / 2, phrase.y + phrase.h / 2, true);
    nlohmann::json state;
    // The selection must not be empty: an empty string is found in any phrase and would also equal
    // a failed clipboard read, so the checks below would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return !(state = State()).value("selection", "").empty(); }, 10000));
    std::wstring selected = qb::Utf8ToWide(state.value("selection", ""));
    // A double click selects what the engine takes for a word, which may be only part of the
    // phrase, so any piece of it is accepted.
    EXPECT_NE(std::wstring(kPhrase).find(selected), std::wstring::npos) << state.dump();
    Press({VK_CONTROL, 'C'});
    std::wstring copied;
    EXPECT_TRUE(WaitFor([&] { return (copied = clipboard.Get()) == selected; }, 10000))
        << qb::WideToUtf8(copied) << " vs " << qb::WideToUtf8(selected);
}

TEST_F(OfficePopups, CtrlVPastesWhatAnotherProgramCopiedAndCtrlAXCutsItAgain)
{
    ClipboardOwner clipboard;
    EmptyField("field");
    ClickCentre("field");
    // Ctrl+V goes to whatever has the focus, so the field must be active before the keys are
    // pressed.
    ASSERT_TRUE(WaitFor([] { return State().value("active", "") == "field"; }, 10000));
    ASSERT_TRUE(clipboard.Put(kTyped));
    Press({VK_CONTROL, 'V'});
    nlohmann::json state;
    EXPECT_TRUE(WaitFor([&] { return (state = State()).value("field", "") == qb::WideToUtf8(kTyped); }, 10000))
        << state.dump();

    // The clipboard still holds kTyped from the paste. Replacing it with another text means that
    // finding kTyped again proves the cut put it there.
    ASSERT_TRUE(clipboard.Put(L"-"));
    Press({VK_CONTROL, 'A'});
    Press({VK_CONTROL, 'X'});
    EXPECT_TRUE(WaitFor([&] { return clipboard.Get() == kTyped; }, 10000)) << qb::WideToUtf8(clipboard.Get());
    // The default is "x" and not empty, so a state that could not be read does not count as an
    // emptied field.
    EXPECT_TRUE(WaitFor([&] { return (state = State()).value("field", "x").empty(); }, 10000)) << state.dump();

    // Lines of a multi-line text arrive as lines.
    ASSERT_TRUE(clipboard.Put(L"\u4e00\r\n\u4e8c"));
    ClickCentre("area");
    ASSERT_TRUE(WaitFor([] { return State().value("active", "") == "area"; }, 10000));
    Press({VK_CONTROL, 'V'});
    EXPECT_TRUE(WaitFor([&] { return (state = State()).value("area", "") == "\xe4\xb8\x80\n\xe4\xba\x8c"; }, 10000))
        << state.dump();
}

TEST_F(OfficePopups, TheContextMenuCopiesPastesAndCopiesALinksAddress)
{
    ClipboardOwner clipboard;

    // Over a link: the fifth item copies its absolute address.
    ASSERT_TRUE(clipboard.Put(L"before"));
    Box link = ElementBox("link");
    RightClick(link.x + link.w / 2, link.y + link.h / 2);
    ASSERT_NE(WaitForMenu(), nullptr) << "no context menu appeared";
    wchar_t picture[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"QB_CONTEXT_MENU_PICTURE", picture, MAX_PATH)) {
        RECT placed{};
        GetWindowRect(WaitForMenu(), &placed);
        SavePicture(RECT{placed.left - 200, placed.top - 60, placed.right + 40, placed.bottom + 20}, picture);
    }
    ChooseInMenu(5);  // 剪切, 复制, 粘贴, 全选, 复制链接地址
    // The address is expected in full, with the server's part in front and the Chinese character
    // in the query as percent-encoded UTF-8.
    std::wstring expected = server_->Url(L"/target/page.html?x=1&y=%E4%B8%AD");
    std::wstring copied;
    EXPECT_TRUE(WaitFor([&] { return (copied = clipboard.Get()) == expected; }, 10000)) << qb::WideToUtf8(copied);
    // The menu must be gone before the next right click, or WaitForMenu could return the old one.
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"#32768"); }, 5000));

    // In a field: 粘贴 inserts the clipboard's text, 全选 then 复制 copies it back.
    EmptyField("field");
    ClickCentre("field");
    ASSERT_TRUE(WaitFor([] { return State().value("active", "") == "field"; }, 10000));
    ASSERT_TRUE(clipboard.Put(kTyped));
    Box field = ElementBox("field");
    // A point near the left edge is enough, as the click only has to land inside the field.
    RightClick(field.x + 20, field.y + field.h / 2);
    ASSERT_NE(WaitForMenu(), nullptr);
    ChooseInMenu(3);  // 剪切, 复制, 粘贴
    nlohmann::json state;
    EXPECT_TRUE(WaitFor([&] { return (state = State()).value("field", "") == qb::WideToUtf8(kTyped); }, 10000))
        << state.dump();
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"#32768"); }, 5000));

    RightClick(field.x + 20, field.y + field.h / 2);
    ASSERT_NE(WaitForMenu(), nullptr);
    ChooseInMenu(4);  // 剪切, 复制, 粘贴, 全选
    // Select all leaves the clipboard alone, so it is overwritten here; kTyped can then only come
    // back through the copy that follows.
    ASSERT_TRUE(clipboard.Put(L"-"));
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"#32768"); }, 5000));
    RightClick(field.x + 20, field.y + field.h / 2);
    ASSERT_NE(WaitForMenu(), nullptr);
    ChooseInMenu(2);  // 剪切, 复制
    EXPECT_TRUE(WaitFor([&] { return clipboard.Get() == kTyped; }, 10000)) << qb::WideToUtf8(clipboard.Get());
    EXPECT_EQ(State().value("field", ""), qb::WideToUtf8(kTyped)) << "copy leaves the text";
    // Four right clicks have opened a menu so far: one on the link and three in the field, for
    // paste, select all and copy.
    EXPECT_GE(Records("context-menu"), 4);

    // The keyboard's menu key opens it too; Esc closes it with nothing done.
    Key(VK_APPS);
    ASSERT_NE(WaitForMenu(), nullptr) << "the menu key opened no menu";
    Key(VK_ESCAPE);
    EXPECT_TRUE(WaitFor([] { return !FindOwnedWindow(session_->Process().Pid(), L"#32768"); }, 5000));
    EXPECT_EQ(State().value("field", ""), qb::WideToUtf8(kTyped));
}

TEST_F(OfficePopups, APageNeitherSeesNorOpensTheListsOfTheProgram)
{
    // The page's own script cannot reach the reporting binding or the chooser.
    auto seen = session_->Send({{"run", "typeof __qbPopupReport + ',' + typeof __qbPick + ',' + typeof __qbPopupsReady"}});
    EXPECT_EQ(seen.text, "undefined,undefined,undefined");
    // A mousedown the page makes up opens nothing: only a person's does.
    session_->Send({{"run", "fruit.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))"}});
    // Nothing is expected to happen, so there is no condition to poll; the pause gives a list that
    // should not open the time to show itself.
    Sleep(1500);
    EXPECT_EQ(FindOwnedWindow(session_->Process().Pid(), L"QbSelectPopup"), nullptr);
    EXPECT_EQ(Records("select-popup"), 0);
}
