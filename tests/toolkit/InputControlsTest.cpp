// The input controls: the edit (typing, caret, paste, limits), the list
// (clicks, keys, selection, scrolling into view) and the drop list (its popup,
// picking by mouse and keys, Esc), with the events each raises.
#include <gtest/gtest.h>

#include <algorithm>

#include "ToolkitTestSupport.h"
#include "toolkit/HostWnd.h"

using namespace qbui;

namespace {

// The tests depend on these numbers: rows of 24 in a list 60 high must scroll, and black text on
// white lets the caret be told from the background by one pixel.
const char* kLayout = R"(<host title="inputs"><root colorBkgnd="#FFFFFFFF" width="300" height="200">
  <edit name="edit" pos="10,10,150,@24" colorText="#FF000000"/>
  <list name="list" pos="10,40,110,@60">
    <listitem name="i0" text="zero"/><listitem name="i1" text="one"/><listitem name="i2" text="two"/>
    <listitem name="i3" text="three"/><listitem name="i4" text="four"/>
  </list>
  <combobox name="combo" pos="160,40,260,@24" cursel="1"><item text="一"/><item text="二"/><item text="三"/></combobox>
  <imgbtn name="other" pos="160,100" width="20" height="20"/>
</root></host>)";

// Records each event as text before handing it to the base class. One shared list for all controls
// lets a test compare the order of events as well as their number.
class EventHost : public SHostWnd {
public:
    using SHostWnd::SHostWnd;
    std::vector<std::wstring> events;  // "sender:name:detail"

protected:
    bool OnFireEvent(EventArgs& e) override
    {
        // The id decides which event type the casts may assume. Other events keep an empty detail
        // and are stored without the second colon, as in "edit:textchanged".
        std::wstring detail;
        if (e.id == EVT_ITEM_CLICK) detail = std::to_wstring(static_cast<EventItemClick&>(e).index);
        if (e.id == EVT_ITEM_SELECT)
            detail = std::to_wstring(static_cast<EventItemSelect&>(e).oldSel) + L">" + std::to_wstring(static_cast<EventItemSelect&>(e).newSel);
        events.push_back(e.nameFrom + L":" + e.name + (detail.empty() ? L"" : L":" + detail));
        return SHostWnd::OnFireEvent(e);
    }
};

struct Inputs : ::testing::Test {
    void SetUp() override
    {
        // Must be set before the window is created, so that a layout unit is one pixel and the
        // sizes the tests expect hold on any display.
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        // The layout has to be registered before Create, which looks it up by the name given to
        // host.
        app.AddLayout(L"inputs", kLayout);
        ASSERT_NE(nullptr, host.Create(nullptr));
        edit = host.FindChildByName2<SEdit>(L"edit");
        list = host.FindChildByName2<SListBox>(L"list");
        combo = host.FindChildByName2<SComboBox>(L"combo");
        ASSERT_TRUE(edit && list && combo);
    }
    void TearDown() override { host.DestroyWindow(); }
    // The centre is in client coordinates of the window that contains the control, as mouse
    // messages expect.
    static LPARAM Centre(SWindow* w)
    {
        RECT r = w->GetWindowRect();
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Takes the window handle because the drop list's popup is a window of its own. SendMessageW
    // returns after the message is handled, so a test can look at the events straight away.
    static void Click(HWND hwnd, SWindow* w)
    {
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, Centre(w));
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, Centre(w));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, Centre(w));
    }
    // Sent messages don't pass through TranslateMessage, so a key down produces no WM_CHAR; tests
    // send characters separately with Char.
    void Key(WPARAM key, HWND to = nullptr) { SendMessageW(to ? to : host.m_hWnd, WM_KEYDOWN, key, 0); }
    void Char(wchar_t c) { host.SendMessage(WM_CHAR, c); }
    int Count(const std::wstring& event) const { return static_cast<int>(std::count(host.events.begin(), host.events.end(), event)); }

    // Declared before host, so it is destroyed after it and outlives the window that uses its
    // layouts.
    tktest::TestApp app;
    EventHost host{L"LAYOUT:inputs"};
    SEdit* edit = nullptr;
    SListBox* list = nullptr;
    SComboBox* combo = nullptr;
};

