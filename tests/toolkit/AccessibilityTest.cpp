// What a screen reader finds in a host window through oleacc: the tree of
// perceivable elements with names, roles, states, places and default
// actions; objects that outlive their elements; the events a reader hears;
// and the keyboard's reading order, scrolling and focus ring.
#include <gtest/gtest.h>

#include <oleacc.h>

#include "ToolkitTestSupport.h"
#include "foundation/Win32Handles.h"
#include "support/AccessibleWalk.h"
#include "support/WinEventLog.h"
#include "toolkit/Controls.h"
#include "toolkit/HostWnd.h"

#include <functional>
#include <string>
#include <vector>

using namespace qbui;

namespace {

// Tree order differs from reading order on purpose: "later" sits left of
// "first" on the same row, and the row below comes first in the tree.
const char* kLayout = R"(<host title="reader test">
  <root colorBkgnd="#FFFFFFFF" width="300" height="200">
    <window pos="0,0,-0,-0">
      <imgbtn name="below" skin="skin_btn" pos="10,120" accName="下面"/>
      <window pos="0,0,-0,60">
        <imgbtn name="later" skin="skin_btn" pos="60,12" tip="稍后"/>
        <imgbtn name="first" skin="skin_btn" pos="10,10" accName="第一" tip="先按这里"/>
        <imgbtn name="off" skin="skin_btn" pos="110,10" accName="不可用" enable="0"/>
        <imgbtn name="hidden" skin="skin_btn" pos="160,10" accName="隐藏" show="0"/>
      </window>
      <text name="label" pos="10,70,-10,@20">说明文字</text>
      <text name="link" pos="200,120,@60,@20" focusable="1" accRole="link">详情</text>
      <progress name="bar" pos="10,100,@100,@8" min="0" max="200" value="50"/>
      <check name="chk" pos="200,70,@60,@20" text="选项" checked="1"/>
      <img name="decoration" pos="250,150,@20,@20" skin="skin_btn"/>
    </window>
  </root>
</host>)";

struct Reader : ::testing::Test {
    void SetUp() override
    {
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        ASSERT_TRUE(app.LoadUiDef(
            "<uidef><skin><imglist name=\"skin_btn\" src=\"PNG:btn4v\" states=\"4\" vertical=\"1\"/></skin></uidef>"));
        app.AddLayout(L"reader", kLayout);
        ASSERT_NE(nullptr, host.Create(nullptr));
        host.ShowWindow(SW_SHOWNORMAL);
        SetForegroundWindow(host.m_hWnd);
        SetFocus(host.m_hWnd);
        host.UpdateNow();
        ASSERT_EQ(S_OK, AccessibleObjectFromWindow(host.m_hWnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                   reinterpret_cast<void**>(&client)));
    }
    void TearDown() override
    {
        if (client) client->Release();
        if (host.IsWindow()) host.DestroyWindow();
    }

    // The child of the client area with this name, or null.
    qb::ComPtr<IAccessible> Child(const std::wstring& name)
    {
        for (qb::ComPtr<IAccessible>& c : qbtest::ChildrenOf(client))
            if (qbtest::NameOf(c.get()) == name) return c;
        return {};
    }

    tktest::TestApp app;
    SHostWnd host{L"LAYOUT:reader"};
    IAccessible* client = nullptr;
};

} // namespace

TEST_F(Reader, TheClientAreaListsWhatAUserCanPerceiveWithNamesAndRoles)
{
    EXPECT_EQ(L"reader test", qbtest::NameOf(client));
    EXPECT_EQ(ROLE_SYSTEM_CLIENT, qbtest::RoleOf(client));

    // Plain containers give their children to the client area; hidden
    // elements and a picture without a name are left out; names come from
    // "accName", else the text, else the tooltip.
    std::vector<std::pair<std::wstring, LONG>> seen;
    for (auto& c : qbtest::ChildrenOf(client)) seen.emplace_back(qbtest::NameOf(c.get()), qbtest::RoleOf(c.get()));
    const std::vector<std::pair<std::wstring, LONG>> expected = {
        {L"下面", ROLE_SYSTEM_PUSHBUTTON},  {L"稍后", ROLE_SYSTEM_PUSHBUTTON},     {L"第一", ROLE_SYSTEM_PUSHBUTTON},
        {L"不可用", ROLE_SYSTEM_PUSHBUTTON}, {L"说明文字", ROLE_SYSTEM_STATICTEXT}, {L"详情", ROLE_SYSTEM_LINK},
        {L"", ROLE_SYSTEM_PROGRESSBAR},      {L"选项", ROLE_SYSTEM_CHECKBUTTON},
    };
    EXPECT_EQ(expected, seen);

    // The progress bar's value is its share done; a tooltip that is not the
    // name is the description.
    qb::ComPtr<IAccessible> bar;
    for (auto& c : qbtest::ChildrenOf(client))
        if (!bar && qbtest::RoleOf(c.get()) == ROLE_SYSTEM_PROGRESSBAR) bar = c;
    ASSERT_TRUE(bar);
    BSTR value = nullptr;
    ASSERT_EQ(S_OK, bar->get_accValue(qbtest::ChildSelf(), &value));
    EXPECT_STREQ(L"25%", value);
    SysFreeString(value);
    qb::ComPtr<IAccessible> first(Child(L"第一"));
    ASSERT_TRUE(first);
    BSTR description = nullptr;
    ASSERT_EQ(S_OK, first->get_accDescription(qbtest::ChildSelf(), &description));
    EXPECT_STREQ(L"先按这里", description);
    SysFreeString(description);
    BSTR action = nullptr;
    ASSERT_EQ(S_OK, first->get_accDefaultAction(qbtest::ChildSelf(), &action));
    EXPECT_STREQ(L"按下", action);
    SysFreeString(action);
}

