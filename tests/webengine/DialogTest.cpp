// A page's dialogs, the windows it opens and the question before it closes,
// through the library and the real engine: the host hears each and answers
// later; the engine keeps no page of its own.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "foundation/Text.h"
#include "support/LocalServer.h"

using namespace wketest;

namespace {

// Slots for the operations these tests look up themselves. They stay null until SetUp binds them.
struct DialogApi {
    FnWkeOnJSDialog onDialog = nullptr;
    FnWkeAnswerJSDialog answer = nullptr;
    FnWkeOnNewWindow onNewWindow = nullptr;
    FnWkeAskToClose askToClose = nullptr;
    FnWkeTestCountPageTargets countTargets = nullptr;
    FnWkeViewAction goBack = nullptr;
};

// Fn is deduced from the slot, so nothing compares its signature with the export. A missing export
// leaves the slot null, which SetUp checks once after all the lookups.
template <typename Fn>
void Bind(HMODULE module, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Holds its own copies of the texts, so a test can read them long after the listener has returned.
struct SeenDialog {
    int kind = -1;
    std::wstring message, defaultText, url;
};

struct SeenWindow {
    std::wstring url;
    bool trusted = false;
};

// Each test gets a fresh engine, server and view. The static listeners receive the fixture as
// `param` and only append to its lists or count, and the tests pump messages until those lists
// show what they expect.
class Dialogs : public ::testing::Test {
protected:
    EngineTest engine;
    DialogApi api;
    qbtest::LocalServer server{"webengine/window_server.py"};
    wkeWebView view = nullptr;
    std::vector<SeenDialog> dialogs;
    int gone = 0;
    std::vector<SeenWindow> windows;
    std::vector<int> closeAnswers;

    // The order matters: the exports are checked before use, the server runs before its address is
    // asked for, and the origin is trusted before the view exists. A failed assertion here keeps
    // the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(engine.Loaded());
        Bind(engine.module(), "wkeOnJSDialog", api.onDialog);
        Bind(engine.module(), "wkeAnswerJSDialog", api.answer);
        Bind(engine.module(), "wkeOnNewWindow", api.onNewWindow);
        Bind(engine.module(), "wkeAskToClose", api.askToClose);
        Bind(engine.module(), "wkeTestCountPageTargets", api.countTargets);
        Bind(engine.module(), "wkeGoBack", api.goBack);
        ASSERT_TRUE(api.onDialog && api.answer && api.onNewWindow && api.askToClose && api.countTargets && api.goBack);
        ASSERT_TRUE(server.Start());
        // Only the server's own address is named, which is why the new-window test can use another
        // host name as the untrusted case.
        ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
        view = engine.NewView(800, 600);
        ASSERT_NE(nullptr, view);
        api.onDialog(view, &Dialogs::OnDialog, this);
        api.onNewWindow(view, &Dialogs::OnNewWindow, this);
    }

    // A null dialog means that the open one was taken away without an answer. It is counted in
    // `gone` and adds nothing to `dialogs`.
    static void WKE_CALL OnDialog(wkeWebView, void* param, const wkeJSDialog* dialog)
    {
        auto* self = static_cast<Dialogs*>(param);
        if (!dialog) {
            ++self->gone;
            return;
        }
        self->dialogs.push_back({dialog->kind, dialog->message, dialog->defaultText, dialog->url});
    }

    static void WKE_CALL OnNewWindow(wkeWebView, void* param, const wkeString url, bool trusted)
    {
        auto* self = static_cast<Dialogs*>(param);
        self->windows.push_back({self->engine.api().getString(url), trusted});
    }

    // Stored as 1 or 0 in call order, so a test that asks twice finds its second answer at index
    // 1.
    static void WKE_CALL OnCloseAnswer(wkeWebView, void* param, bool mayClose)
    {
        static_cast<Dialogs*>(param)->closeAnswers.push_back(mayClose ? 1 : 0);
    }

    // Searches backwards for the newest title. Load() clears the events, so a title from before
    // the last load is not found, and with no title the result is empty.
    std::wstring LastTitle()
    {
        for (auto it = engine.Events().rbegin(); it != engine.Events().rend(); ++it)
            if (it->kind == "title") return it->text;
        return {};
    }

    bool WaitTitle(const std::wstring& title) { return engine.PumpUntil([&] { return LastTitle() == title; }, 10000); }

    // Sends move, press and release as a mouse would. MK_LBUTTON is set only while the button is
    // down, and `flags` adds held keys such as MK_SHIFT to all three. It does not wait for the
    // page to react.
    void Click(int x, int y, unsigned flags = 0)
    {
        engine.api().fireMouse(view, WM_MOUSEMOVE, x, y, flags);
        engine.api().fireMouse(view, WM_LBUTTONDOWN, x, y, MK_LBUTTON | flags);
        engine.api().fireMouse(view, WM_LBUTTONUP, x, y, flags);
    }

    // Pumps a while, so what the engine does late has arrived.
    void Settle(DWORD ms) { engine.PumpUntil([] { return false; }, ms); }
};

// One row of the table below: which dialog the page opens, how the host answers it, and the title
// that shows the page's result. `typed` is null where the host gives no text.
struct DialogCase {
    const char* kind;
    int expectedKind;
    bool accept;
    const wchar_t* typed;
    const wchar_t* title;  // what the page got
};

} // namespace