// Marks a key of the edit table as pressed with Shift.
constexpr WPARAM kShift = 0x10000;

// Sent key messages leave the keyboard state alone, so Shift is set in this thread's key table,
// where GetKeyState finds it. The high bit 0x80 means down. The table is read first to leave the
// other keys as they were.
void SetShift(bool down)
{
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return;
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

std::wstring ClipboardText(HWND owner)
{
    std::wstring text;
    if (!OpenClipboard(owner)) return text;
    // The clipboard owns this handle: the text is copied out and the memory unlocked, but not
    // freed.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = p;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool SetClipboardText(HWND owner, const std::wstring& text)
{
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    // The clipboard requires movable memory, and CF_UNICODETEXT a terminating zero, hence the
    // extra character.
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    bool ok = false;
    if (data) {
        memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(data);
        ok = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
        // After a successful SetClipboardData the system owns the memory; it is freed here only if
        // the call failed.
        if (!ok) GlobalFree(data);
    }
    CloseClipboard();
    return ok;
}

} // namespace

TEST_F(Inputs, EditTypingAndKeysChangeTextAndCaret)
{
    const std::wstring smile = L"\xD83D\xDE00";  // one character, two UTF-16 units
    // Each row gives a starting text, the messages, then the expected text, caret and number of
    // textchanged events. Caret and maxchar count UTF-16 units: "a" plus a smile needs 3, so
    // maxchar=2 refuses it. Backspace comes as WM_CHAR and Delete as WM_KEYDOWN, as Windows
    // delivers them; 0x01 is Ctrl+A and 0x18 Ctrl+X.
    struct Case {
        const wchar_t* attrs;  // name=value;… set before the keys
        std::wstring initial;
        std::vector<std::pair<UINT, WPARAM>> input;
        std::wstring text;
        size_t caret;
        int changes;
    } cases[] = {
        {L"", L"", {{WM_CHAR, 'a'}, {WM_CHAR, L'汉'}}, L"a汉", 2, 2},
        {L"", L"abc", {{WM_KEYDOWN, VK_LEFT}, {WM_KEYDOWN, VK_LEFT}, {WM_CHAR, VK_BACK}}, L"bc", 0, 1},
        {L"", L"abc", {{WM_KEYDOWN, VK_HOME}, {WM_KEYDOWN, VK_DELETE}, {WM_KEYDOWN, VK_END}, {WM_CHAR, 'd'}}, L"bcd", 3, 2},
        {L"", L"abc", {{WM_KEYDOWN, VK_HOME}, {WM_CHAR, VK_BACK}, {WM_KEYDOWN, VK_END}, {WM_KEYDOWN, VK_DELETE}}, L"abc", 3, 0},
        {L"", L"a" + smile, {{WM_KEYDOWN, VK_LEFT}}, L"a" + smile, 1, 0},             // the pair is one step
        {L"", L"a" + smile, {{WM_CHAR, VK_BACK}}, L"a", 1, 1},                        // and one deletion
        {L"maxchar=3", L"abc", {{WM_CHAR, 'd'}}, L"abc", 3, 0},                      // refused, not cut
        {L"", L"a", {{WM_CHAR, 0xD83D}, {WM_CHAR, 0xDE00}}, L"a" + smile, 3, 2},     // typed in two halves
        {L"maxchar=2", L"a", {{WM_CHAR, 0xD83D}, {WM_CHAR, 0xDE00}}, L"a", 1, 0},    // no room for both halves
        {L"", L"a", {{WM_CHAR, 0xDE00}}, L"a", 1, 0},                                 // a second half alone
        // Selections: Shift with a key extends, typing replaces, Backspace and Delete remove.
        {L"", L"abcd", {{WM_KEYDOWN, kShift | VK_LEFT}, {WM_KEYDOWN, kShift | VK_LEFT}, {WM_CHAR, 'x'}}, L"abx", 3, 1},
        {L"", L"abcd", {{WM_CHAR, 0x01}, {WM_CHAR, VK_BACK}}, L"", 0, 1},
        {L"", L"abcd", {{WM_KEYDOWN, VK_HOME}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, kShift | VK_END}, {WM_KEYDOWN, VK_DELETE}}, L"a", 1, 1},
        {L"", L"abcd", {{WM_KEYDOWN, kShift | VK_HOME}, {WM_KEYDOWN, VK_RIGHT}, {WM_CHAR, 'x'}}, L"abcdx", 5, 1},
        {L"maxchar=4", L"abcd", {{WM_CHAR, 0x01}, {WM_CHAR, 'x'}}, L"x", 1, 1},    // replacing stays within the limit
        {L"readonly=1", L"abcd", {{WM_CHAR, 0x01}, {WM_CHAR, 0x18}}, L"abcd", 4, 0}, // no cut from a read-only box
        {L"readonly=1", L"abc", {{WM_CHAR, 'x'}, {WM_CHAR, VK_BACK}, {WM_KEYDOWN, VK_DELETE}}, L"abc", 3, 0},
        {L"", L"ab", {{WM_CHAR, 0x01}, {WM_CHAR, '\r'}, {WM_CHAR, '\t'}, {WM_KEYDOWN, VK_RETURN}}, L"ab", 2, 0},
    };
    for (const auto& c : cases) {
        // All rows share one edit, so a limit or read-only state from the row before must be
        // undone first. A maxchar of 0 means no limit.
        edit->SetAttribute(L"maxchar", L"0");
        edit->SetAttribute(L"readonly", L"0");
        // The text splits at the first equals sign: "maxchar=3" sets attribute maxchar to 3.
        if (*c.attrs) {
            std::wstring a = c.attrs;
            size_t eq = a.find(L'=');
            ASSERT_EQ(S_OK, edit->SetAttribute(a.substr(0, eq), a.substr(eq + 1)));
        }
        // The caret is then at the end of the text: in the second row two Lefts take it from 3 to
        // 1, and Backspace removes the "a" and leaves it at 0.
        edit->SetWindowText(c.initial);  // from the program: no event
        edit->SetFocus();
        // Cleared after the focus change, so only what the row's own input raises is counted.
        host.events.clear();
        // kShift lies above the 16 bits that a key or character uses, so it can travel in the same
        // value and is masked off before sending. Shift is released after each message so that it
        // can't leak into the next.
        for (const auto& [message, wParam] : c.input) {
            SetShift((wParam & kShift) != 0);
            host.SendMessage(message, wParam & ~kShift);
            SetShift(false);
        }
        EXPECT_EQ(c.text, edit->GetWindowText()) << c.attrs << " " << c.initial.size();
        EXPECT_EQ(c.caret, edit->GetCaret()) << c.attrs << " " << c.initial.size();
        EXPECT_EQ(c.changes, Count(L"edit:textchanged")) << c.attrs << " " << c.initial.size();
        EXPECT_EQ(0, Count(L"edit:click"));
    }
    EXPECT_EQ(E_FAIL, edit->SetAttribute(L"maxchar", L"-2"));
}