TEST_F(Reader, StatesAndPlacesFollowTheElements)
{
    qb::ComPtr<IAccessible> off(Child(L"不可用")), chk(Child(L"选项")), first(Child(L"第一"));
    ASSERT_TRUE(off && chk && first);
    EXPECT_TRUE(qbtest::StateOf(off.get()) & STATE_SYSTEM_UNAVAILABLE);
    EXPECT_TRUE(qbtest::StateOf(chk.get()) & STATE_SYSTEM_CHECKED);
    EXPECT_FALSE(qbtest::StateOf(first.get()) & STATE_SYSTEM_FOCUSED);
    host.FindChildByName(L"first")->SetFocus();
    EXPECT_TRUE(qbtest::StateOf(first.get()) & STATE_SYSTEM_FOCUSED);
    EXPECT_TRUE(qbtest::StateOf(first.get()) & STATE_SYSTEM_FOCUSABLE);

    // Screen coordinates: the element's place plus the window's.
    LONG x, y, w, h;
    ASSERT_EQ(S_OK, first->accLocation(&x, &y, &w, &h, qbtest::ChildSelf()));
    RECT r = host.FindChildByName(L"first")->GetWindowRect();
    POINT origin{0, 0};
    ClientToScreen(host.m_hWnd, &origin);
    EXPECT_EQ(origin.x + r.left, x);
    EXPECT_EQ(origin.y + r.top, y);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, h);

    // A point over the element finds it.
    VARIANT hit;
    VariantInit(&hit);
    ASSERT_EQ(S_OK, client->accHitTest(x + 2, y + 2, &hit));
    ASSERT_EQ(VT_DISPATCH, hit.vt);
    qb::ComPtr<IAccessible> hitObject;
    ASSERT_EQ(S_OK, hit.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(hitObject.put())));
    EXPECT_EQ(L"第一", qbtest::NameOf(hitObject.get()));
    VariantClear(&hit);

    // A hidden element says so to an object a reader already holds.
    host.FindChildByName(L"first")->SetVisible(false);
    EXPECT_TRUE(qbtest::StateOf(first.get()) & STATE_SYSTEM_INVISIBLE);
}

TEST_F(Reader, TheDefaultActionClicksLaterAndNeverADisabledElement)
{
    int firstClicks = 0, offClicks = 0;
    host.OnClick(L"first", [&] { ++firstClicks; });
    host.OnClick(L"off", [&] { ++offClicks; });
    qb::ComPtr<IAccessible> first(Child(L"第一")), off(Child(L"不可用")), chk(Child(L"选项"));
    ASSERT_TRUE(first && off && chk);
    EXPECT_EQ(S_OK, first->accDoDefaultAction(qbtest::ChildSelf()));
    EXPECT_EQ(0, firstClicks) << "run from the window's loop, not inside the reader's call";
    tktest::Pump(50);
    EXPECT_EQ(1, firstClicks);
    EXPECT_EQ(S_FALSE, off->accDoDefaultAction(qbtest::ChildSelf()));
    tktest::Pump(50);
    EXPECT_EQ(0, offClicks);
    // A check box toggles as a click would.
    EXPECT_EQ(S_OK, chk->accDoDefaultAction(qbtest::ChildSelf()));
    tktest::Pump(50);
    EXPECT_FALSE(host.FindChildByName2<SCheckBox>(L"chk")->IsChecked());
    // Static text has no action.
    qb::ComPtr<IAccessible> label(Child(L"说明文字"));
    ASSERT_TRUE(label);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, label->accDoDefaultAction(qbtest::ChildSelf()));
}

