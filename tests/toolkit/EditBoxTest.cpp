// The one-line text field: typing, the caret keys, Backspace and Delete, a
// selected text that typing replaces, the clipboard, and what a screen reader
// is told.
#include <gtest/gtest.h>
#include <oleacc.h>

#include "ToolkitTestSupport.h"
#include "toolkit/EditBox.h"
#include "toolkit/HostWnd.h"

using namespace qbui;

namespace {

// Tests the one-line field by sending window messages to its host and reading the text, caret and
// accessible properties back from the element. Type sends characters and Key sends key presses,
// and both reach the field only because the fixture gives it the focus. The button is there as the
// next stop for Tab.
const char* kLayout = R"(<host title="field test">
  <root colorBkgnd="#FFFFFFFF" width="300" height="80">
    <edit name="field" pos="10,10,-10,@30" accName="name"/>
    <button name="ok" pos="10,45,@80,@25">OK</button>
  </root>
</host>)";

struct EditBox : ::testing::Test {
    void SetUp() override
    {
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        ASSERT_TRUE(app.LoadUiDef("<uidef/>"));
        app.AddLayout(L"field", kLayout);
        ASSERT_NE(nullptr, host.Create(nullptr));
        field = host.FindChildByName2<SEdit>(L"field");
        ASSERT_NE(nullptr, field);
        field->SetFocus();
    }
    void TearDown() override { host.DestroyWindow(); }
    void Type(const std::wstring& text)
    {
        // Sends the characters alone, with no key press before them, one message per UTF-16 unit.
        for (wchar_t c : text) host.SendMessage(WM_CHAR, c, 1);
    }
    void Key(UINT key, bool control = false)
    {
        // A sent message does not change the keyboard state, so Ctrl is set in the thread's key
        // table for the call. SendMessage returns after the key is handled, so clearing Ctrl
        // afterwards is in time and keeps it from leaking into the next key.
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        host.SendMessage(WM_KEYDOWN, key, 1);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
    }
    tktest::TestApp app;
    SHostWnd host{L"LAYOUT:field"};
    SEdit* field = nullptr;
};

} // namespace

TEST_F(EditBox, KeysEditTheTextAtTheCaret)
{
    // Keys run first, then the typed text. In the third case the caret goes from 3 to 1, so
    // Backspace removes the "a" and leaves "bc".
    const struct {
        std::vector<UINT> keys;  // after typing "abc"
        const wchar_t* typed;    // then this
        const wchar_t* text;
    } cases[] = {
        {{}, L"", L"abc"},
        {{VK_BACK}, L"", L"ab"},
        {{VK_LEFT, VK_LEFT, VK_BACK}, L"", L"bc"},
        {{VK_HOME, VK_DELETE}, L"", L"bc"},
        {{VK_HOME, VK_RIGHT}, L"\u4e2d", L"a\u4e2dbc"},
        {{VK_LEFT, VK_END}, L"!", L"abc!"},
        {{VK_RETURN, VK_ESCAPE}, L"\r\x1b\t", L"abc"},  // the window's keys, not text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // The cases share one field, so each starts from empty text.
        field->SetWindowText(L"");
        Type(L"abc");
        for (UINT key : c.keys) Key(key);
        Type(c.typed);
        EXPECT_EQ(c.text, field->GetWindowText());
    }
}

TEST_F(EditBox, ASelectedTextIsReplacedAndTheClipboardWorksBothWays)
{
    field->SetWindowText(L"\u9ed8\u8ba4");
    field->SelectAll();
    Type(L"x");
    EXPECT_EQ(L"x", field->GetWindowText());
    Key('A', true);
    Key(VK_BACK);
    EXPECT_EQ(L"", field->GetWindowText());

    Type(L"\u5f20\u4e09");
    Key('A', true);
    Key('X', true);
    EXPECT_EQ(L"", field->GetWindowText());
    Key('V', true);
    // Pasting again shows that the clipboard keeps its text and that the caret moved behind the
    // first paste: two characters twice, with the caret at 4.
    Key('V', true);
    EXPECT_EQ(L"\u5f20\u4e09\u5f20\u4e09", field->GetWindowText());
    EXPECT_EQ(4u, field->Caret());
    // Tab still moves the focus on.
    host.SendMessage(WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(host.FindChildByName(L"ok"), host.GetFocusElement());
}

TEST_F(EditBox, AScreenReaderReadsAnEditableTextWithItsValue)
{
    Type(L"Zhang");
    // Asked of the element directly, without a COM client; the name comes from accName in the
    // layout.
    EXPECT_EQ(L"Zhang", field->AccessibleValue());
    EXPECT_EQ(ROLE_SYSTEM_TEXT, field->AccessibleRole());
    EXPECT_EQ(L"name", field->AccessibleName());
}