TEST_F(Inputs, EditPastesOneLineAndRefusesWhatWouldPassItsLimit)
{
    edit->SetFocus();
    // The tab should arrive as a space and the paste stop at the line break. That inserts 7 units
    // at position 1, so the caret ends at 8.
    ASSERT_TRUE(SetClipboardText(host.m_hWnd, L"粘贴\tline\r\nsecond line"));
    edit->SetWindowText(L"<>");
    edit->SetCaret(1);
    Char(0x16);  // Ctrl+V
    EXPECT_EQ(L"<粘贴 line>", edit->GetWindowText());
    EXPECT_EQ(8u, edit->GetCaret());
    EXPECT_EQ(1, Count(L"edit:textchanged"));

    // The text has 9 units and the paste 7 more, which makes 16 against a limit of 12. The whole
    // paste is refused rather than shortened, and no event is raised.
    edit->SetAttribute(L"maxchar", L"12");
    Char(0x16);
    EXPECT_EQ(L"<粘贴 line>", edit->GetWindowText());
    EXPECT_EQ(1, Count(L"edit:textchanged"));

    // Copy and cut what is selected; a password is never copied.
    edit->SetSel(1, 3);
    // The selection from 1 to 3 excludes its end, so it covers exactly the two Chinese characters.
    Char(0x03);  // Ctrl+C
    EXPECT_EQ(L"粘贴", ClipboardText(host.m_hWnd));
    Char(0x18);  // Ctrl+X
    EXPECT_EQ(L"< line>", edit->GetWindowText());
    EXPECT_EQ(2, Count(L"edit:textchanged"));
    // The clipboard still holds the earlier cut. If copying or cutting a password worked, "<
    // line>" would replace it, and the cut would also empty the box.
    edit->SetAttribute(L"password", L"1");
    Char(0x01);
    Char(0x03);
    Char(0x18);
    EXPECT_EQ(L"粘贴", ClipboardText(host.m_hWnd));
    EXPECT_EQ(L"< line>", edit->GetWindowText());
}