TEST_F(Dialogs, EachDialogReachesTheHostAndThePageGetsTheAnswer)
{
    // All five titles differ, so a title left by the case before cannot pass for the current
    // answer. The cancelled prompt hands over a text on purpose: the page must still get null.
    const DialogCase cases[] = {
        {"alert", WKE_JSDIALOG_ALERT, true, nullptr, L"done:after-alert"},
        {"confirm", WKE_JSDIALOG_CONFIRM, true, nullptr, L"done:true"},
        {"confirm", WKE_JSDIALOG_CONFIRM, false, nullptr, L"done:false"},
        {"prompt", WKE_JSDIALOG_PROMPT, true, L"\u5f20\u4e09 abc", L"done:\u5f20\u4e09 abc"},
        {"prompt", WKE_JSDIALOG_PROMPT, false, L"ignored", L"done:null"},
    };
    const std::wstring url = server.Url(L"/dialogs");
    ASSERT_TRUE(engine.Load(view, url));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.accept ? " accepted" : " cancelled"));
        dialogs.clear();
        // The timer lets the posted script finish first, so the dialog opens from a later task of
        // the page and not inside the script itself.
        std::wstring script = L"setTimeout(function () { run('" + qb::Utf8ToWide(c.kind) + L"'); }, 0)";
        engine.api().postJs(view, script.c_str());
        ASSERT_TRUE(engine.PumpUntil([&] { return !dialogs.empty(); }));
        EXPECT_EQ(c.expectedKind, dialogs[0].kind);
        EXPECT_EQ(url, dialogs[0].url);
        if (c.expectedKind == WKE_JSDIALOG_ALERT) {
            EXPECT_EQ(L"\u4f60\u597d, alert", dialogs[0].message);
        }
        if (c.expectedKind == WKE_JSDIALOG_PROMPT) {
            EXPECT_EQ(L"\u4f60\u7684\u540d\u5b57", dialogs[0].message);
            EXPECT_EQ(L"\u9ed8\u8ba4", dialogs[0].defaultText);
        }
        // The page waits for the answer; the program does not.
        Settle(300);
        // The title is set only after the dialog call returns in the page, so a missing title
        // shows that the page is still waiting.
        EXPECT_NE(c.title, LastTitle());
        EXPECT_TRUE(api.answer(view, c.accept, c.typed));
        EXPECT_TRUE(WaitTitle(c.title)) << "title " << qb::WideToUtf8(LastTitle());
        EXPECT_FALSE(api.answer(view, true, nullptr)) << "only one answer per dialog";
    }
    // Answered dialogs must not also be reported as taken away.
    EXPECT_EQ(0, gone);
}

TEST_F(Dialogs, WithoutAListenerThePageIsAnsweredAtOnce)
{
    // Removes the listener that SetUp attached. The confirm then has to return false by itself,
    // without any call to api.answer.
    api.onDialog(view, nullptr, nullptr);
    ASSERT_TRUE(engine.Load(view, server.Url(L"/dialogs")));
    engine.api().postJs(view, L"setTimeout(function () { run('confirm'); }, 0)");
    EXPECT_TRUE(WaitTitle(L"done:false"));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Dialogs, ANavigationTakesTheOpenDialogAway)
{
    ASSERT_TRUE(engine.Load(view, server.Url(L"/dialogs")));
    engine.api().postJs(view, L"setTimeout(function () { run('alert'); }, 0)");
    ASSERT_TRUE(engine.PumpUntil([&] { return !dialogs.empty(); }));
    // Calls loadUrl directly because it is the dialog's disappearance that is awaited, not the end
    // of the load.
    engine.api().loadUrl(view, server.Url(L"/target").c_str());
    EXPECT_TRUE(engine.PumpUntil([&] { return gone == 1; })) << engine.Record(view);
    // The dialog went with its page, so a late answer finds nothing to answer.
    EXPECT_FALSE(api.answer(view, true, nullptr));
}

