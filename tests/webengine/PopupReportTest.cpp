// What the library's pop-up script reports comes from the page's content:
// reports of the wrong shape or past the bounds are refused whole.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ClipboardText.h"
#include "webengine/PopupWorld.h"

using namespace qbwke;
using nlohmann::json;

namespace {

// A report that passes every check. The tests below break one thing at a time in a fresh copy, so
// a refusal can only come from that change.
json Select()
{
    return json::parse(R"({"k": "select", "id": 3, "box": [10.4, 20, 200, 24.6], "selected": 1,
                          "items": [["\u82f9\u679c", false], ["b", true], ["c", false]]})");
}

// The matching valid report for a context menu, with an address whose percent escapes must come
// through undecoded.
json Menu()
{
    return json::parse(R"({"k": "menu", "x": 5, "y": 6, "link": "http://127.0.0.1/a?x=%E4%B8%AD",
                          "editable": false, "selection": true})");
}

} // namespace

TEST(PopupReports, AWellFormedSelectListIsTakenAsSent)
{
    SelectPopupReport popup;
    ASSERT_TRUE(ParseSelectPopup(Select(), popup));
    EXPECT_EQ(popup.id, 3);
    // Fractions in the box are rounded to the nearest whole pixel: 10.4 becomes 10 and 24.6
    // becomes 25.
    EXPECT_EQ(popup.box[0], 10);
    EXPECT_EQ(popup.box[3], 25);
    EXPECT_EQ(popup.selected, 1);
    ASSERT_EQ(popup.texts.size(), 3u);
    EXPECT_EQ(popup.texts[0], L"\u82f9\u679c");
    EXPECT_EQ(popup.disabled, (std::vector<int>{0, 1, 0}));
}

TEST(PopupReports, SelectListsOfTheWrongShapeOrPastTheBoundsAreRefused)
{
    struct Case {
        const char* what;
        const char* pointer;  // JSON pointer of the member to replace
        json value;
    };
    // The pointers reach into nested values, so "/box/2" is the width and "/items/0/1" the first
    // item's disabled flag. With three items the highest valid index is 2, which makes 3 the first
    // one refused. A nullptr value turns into JSON null.
    const Case cases[] = {
        {"no id", "/id", nullptr},
        {"id zero", "/id", 0},
        {"id as text", "/id", "3"},
        {"selected past the items", "/selected", 3},
        {"selected below -1", "/selected", -2},
        {"box of three", "/box", json::array({1, 2, 3})},
        {"negative width", "/box/2", -1},
        {"huge coordinate", "/box/0", 1e12},
        {"no items", "/items", json::array()},
        {"item without flag", "/items/0", json::array({"a"})},
        {"item text not text", "/items/0/0", 7},
        {"flag not boolean", "/items/0/1", 1},
        {"item text too long", "/items/0/0", std::string(kMaxItemText + 1, 'x')},
        {"kind", "/k", "menu"},
    };
    for (const auto& c : cases) {
        json report = Select();
        report[json::json_pointer(c.pointer)] = c.value;
        SelectPopupReport popup;
        EXPECT_FALSE(ParseSelectPopup(report, popup)) << c.what;
    }
    json many = Select();
    many["items"] = json::array();
    // The loop runs up to and including kMaxPopupItems, so the list is one item over the limit.
    for (size_t i = 0; i <= kMaxPopupItems; ++i) many["items"].push_back(json::array({"x", false}));
    SelectPopupReport popup;
    EXPECT_FALSE(ParseSelectPopup(many, popup)) << "too many items";
    // A report that is an array has no members to look up and must be refused as well.
    EXPECT_FALSE(ParseSelectPopup(json::parse("[1, 2]"), popup));
}

TEST(PopupReports, ContextMenusOfferOnlyWebAndMailLinksAndRefuseBadShapes)
{
    ContextMenuReport menu;
    ASSERT_TRUE(ParseContextMenu(Menu(), menu));
    EXPECT_EQ(menu.link, L"http://127.0.0.1/a?x=%E4%B8%AD");
    EXPECT_TRUE(menu.selection);
    EXPECT_FALSE(menu.editable);

    // These links are well formed but of a kind the menu does not offer. The report is still taken
    // and the link comes out empty, so the rest of the menu stays usable.
    for (const char* link : {"javascript:alert(1)", "data:text/html,x", "blob:http://a/1"}) {
        json report = Menu();
        report["link"] = link;
        ASSERT_TRUE(ParseContextMenu(report, menu)) << link;
        EXPECT_TRUE(menu.link.empty()) << link;
    }
    // An empty array is the wrong type for a number, a text and a flag alike, so one value serves
    // for all four members.
    for (const char* pointer : {"/x", "/link", "/editable", "/selection"}) {
        json report = Menu();
        report[json::json_pointer(pointer)] = json::array();
        EXPECT_FALSE(ParseContextMenu(report, menu)) << pointer;
    }
    json longLink = Menu();
    longLink["link"] = "http://a/" + std::string(kMaxLinkText, 'x');
    EXPECT_FALSE(ParseContextMenu(longLink, menu));
    // A kind that is not known is reported as empty text.
    EXPECT_EQ(PopupReportKind(json::parse(R"({"k": "other"})")), "");
}

// Both functions take any mix of line ends. A lone CR counts as one line end and CR LF as one, not
// two, so "a\rb\r\n\r\n" has three. Text that already has CR LF must not get a second CR.
TEST(ClipboardLineEnds, WindowsLineEndsOnTheClipboardAndLfInThePage)
{
    const struct {
        const wchar_t* in;
        const wchar_t* lf;
        const wchar_t* crlf;
    } cases[] = {
        {L"a\nb", L"a\nb", L"a\r\nb"},
        {L"a\r\nb", L"a\nb", L"a\r\nb"},
        {L"a\rb\r\n\r\n", L"a\nb\n\n", L"a\r\nb\r\n\r\n"},
        {L"\u4e2d\u6587", L"\u4e2d\u6587", L"\u4e2d\u6587"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qb::WithLfLineEnds(c.in), c.lf);
        EXPECT_EQ(qb::WithCrLfLineEnds(c.in), c.crlf);
    }
}