TEST_F(Inputs, EditTakesFocusByClickAndBlinksItsCaret)
{
    edit->SetWindowText(L"abcdef");
    RECT r = edit->GetWindowRect();
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2));
    EXPECT_EQ(edit, host.GetFocusElement());
    EXPECT_EQ(0u, edit->GetCaret());  // nearest boundary to the click

    // Dragging selects; Shift+click extends.
    int mid = (r.top + r.bottom) / 2;
    // The drag ends far to the right of the six letters, so the selection stops at the end of the
    // text, 6.
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 5, mid));
    host.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right - 2, mid));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(r.right - 2, mid));
    EXPECT_EQ(0u, edit->SelStart());
    EXPECT_EQ(6u, edit->SelEnd());
    // The caret at 2 becomes the fixed end. Shift+click at the start extends backwards, yet
    // SelStart still reports the smaller position.
    edit->SetCaret(2);
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(r.left + 5, mid));
    host.SendMessage(WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(r.left + 5, mid));
    EXPECT_EQ(0u, edit->SelStart());
    EXPECT_EQ(2u, edit->SelEnd());

    // The caret column at the text's start goes dark and light by the blink timer.
    host.ShowWindow(SW_SHOW);
    // With no text, no letter can paint over the caret's column: the pixel is black with the caret
    // shown and white without it.
    edit->SetWindowText(L"");
    int x = edit->GetPaddedRect().left, y = (r.top + r.bottom) / 2;
    bool lit = false, dark = false;
    // Up to 100 rounds of 20 ms give the blink about two seconds to show both states, and the loop
    // ends once both have been seen. Each round repaints before reading the pixel.
    for (int i = 0; i < 100 && !(lit && dark); ++i) {
        host.UpdateNow();
        uint32_t p = tktest::PixelAt(host, x, y);
        lit |= p == 0xFF000000u;
        dark |= p == 0xFFFFFFFFu;
        tktest::Pump(20);
    }
    EXPECT_TRUE(lit);
    EXPECT_TRUE(dark);

    // Tab moves on; the edit keeps no caret.
    Key(VK_TAB);
    EXPECT_NE(edit, host.GetFocusElement());
}