TEST_F(Dialogs, BeforeUnloadAsksAndCancelKeepsThePage)
{
    ASSERT_TRUE(engine.Load(view, server.Url(L"/leave")));
    Click(50, 50);  // the engine asks only pages the person has used
    Settle(300);
    // The baseline for the counts below. At least 1 also rules out the -1 that means there is no
    // engine.
    const int targets = api.countTargets();
    ASSERT_GE(targets, 1);
    api.askToClose(view, &Dialogs::OnCloseAnswer, this);
    ASSERT_TRUE(engine.PumpUntil([&] { return !dialogs.empty(); }));
    EXPECT_EQ(WKE_JSDIALOG_BEFOREUNLOAD, dialogs[0].kind);
    // The question stays while the person decides, however long.
    Settle(2500);
    EXPECT_TRUE(closeAnswers.empty()) << engine.Record(view);
    // Refusing to leave must come back to the asker as "may not close", recorded as 0, with the
    // number of pages unchanged.
    EXPECT_TRUE(api.answer(view, false, nullptr));
    ASSERT_TRUE(engine.PumpUntil([&] { return !closeAnswers.empty(); }));
    EXPECT_EQ(0, closeAnswers[0]);
    EXPECT_EQ(targets, api.countTargets()) << "the page stays";
    std::wstring out;
    // Proves that the page still runs scripts after the refusal. The inner quotes belong to the
    // argument, so eval receives the text 6 * 7 and returns the number 42.
    EXPECT_EQ(JSTYPE_NUMBER, engine.Call(view, L"eval", L"\"6 * 7\"", &out));
    EXPECT_EQ(L"42", out);

    // Asked again and let go: the page closes.
    dialogs.clear();
    // closeAnswers keeps the first answer, so the wait is for a size of 2 and the new answer is at
    // index 1.
    api.askToClose(view, &Dialogs::OnCloseAnswer, this);
    ASSERT_TRUE(engine.PumpUntil([&] { return !dialogs.empty(); }));
    EXPECT_TRUE(api.answer(view, true, nullptr));
    ASSERT_TRUE(engine.PumpUntil([&] { return closeAnswers.size() == 2; }));
    EXPECT_EQ(1, closeAnswers[1]);
    EXPECT_EQ(targets - 1, api.countTargets());
}

TEST_F(Dialogs, APageWithoutAQuestionClosesAtOnce)
{
    ASSERT_TRUE(engine.Load(view, server.Url(L"/target")));
    const int targets = api.countTargets();
    DWORD start = GetTickCount();
    api.askToClose(view, &Dialogs::OnCloseAnswer, this);
    ASSERT_TRUE(engine.PumpUntil([&] { return !closeAnswers.empty(); }));
    EXPECT_EQ(1, closeAnswers[0]);
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_LT(GetTickCount() - start, 1900u) << "not by the time limit";
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(targets - 1, api.countTargets());
}

TEST_F(Dialogs, NewWindowsAreToldWithTheirOpenersTrustAndClosed)
{
    ASSERT_TRUE(engine.Load(view, server.Url(L"/target")));
    // Counted with the view's own page open. Both rounds must come back to this number once the
    // extra pages are gone.
    const int before = api.countTargets();
    ASSERT_GE(before, 1);
    struct Case {
        std::wstring origin;
        bool trusted;
    };
    // The server's own address is trusted; the same pages by another name are not.
    std::wstring other = server.Url(L"/");
    other.replace(other.find(L"127.0.0.1"), 9, L"localhost");
    for (const Case& c : {Case{server.Url(L""), true}, Case{other.substr(0, other.size() - 1), false}}) {
        SCOPED_TRACE(qb::WideToUtf8(c.origin));
        windows.clear();
        // A window the page opens by itself is told only for a trusted page.
        ASSERT_TRUE(engine.Load(view, c.origin + L"/opener#auto"));
        // Pumps for the full time in both rounds, because the untrusted one has to show that no
        // window is reported, and an absence cannot be waited for.
        Settle(1500);
        EXPECT_EQ(c.trusted ? 1u : 0u, windows.size()) << engine.Record(view);
        if (c.trusted && !windows.empty()) {
            EXPECT_EQ(c.origin + L"/timed", windows[0].url);
        }
        // Drops the window the page opened by itself, so indexes 0 to 2 below belong to the three
        // clicks.
        windows.clear();
        // Each click waits for its window before the next one, which fixes the order in the list.
        Click(100, 100);  // the _blank link
        ASSERT_TRUE(engine.PumpUntil([&] { return windows.size() == 1; })) << engine.Record(view);
        Click(100, 300);  // the button's window.open
        ASSERT_TRUE(engine.PumpUntil([&] { return windows.size() == 2; })) << engine.Record(view);
        Click(100, 450, MK_SHIFT);  // an ordinary link with Shift
        ASSERT_TRUE(engine.PumpUntil([&] { return windows.size() == 3; })) << engine.Record(view);
        EXPECT_EQ(c.origin + L"/target", windows[0].url);
        EXPECT_EQ(c.origin + L"/opened", windows[1].url);
        EXPECT_EQ(c.origin + L"/timed", windows[2].url);
        for (const SeenWindow& w : windows) EXPECT_EQ(c.trusted, w.trusted) << qb::WideToUtf8(w.url);
        std::wstring path;
        // The clicks, the one with Shift included, must not have navigated the opener.
        EXPECT_EQ(JSTYPE_STRING, engine.Call(view, L"eval", L"\"location.pathname\"", &path));
        EXPECT_EQ(L"/opener", path) << "the page itself stays";
        // Waits for the count, since the extra pages may still be closing after their windows were
        // reported.
        EXPECT_TRUE(engine.PumpUntil([&] { return api.countTargets() == before; }))
            << "the engine's new pages are closed: " << api.countTargets() << " of " << before;
    }
}

