// Layouts of the first vocabulary load into element trees; broken ones fail
// clearly, with the file and position in the debug log.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "toolkit/HostWnd.h"

using namespace qbui;

namespace {

// Loads markup held in memory into element trees and checks either the tree or the log text. The
// fixture loads these definitions into its app first. A test then adds its layouts under a name,
// creates an SHostWnd for "LAYOUT:" plus that name, and looks elements up through the host. A
// failure shows as a null or false result together with a logged message, so the log capture has
// to be open before the call it watches. The last two tests build a second app, which keeps their
// definitions apart from these.
const char* kUiDef = R"(<uidef>
  <font face="宋体" size="15"/>
  <string title="测试窗口" ver="1.0"/>
  <color gray="#D1D5D8"/>
  <skin>
    <imglist name="skin_btn" src="PNG:btn4v" states="4" vertical="1"/>
    <imglist name="skin_strip" src="PNG:strip3h" states="3"/>
  </skin>
  <style><class name="normalbtn" colorText="#FF0000FF" cursor="hand"/></style>
</uidef>)";

// Resolves against kUiDef: the title, the line colour, the skin and the style class come from
// there by name. The nesting matters to the lookups, since btn_close sits inside the caption and
// label inside body, both two levels below the root.
const char* kGood = R"(<host name="mainWindow" title="@string/title" margin="5,5,5,5" minsize="100,60" resizable="1" appWnd="0">
  <root colorBkgnd="#E7EAED" width="200" height="100">
    <caption pos="0,0,-0,30">
      <imgbtn name="btn_close" skin="skin_btn" pos="-5,5" offset="-1,0" tip="close"/>
      <hr name="line" pos="10,10" width="1" height="16" mode="vertical" lineColor="@color/gray"/>
    </caption>
    <window name="body" pos="0,[0,-0,-0">
      <text name="label" pos="0,0,-0,-0" class="normalbtn" font="face:微软雅黑,size:13">中文</text>
    </window>
  </root>
</host>)";

struct LayoutFixture : ::testing::Test {
    void SetUp() override
    {
        // The variable belongs to the whole process, so it is set before definitions load and
        // before a window exists. At 100 the sizes written in a layout are the pixels the tests
        // expect.
        SetEnvironmentVariableW(L"QB_UI_SCALE", L"100");
        // A fatal failure here makes gtest skip the test body, so no test runs on half-loaded
        // definitions.
        ASSERT_TRUE(app.LoadUiDef(kUiDef));
    }
    // As a member it outlives the hosts, which are locals of the test bodies.
    tktest::TestApp app;
};

} // namespace

TEST_F(LayoutFixture, GoodLayoutBuildsTreeWithLookupByNameClassAndId)
{
    const wchar_t* names[] = {L"btn_close", L"label"};
    const int ids[] = {65537, 65542};
    // Names and ids pair up by index, so label gets 65542, which GetID and FindChildByID check
    // below.
    app.App().InitXmlNamedID(names, ids, 2, true);
    app.AddLayout(L"good", kGood);
    SHostWnd host(L"LAYOUT:good");
    ASSERT_NE(nullptr, host.Create(nullptr));
    wchar_t title[64] = {};
    GetWindowTextW(host.m_hWnd, title, 64);
    EXPECT_STREQ(L"测试窗口", title);

    auto* label = host.FindChildByName2<SStatic>(L"label");
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(L"中文", label->GetWindowText());
    // Eight digits read as alpha, red, green, blue: #FF0000FF is opaque blue.
    EXPECT_EQ(0xFF0000FFu, label->GetTextColor());  // from the style class
    EXPECT_EQ(65542, label->GetID());
    EXPECT_EQ(label, host.FindChildByID(65542));
    EXPECT_TRUE(label->IsClass(L"window"));  // answers to its base's name too

    auto* button = host.FindChildByName2<SImageButton>(L"btn_close");
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(L"close", button->GetToolTipText());
    // The 1 limits the search to the root's own children; the unlimited lookup above found the
    // same button inside the caption.
    EXPECT_EQ(nullptr, host.GetRoot()->FindChildByName(L"btn_close", 1));  // not a direct child

    // Opened just before the two failing lookups, whose messages it must hold. The class in the
    // message is the tag name, so SStatic appears as 'text'.
    tktest::LogCapture log;
    EXPECT_EQ(nullptr, host.FindChildByName2<SStatic>(L"btn_close"));  // wrong class
    EXPECT_EQ(nullptr, host.FindChildByName(L"absent"));
    EXPECT_TRUE(log.Contains("element 'absent' not found"));
    EXPECT_TRUE(log.Contains("element 'btn_close' of class 'text' not found"));
    host.DestroyWindow();
}