TEST_F(Inputs, ListItemClicksSelectAndRaiseItemClickWithTheIndex)
{
    Click(host.m_hWnd, host.FindChildByName(L"i1"));
    // The selection changes first and the click follows. The click comes from the row, the
    // selection from the list, which also takes the focus.
    EXPECT_EQ((std::vector<std::wstring>{L"list:itemselect:-1>1", L"i1:itemclick:1"}), host.events);
    EXPECT_EQ(1, list->GetCurSel());
    EXPECT_EQ(list, host.GetFocusElement());
    // 5 * 24 = 120 units of rows, less the 60 visible, leaves 60 to scroll.
    EXPECT_EQ(60, list->GetScrollRange());  // five rows of 24 in 60

    // Keys move the selection and keep it in view.
    host.events.clear();
    // Three steps lead from row 1 to row 4, which lies at 96 to 120 and can be seen whole only
    // after scrolling.
    for (int i = 0; i < 3; ++i) Key(VK_DOWN);
    EXPECT_EQ(4, list->GetCurSel());
    RECT view = list->GetPaddedRect(), row = list->GetItem(4)->GetWindowRect();
    EXPECT_LE(row.bottom, view.bottom);
    EXPECT_GE(row.top, view.top);
    // The expected events below go from 3>4 straight to 4>0, which proves that this key raised
    // nothing.
    Key(VK_DOWN);  // at the end: no change
    Key(VK_HOME);
    EXPECT_EQ(0, list->GetCurSel());
    EXPECT_EQ(0, list->GetScrollPos());
    Key(VK_RETURN);
    EXPECT_EQ((std::vector<std::wstring>{L"list:itemselect:1>2", L"list:itemselect:2>3", L"list:itemselect:3>4",
                                         L"list:itemselect:4>0", L"i0:itemclick:0"}),
              host.events);

    // A removed row takes the selection with it; out-of-range selections are refused.
    list->DestroyChild(list->GetItem(0));
    // Four rows remain, numbered 0 to 3, so index 4 is now refused and "four" has moved up to
    // index 3.
    EXPECT_EQ(-1, list->GetCurSel());
    EXPECT_FALSE(list->SelectItem(4));
    EXPECT_TRUE(list->SelectItem(3, false));
    EXPECT_EQ(L"four", list->GetItem(3)->GetWindowText());
}