TEST_F(Dialogs, StayingOnAPageEndsTheProgramsLoadAndItsNextNavigationIsAsked)
{
    // The program's load and its step back both ask the page first; the
    // person stays. The load ends as cancelled, and what the page does next
    // is its own navigation again.
    for (bool back : {false, true}) {
        SCOPED_TRACE(back ? "back" : "load");
        if (back) {
            // A view of its own: the one before is left on a page that asks.
            view = engine.NewView(800, 600);
            ASSERT_NE(nullptr, view);
            api.onDialog(view, &Dialogs::OnDialog, this);
        }
        // The first round ends with navigation refused, so it has to be allowed again before these
        // loads.
        engine.allowNavigation = true;
        // Two loads in a row give the view a history: stepping back from /leave leads to /target.
        ASSERT_TRUE(engine.Load(view, server.Url(L"/target")));
        ASSERT_TRUE(engine.Load(view, server.Url(L"/leave")));
        Click(50, 50);  // the engine asks only pages the person has used
        Settle(300);
        // Load() left its own finished event behind. Without this, WaitFinished() below would
        // return at once on that old event.
        engine.Events().clear();
        dialogs.clear();
        if (back)
            api.goBack(view);
        else
            engine.api().loadUrl(view, server.Url(L"/target?again").c_str());
        ASSERT_TRUE(engine.PumpUntil([&] { return !dialogs.empty(); }));
        EXPECT_EQ(WKE_JSDIALOG_BEFOREUNLOAD, dialogs[0].kind);
        EXPECT_TRUE(api.answer(view, false, nullptr));
        ASSERT_TRUE(engine.WaitFinished()) << engine.Record(view);
        // For a finished event `number` holds the loading result, so the last event must be the
        // cancelled load.
        EXPECT_EQ(WKE_LOADING_CANCELED, engine.EventsExceptPaint().back().number);
        // From here the listener answers no. The page's own navigation should therefore be
        // recorded and lead to no URL, title or finished event.
        engine.allowNavigation = false;
        engine.Events().clear();
        dialogs.clear();
        std::wstring target = server.Url(L"/target?page");
        engine.api().postJs(view, (L"location.href = '" + target + L"';").c_str());
        // The page asks again before it goes; this time the person lets it.
        ASSERT_TRUE(engine.PumpUntil([&] { return !dialogs.empty() || !engine.EventsExceptPaint().empty(); }, 10000));
        if (!dialogs.empty()) {
            EXPECT_TRUE(api.answer(view, true, nullptr));
        }
        ASSERT_TRUE(engine.PumpUntil([&] { return !engine.EventsExceptPaint().empty(); }, 10000));
        // Gives unwanted later events time to arrive, since the comparison below demands exactly
        // one.
        Settle(700);
        // The type is the point: LINKCLICK shows that the navigation counts as the page's own and
        // not as a rest of the stopped load. Event's comparison ignores `reason`.
        std::vector<Event> expected = {{"navigation", target, WKE_NAVIGATION_TYPE_LINKCLICK}};
        EXPECT_EQ(expected, engine.EventsExceptPaint());
    }
}