TEST_F(LayoutFixture, BrokenLayoutsFailWithFileAndPosition)
{
    struct Case {
        const wchar_t* name;
        const char* xml;  // null: not in the resources
        // A fragment to find in the log, not the whole message. Lines and columns count from 1,
        // and the column is that of the tag name: in the unknown case two spaces and "<" put
        // "bogus" at 2:4.
        const char* logged;
    } cases[] = {
        {L"badxml", "<host>\n<root>\n</host>", "LAYOUT:badxml:3:"},
        {L"unknown", "<host><root>\n  <bogus name=\"x\"/></root></host>", "LAYOUT:unknown:2:4: unknown element <bogus>"},
        {L"noroot", "<host><window/></host>", "one <host> holding one <root>"},
        {L"absent", nullptr, "LAYOUT:absent:0:0: layout resource not found"},
        {L"truncated", "<host><root><window><window>", "LAYOUT:truncated:"},
    };
    for (const auto& c : cases) {
        // Skipping the null entry leaves its name unregistered, and with no text to point into,
        // the position is reported as 0:0.
        if (c.xml) app.AddLayout(c.name, c.xml);
        // A capture for each case, so a message from an earlier layout cannot satisfy this one.
        tktest::LogCapture log;
        SHostWnd host(std::wstring(L"LAYOUT:") + c.name);
        EXPECT_EQ(nullptr, host.Create(nullptr)) << c.logged;
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged << "\n" << log.Text();
    }
}

TEST_F(LayoutFixture, UnreadableAttributeValuesKeepDefaultsAndAreLogged)
{
    // Each value fails for its own reason: an undefined skin, three coordinates where the tests'
    // other positions have two or four, digits that are not hex, a size that is not a number, and
    // a word that is not a yes or no.
    app.AddLayout(L"attrs", R"(<host><root width="100" height="50">
      <imgbtn name="a" skin="no_such_skin" pos="1,2,3"/>
      <text name="b" colorText="#zz0000" font="face:x,size:big" show="perhaps" text="t"/>
    </root></host>)");
    tktest::LogCapture log;
    SHostWnd host(L"LAYOUT:attrs");
    // Unlike an unknown element, an unreadable value does not stop the window from being created.
    ASSERT_NE(nullptr, host.Create(nullptr));
    SWindow* a = host.FindChildByName(L"a");
    SWindow* b = host.FindChildByName(L"b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(nullptr, a->GetSkin());
    // The position is refused as a whole; the three readable numbers are not used in part.
    EXPECT_FALSE(a->HasPos());
    EXPECT_EQ(0xFF000000u, b->GetTextColor());
    EXPECT_TRUE(b->IsVisible());
    std::string text = log.Text();
    EXPECT_TRUE(log.Contains("skin 'no_such_skin' not defined")) << text;
    EXPECT_TRUE(log.Contains("LAYOUT:attrs:2:8: value '1,2,3' of attribute 'pos' cannot be read")) << text;
    EXPECT_TRUE(log.Contains("value '#zz0000' of attribute 'colorText'")) << text;
    EXPECT_TRUE(log.Contains("value 'perhaps' of attribute 'show'")) << text;
    // The same interface at run time.
    EXPECT_EQ(E_FAIL, b->SetAttribute(L"colorText", L"red"));
    // Attribute names match whatever their case. The refused "red" above returned E_FAIL, while a
    // value that was applied returns S_OK.
    EXPECT_EQ(S_OK, b->SetAttribute(L"COLORTEXT", L"#FF112233"));
    EXPECT_EQ(0xFF112233u, b->GetTextColor());
    // S_FALSE means the element has no such attribute, yet the text is kept and can be read back.
    EXPECT_EQ(S_FALSE, b->SetAttribute(L"custom", L"kept"));
    EXPECT_EQ(L"kept", b->GetAttribute(L"custom"));
    host.DestroyWindow();
}

TEST_F(LayoutFixture, BrokenUiDefinitionsAreReported)
{
    struct Case {
        const char* xml;
        const char* logged;
    } cases[] = {
        {"<uidef><skin><imglist name=\"s\" src=\"PNG:absent\" states=\"2\"/></skin></uidef>", "image 'PNG:absent' not found"},
        {"<uidef><skin><imglist name=\"s\" src=\"PNG:bad\"/></skin></uidef>", "image 'PNG:bad' cannot be decoded"},
        {"<uidef><skin><imglist name=\"s\" src=\"PNG:btn4v\" states=\"x\"/></skin></uidef>", "bad states"},
        {"<uidef><colour/></uidef>", "unknown section <colour>"},
        {"<uidef><color c=\"blue\"/></uidef>", "bad colour 'c'"},
    };
    for (const auto& c : cases) {
        // An app of its own for each case, so neither the fixture's definitions nor an earlier
        // case's can affect the result.
        tktest::TestApp other;
        tktest::LogCapture log;
        // One bad entry is enough to make the load return false.
        EXPECT_FALSE(other.LoadUiDef(c.xml)) << c.xml;
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged << "\n" << log.Text();
    }
}

TEST_F(LayoutFixture, SystemResourcesStayUsableAfterTheirProviderIsGone)
{
    tktest::TestApp other;
    {
        SResProviderMemory system;  // stands for a module that is unloaded right after
        system.Add(L"uidef", L"xml_init", "<uidef><skin><imglist name=\"sys_skin\" src=\"PNG:sys\" states=\"4\" vertical=\"1\"/></skin></uidef>");
        system.Add(L"PNG", L"sys", tktest::ReadBytes(tktest::FixturePath(L"btn4v.png")));
        // Loading has to happen inside this block, because the provider and the image bytes it
        // holds go at the closing brace.
        ASSERT_TRUE(other.App().LoadSystemNamedResource(system));
    }
    SkinPtr skin = other.App().Resources().GetSkin(L"sys_skin");
    ASSERT_NE(nullptr, skin);
    // The four states are stacked vertically, so 10 is the height of one frame, not of the whole
    // image.
    EXPECT_EQ(10, skin->FrameSize().cy);
}
