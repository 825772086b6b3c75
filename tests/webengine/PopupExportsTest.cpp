// The pop-up exports on the real engine: a person's click on a select is
// reported with its options and box, and only the open list's own answer
// changes the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "foundation/Text.h"

using namespace wketest;

namespace {

// Keeps a copy of the last report and the number of calls, so the test can check them after the
// callback has returned.
struct SeenList {
    int calls = 0;
    int id = 0;
    // Starts outside the indexes the test expects, so a field that was not filled in cannot pass
    // for the first item, 0.
    int selected = -2;
    wkeRect box{};
    std::vector<std::wstring> texts;
    std::vector<int> disabled;
};

void WKE_CALL OnList(wkeWebView, void* param, const wkeSelectPopup* popup)
{
    auto* seen = static_cast<SeenList*>(param);
    ++seen->calls;
    seen->id = popup->id;
    seen->selected = popup->selected;
    seen->box = popup->box;
    // The popup's count is the length of both arrays, texts and disabled. Assigning replaces the
    // previous report's items instead of adding to them.
    seen->texts.assign(popup->texts, popup->texts + popup->count);
    seen->disabled.assign(popup->disabled, popup->disabled + popup->count);
}

// The cast goes through void* because GetProcAddress returns a general function pointer. A missing
// export gives null, which the caller must check before calling.
template <typename T>
T Find(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

TEST(PopupExports, AClickedSelectIsReportedAndOnlyItsOwnAnswerIsTaken)
{
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    auto onSelect = Find<FnWkeOnSelectPopup>(engine.module(), "wkeOnSelectPopup");
    auto answer = Find<FnWkeSelectPopupAnswer>(engine.module(), "wkeSelectPopupAnswer");
    auto copy = Find<FnWkeEditorCommand>(engine.module(), "wkeEditorCopy");
    ASSERT_TRUE(onSelect && answer && copy);
    EXPECT_FALSE(answer(nullptr, 1, 0));
    EXPECT_FALSE(copy(nullptr));

    wkeWebView view = engine.NewView(400, 300);
    SeenList seen;
    onSelect(view, &OnList, &seen);
    engine.api().loadHtml(
        view, L"<body style='margin:0'><select id=s style='position:absolute;left:20px;top:30px;width:150px;height:24px'>"
              L"<option>\u7532</option><option disabled>b</option><option>c</option></select>"
              L"<script>var log = []; s.onchange = function () { log.push(s.value); };"
              L"function state() { return s.value + '|' + log.join(); }</script>");
    ASSERT_TRUE(engine.WaitFinished());
    // The point 40,40 lies inside the select, which covers x 20 to 170 and y 30 to 54. The press
    // and the release together make the click.
    engine.api().fireMouse(view, WM_LBUTTONDOWN, 40, 40, MK_LBUTTON);
    engine.api().fireMouse(view, WM_LBUTTONUP, 40, 40, 0);
    ASSERT_TRUE(engine.PumpUntil([&] { return seen.calls == 1; }));
    EXPECT_EQ(seen.box.x, 20);
    EXPECT_EQ(seen.box.y, 30);
    EXPECT_EQ(seen.box.w, 150);
    EXPECT_EQ(seen.box.h, 24);
    EXPECT_EQ(seen.selected, 0);
    EXPECT_EQ(seen.texts, (std::vector<std::wstring>{L"\u7532", L"b", L"c"}));
    EXPECT_EQ(seen.disabled, (std::vector<int>{0, 1, 0}));

    // The wrong id comes first, while the list is still open. If it were accepted, the right
    // answer on the next line would find the list already closed.
    EXPECT_FALSE(answer(view, seen.id + 1, 2)) << "another list's answer";
    EXPECT_TRUE(answer(view, seen.id, 2));
    EXPECT_FALSE(answer(view, seen.id, 0)) << "a list is answered once";
    std::wstring state;
    // The page is asked again on each round, since the change may come later than the answer.
    // "c|c" means the value is c and onchange ran exactly once.
    EXPECT_TRUE(engine.PumpUntil([&] {
        engine.Call(view, L"state", L"", &state);
        return state == L"c|c";
    })) << qb::WideToUtf8(state);

    // A disabled option cannot be chosen, whatever the host answers.
    engine.api().fireMouse(view, WM_LBUTTONDOWN, 40, 40, MK_LBUTTON);
    engine.api().fireMouse(view, WM_LBUTTONUP, 40, 40, 0);
    ASSERT_TRUE(engine.PumpUntil([&] { return seen.calls == 2; }));
    EXPECT_EQ(seen.selected, 2);
    // The answer is accepted because the id is that of the open list. Index 1 is the disabled
    // option, so the page must still stay as it was.
    EXPECT_TRUE(answer(view, seen.id, 1));
    // The condition is never true, so this pumps for the full 500 ms and gives an unwanted change
    // time to show before the state is read.
    engine.PumpUntil([] { return false; }, 500);
    engine.Call(view, L"state", L"", &state);
    EXPECT_EQ(state, L"c|c");
}