TEST_F(Inputs, DropListOpensUnderTheBoxAndPicksByMouseAndKeys)
{
    EXPECT_EQ(1, combo->GetCurSel());
    EXPECT_EQ(L"二", combo->GetWindowText());

    combo->SetFocus();
    // The first Down moves from 1 to 2; the second is already at the last item and raises nothing.
    // Since events was not cleared after creation, the single entry also shows that the layout's
    // cursel raised none.
    Key(VK_DOWN);  // in place, without opening
    Key(VK_DOWN);
    EXPECT_EQ(2, combo->GetCurSel());
    EXPECT_EQ((std::vector<std::wstring>{L"combo:itemselect:1>2"}), host.events);

    host.events.clear();
    Click(host.m_hWnd, combo);
    ASSERT_TRUE(combo->IsDropped());
    SListBox* drop = combo->GetDropList();
    ASSERT_NE(nullptr, drop);
    // The popup has its own handle, and clicks and keys for its rows must be sent there, not to
    // the host.
    HWND dropHwnd = drop->GetContainer()->GetHostHwnd();
    RECT box = combo->GetWindowRect(), popup;
    // The box is in the host's client coordinates and GetWindowRect gives screen coordinates, so
    // the corner is converted before the two are compared.
    POINT under{box.left, box.bottom};
    ClientToScreen(host.m_hWnd, &under);
    GetWindowRect(dropHwnd, &popup);
    EXPECT_EQ(under.x, popup.left);
    EXPECT_EQ(under.y, popup.top);
    EXPECT_EQ(box.right - box.left, popup.right - popup.left);
    EXPECT_EQ(3, drop->GetCount());
    // The popup opens with the box's current item selected.
    EXPECT_EQ(2, drop->GetCurSel());

    Click(dropHwnd, drop->GetItem(0));
    EXPECT_EQ(0, combo->GetCurSel());
    EXPECT_EQ(L"一", combo->GetWindowText());
    // Unlike the plain list, the drop list reports the click before the change of selection, and
    // both come from the combo itself.
    EXPECT_EQ((std::vector<std::wstring>{L"combo:itemclick:0", L"combo:itemselect:2>0"}), host.events);
    // The popup need not be gone when the click returns, so messages are run before its closing is
    // checked.
    tktest::Pump(50);
    EXPECT_FALSE(combo->IsDropped());

    // Esc or another window's activation closes it without a change; Enter picks the selected row.
    host.events.clear();
    Key(VK_F4);
    ASSERT_TRUE(combo->IsDropped());
    Key(VK_ESCAPE, combo->GetDropList()->GetContainer()->GetHostHwnd());
    tktest::Pump(50);
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_TRUE(host.IsWindow());  // Esc in the popup closes only the popup
    Key(VK_F4);
    ASSERT_TRUE(combo->IsDropped());
    // Each opening can create a new window, so the handle is fetched again every time.
    dropHwnd = combo->GetDropList()->GetContainer()->GetHostHwnd();
    SendMessageW(dropHwnd, WM_ACTIVATE, WA_INACTIVE, 0);  // another window became active
    tktest::Pump(50);
    EXPECT_FALSE(combo->IsDropped());
    Key(VK_F4);
    ASSERT_TRUE(combo->IsDropped());
    dropHwnd = combo->GetDropList()->GetContainer()->GetHostHwnd();
    // Down moves the popup's selection from 0 to 1, and Enter takes it over into the box. The
    // events were last cleared before the first F4, so the two entries below also show that Esc,
    // deactivation and Down alone raised nothing on the host.
    Key(VK_DOWN, dropHwnd);
    Key(VK_RETURN, dropHwnd);
    EXPECT_EQ(1, combo->GetCurSel());
    EXPECT_EQ((std::vector<std::wstring>{L"combo:itemclick:1", L"combo:itemselect:0>1"}), host.events);

    // Destroyed while open: the popup goes with it.
    combo->DropDown();
    // The handle is saved first because the combo no longer exists after DestroyChild. Nothing is
    // pumped in between, so the popup must be gone by the time that call returns.
    dropHwnd = combo->GetDropList()->GetContainer()->GetHostHwnd();
    host.GetRoot()->DestroyChild(combo);
    EXPECT_FALSE(IsWindow(dropHwnd));
}

TEST_F(Inputs, BrokenDropListsAreRefusedNamingThePosition)
{
    // The first two mistakes stop the window from being created. A cursel that is no number is
    // only logged, and the window is still built.
    struct Case {
        const char* xml;
        bool builds;
        const char* logged;
    } cases[] = {
        {R"(<host><root><combobox cursel="3"><item text="a"/></combobox></root></host>)", false, "selection 3 of a drop list with 1 items"},
        {R"(<host><root><combobox><item/></combobox></root></host>)", false, "an item of a drop list needs a text"},
        {R"(<host><root><combobox cursel="x"/></root></host>)", true, "value 'x' of attribute 'cursel'"},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps a message logged by an earlier one from satisfying this
        // check.
        tktest::LogCapture log;
        // Every row registers its layout under the same name, so the test relies on the latest one
        // being used.
        app.AddLayout(L"broken", c.xml);
        SHostWnd broken(L"LAYOUT:broken");
        EXPECT_EQ(c.builds, broken.Create(nullptr) != nullptr) << c.xml;
        EXPECT_TRUE(log.Contains(c.logged)) << c.xml << "\n" << log.Text();
        broken.DestroyWindow();
    }
}