TEST_F(Reader, ObjectsOfGoneElementsAnswerDisconnectedAndBadArgumentsAreRefused)
{
    qb::ComPtr<IAccessible> first(Child(L"第一"));
    ASSERT_TRUE(first);
    SWindow* element = host.FindChildByName(L"first");
    element->GetParent()->DestroyChild(element);
    BSTR name = nullptr;
    EXPECT_EQ(CO_E_OBJNOTCONNECTED, first->get_accName(qbtest::ChildSelf(), &name));
    EXPECT_EQ(nullptr, name);

    // A child id that is not a number, a position past the end, an id never given.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"1");
    EXPECT_EQ(E_INVALIDARG, client->get_accName(text, &name));
    VariantClear(&text);
    VARIANT past = qbtest::ChildSelf();
    past.lVal = 99;
    EXPECT_EQ(E_INVALIDARG, client->get_accName(past, &name));
    past.lVal = 0x7FFF0000;
    EXPECT_EQ(E_INVALIDARG, client->get_accName(past, &name));
    // A position names the child at that place.
    VARIANT second = qbtest::ChildSelf();
    second.lVal = 2;
    ASSERT_EQ(S_OK, client->get_accName(second, &name));
    EXPECT_STREQ(L"稍后", name);
    SysFreeString(name);

    // The window goes: everything a reader holds is disconnected, nothing crashes.
    host.DestroyWindow();
    LONG count = 5;
    EXPECT_EQ(CO_E_OBJNOTCONNECTED, client->get_accChildCount(&count));
    EXPECT_EQ(0, count);
}

TEST_F(Reader, ListeningReadersHearFocusNameAndValueChanges)
{
    qbtest::WinEventLog log(host.m_hWnd, EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE);
    ASSERT_TRUE(log.Listening());
    host.SendMessage(WM_KEYDOWN, VK_TAB);
    host.FindChildByName(L"label")->SetText(L"新的说明");
    host.FindChildByName2<SProgress>(L"bar")->SetValue(150);
    tktest::Pump(100);
    EXPECT_EQ(L"第一", log.LastNameOf(EVENT_OBJECT_FOCUS));
    EXPECT_EQ(L"新的说明", log.LastNameOf(EVENT_OBJECT_NAMECHANGE));
    EXPECT_EQ(L"", log.LastNameOf(EVENT_OBJECT_VALUECHANGE));  // the bar: found, nameless
    bool sawValue = false;
    for (const auto& e : log.entries) sawValue |= e.event == EVENT_OBJECT_VALUECHANGE;
    EXPECT_TRUE(sawValue);
}

TEST_F(Reader, TabFollowsReadingOrderAndTheRingShowsOnlyAfterTheKeyboard)
{
    tktest::KeyboardCuesOff cuesOff;
    SHostWnd host(L"LAYOUT:reader");  // made while the setting is off
    ASSERT_NE(nullptr, host.Create(nullptr));
    host.ShowWindow(SW_SHOWNORMAL);
    std::vector<std::wstring> order;
    for (SWindow* w : host.FocusOrder()) order.push_back(w->GetName());
    // Rows from the top, each left to right; disabled and hidden ones skipped.
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"later", L"chk", L"below", L"link"}), order);

    // A click focuses the button but draws no ring; the keyboard does.
    SWindow* first = host.FindChildByName(L"first");
    RECT r = first->GetWindowRect();
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 3, r.top + 3));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(r.left + 3, r.top + 3));
    EXPECT_EQ(first, host.GetFocusElement());
    host.UpdateNow();
    const uint32_t beforeKeys = tktest::PixelAt(host, r.left, r.top + 5);
    EXPECT_FALSE(host.ShowsFocusCues());
    host.SendMessage(WM_KEYDOWN, VK_TAB);
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    host.SendMessage(WM_KEYDOWN, VK_TAB);  // back to "first"
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(first, host.GetFocusElement());
    EXPECT_TRUE(host.ShowsFocusCues());
    host.UpdateNow();
    EXPECT_NE(beforeKeys, tktest::PixelAt(host, r.left, r.top + 5));
    EXPECT_EQ(0xFF1B1B1Bu, tktest::PixelAt(host, r.left, r.top + 5)) << "the ring's dark edge";
}

TEST_F(Reader, TabScrollsAFocusedElementIntoItsBox)
{
    app.AddLayout(L"scroll", R"(<host><root width="200" height="100">
      <vbox name="box" pos="0,0,-0,-0" vscrollbar="1">
        <imgbtn name="b1" skin="skin_btn" height="40"/>
        <imgbtn name="b2" skin="skin_btn" height="40"/>
        <imgbtn name="b3" skin="skin_btn" height="40"/>
        <imgbtn name="b4" skin="skin_btn" height="40"/>
      </vbox>
    </root></host>)");
    SHostWnd scroller(L"LAYOUT:scroll");
    ASSERT_NE(nullptr, scroller.Create(nullptr));
    auto* box = scroller.FindChildByName2<SBoxLayout>(L"box");
    ASSERT_NE(nullptr, box);
    ASSERT_GT(box->GetScrollRange(), 0);
    for (int i = 0; i < 4; ++i) scroller.SendMessage(WM_KEYDOWN, VK_TAB);
    SWindow* last = scroller.FindChildByName(L"b4");
    EXPECT_EQ(last, scroller.GetFocusElement());
    RECT view = box->GetWindowRect(), r = last->GetWindowRect();
    EXPECT_GE(r.top, view.top);
    EXPECT_LE(r.bottom, view.bottom);
    scroller.SendMessage(WM_KEYDOWN, VK_TAB);  // round to the first: scrolled back
    EXPECT_EQ(0, box->GetScrollPos());
    scroller.DestroyWindow();
}
