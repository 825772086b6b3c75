// Failed loads show our error page, downloads go to the program, file inputs
// ask it for files, and pages come back after the engine dies: all through
// the real engine, with input as the program gives it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "EngineFixture.h"
#include "LinuxProcesses.h"
#include "foundation/Text.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"
#include "webengine/BrowserLocator.h"

using namespace wketest;
using json = nlohmann::json;

namespace {

struct FilesApi {
    FnWkeOnDownload onDownload = nullptr;
    FnWkeOnFileChooser onFileChooser = nullptr;
    FnWkeSetFileChooserFiles setFiles = nullptr;
};

class Failure : public ::testing::Test {
protected:
    EngineTest engine;
    qbtest::LocalServer server{"webengine/server.py"};
    wkeWebView view = nullptr;
    FilesApi files;
    std::vector<std::wstring> downloads;
    std::vector<bool> choosers;  // `multiple` of each file chooser

    void SetUp() override
    {
        ASSERT_TRUE(engine.Loaded());
        ASSERT_TRUE(server.Start());
        view = engine.NewView();
        ASSERT_NE(nullptr, view);
        HMODULE m = engine.module();
        files.onDownload = reinterpret_cast<FnWkeOnDownload>(reinterpret_cast<void*>(GetProcAddress(m, "wkeOnDownload")));
        files.onFileChooser =
            reinterpret_cast<FnWkeOnFileChooser>(reinterpret_cast<void*>(GetProcAddress(m, "wkeOnFileChooser")));
        files.setFiles = reinterpret_cast<FnWkeSetFileChooserFiles>(
            reinterpret_cast<void*>(GetProcAddress(m, "wkeSetFileChooserFiles")));
        ASSERT_TRUE(files.onDownload && files.onFileChooser && files.setFiles);
        files.onDownload(
            view,
            [](wkeWebView, void* p, const wkeString url) {
                auto* self = static_cast<Failure*>(p);
                self->downloads.push_back(self->engine.api().getString(url));
            },
            this);
        files.onFileChooser(
            view, [](wkeWebView, void* p, bool multiple) { static_cast<Failure*>(p)->choosers.push_back(multiple); },
            this);
    }

    // The page's answer to a script, as text.
    std::string Eval(const std::wstring& script)
    {
        engine.api().runJs(view, script.c_str());
        json record = json::parse(engine.Record(view), nullptr, false);
        if (!record.is_array()) return {};
        for (auto it = record.rbegin(); it != record.rend(); ++it)
            if (it->value("kind", "") == "script" && it->value("source", "") == "program") {
                const json& value = (*it)["result"]["value"];
                return value.is_string() ? value.get<std::string>() : value.dump();
            }
        return {};
    }

    const Event* Finished()
    {
        for (const auto& e : engine.Events())
            if (e.kind == "finished") return &e;
        return nullptr;
    }

    void Click(int x, int y)
    {
        engine.api().fireMouse(view, WM_MOUSEMOVE, x, y, 0);
        engine.api().fireMouse(view, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        engine.api().fireMouse(view, WM_LBUTTONUP, x, y, 0);
    }

    // Our error page's retry button clicked: the address loads again, and the
    // navigation listener is asked, as for any load, and hears a reload.
    void ClickRetryAndExpectLoaded(const std::wstring& url)
    {
        POINT retry = CentreOf(L"retry");
        ASSERT_GT(retry.x, 0);
        engine.Events().clear();
        Click(retry.x, retry.y);
        ASSERT_TRUE(engine.WaitFinished());
        EXPECT_EQ(WKE_LOADING_SUCCEEDED, Finished()->number);
        EXPECT_EQ(url, Finished()->text);
        std::vector<Event> navigations;
        for (const auto& e : engine.Events())
            if (e.kind == "navigation") navigations.push_back(e);
        EXPECT_EQ(std::vector<Event>{Event("navigation", url, WKE_NAVIGATION_TYPE_RELOAD)}, navigations);
    }

    // The centre of an element of the page, from its box.
    POINT CentreOf(const std::wstring& id)
    {
        std::string at = Eval(L"(function(){var r=document.getElementById('" + id +
                              L"').getBoundingClientRect();return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
        POINT p{-1, -1};
        size_t comma = at.find(',');
        if (comma != std::string::npos) p = {std::atoi(at.c_str()), std::atoi(at.c_str() + comma + 1)};
        return p;
    }
};

} // namespace

TEST_F(Failure, AFailedDocumentShowsOurErrorPageWithItsReason)
{
    struct Case {
        const wchar_t* path;
        const char* code;
        const char* text;  // what the person reads, in part
    } cases[] = {
        {L"/fail500", "HTTP 500", "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE5\x87\xBA\xE9\x94\x99"},       // 服务器出错
        {L"/no-such-page", "HTTP 404", "\xE6\x89\xBE\xE4\xB8\x8D\xE5\x88\xB0"},                          // 找不到
        {L"/close", "", "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8"},                                          // 服务器…
    };
    for (const auto& c : cases) {
        std::wstring url = server.Url(c.path);
        ASSERT_TRUE(engine.Load(view, url)) << c.code;
        const Event* finished = Finished();
        ASSERT_NE(nullptr, finished);
        EXPECT_EQ(WKE_LOADING_FAILED, finished->number) << qb::WideToUtf8(url);
        EXPECT_EQ(url, finished->text);
        if (*c.code) {
            EXPECT_EQ(qb::Utf8ToWide(c.code), finished->reason);
        }
        // Our page, in place of the server's own text, at the failed address.
        EXPECT_EQ("\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80\xE6\xAD\xA4\xE9\xA1\xB5\xE9\x9D\xA2",  // 无法打开此页面
                  Eval(L"document.querySelector('h1').textContent"));
        EXPECT_NE(std::string::npos, Eval(L"document.getElementById('reason').textContent").find(c.text))
            << qb::WideToUtf8(url);
        EXPECT_EQ(qb::WideToUtf8(url), Eval(L"location.href"));
    }
    // An address where nothing answers.
    std::wstring dead = server.Url(L"/gone");
    server.Stop();
    ASSERT_TRUE(engine.Load(view, dead));
    ASSERT_NE(nullptr, Finished());
    EXPECT_EQ(WKE_LOADING_FAILED, Finished()->number);
    EXPECT_FALSE(Finished()->reason.empty());
    EXPECT_EQ("\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80\xE6\xAD\xA4\xE9\xA1\xB5\xE9\x9D\xA2",
              Eval(L"document.querySelector('h1').textContent"));
}

TEST_F(Failure, TheErrorPageOfATrustedAddressNeverReachesTheProgram)
{
    static bool called = false;
    engine.api().bind("twice", [](jsExecState) -> jsValue {
        called = true;
        return jsValue();
    }, 1);
    ASSERT_TRUE(engine.Trust({server.Url(L"/")}));
    ASSERT_TRUE(engine.Load(view, server.Url(L"/fail500")));
    ASSERT_EQ(WKE_LOADING_FAILED, Finished()->number);
    // The bridge's function is there, as on every page of the origin, but the
    // call reaches nothing: the page's policy stops its request, and the
    // engine would refuse it (see the guard's own test).
    EXPECT_EQ("function", Eval(L"typeof twice"));
    Eval(L"(function(){try{return String(twice(1));}catch(e){return 'threw';}})()");
    json record = json::parse(engine.Record(view), nullptr, false);
    for (const auto& e : record) EXPECT_NE("native", e.value("kind", "")) << record.dump();
    EXPECT_FALSE(called);
}

TEST_F(Failure, RetryLoadsTheFailedAddressAgainThroughTheNavigationListener)
{
    std::wstring url = server.Url(L"/flaky?retry");
    ASSERT_TRUE(engine.Load(view, url));
    ASSERT_EQ(WKE_LOADING_FAILED, Finished()->number);
    ClickRetryAndExpectLoaded(url);
    EXPECT_EQ("\xE6\xB5\x8B\xE8\xAF\x95\xE9\xA1\xB5\xE9\x9D\xA2", Eval(L"document.title"));  // 测试页面
}

TEST_F(Failure, AMissingLocalFileShowsOurPageAndItsRetryWorks)
{
    // A missing local file: no server answered, and the engine names no reason.
    qbtest::TempFolder folder;
    std::wstring url = FileUrl(folder / L"later.html");
    ASSERT_TRUE(engine.Load(view, url));
    ASSERT_EQ(WKE_LOADING_FAILED, Finished()->number);
    EXPECT_TRUE(engine.PumpUntil([&] {
        return Eval(L"document.querySelector('h1') ? document.querySelector('h1').textContent : ''") ==
               "\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80\xE6\xAD\xA4\xE9\xA1\xB5\xE9\x9D\xA2";
    }, 5000));
    EXPECT_NE(std::string::npos, Eval(L"document.getElementById('reason').textContent")
                                     .find("\xE6\x89\xBE\xE4\xB8\x8D\xE5\x88\xB0\xE6\xAD\xA4\xE6\x96\x87\xE4\xBB\xB6"))  // 找不到此文件
        << Eval(L"document.body.innerText");
    EXPECT_NE(std::string::npos, Eval(L"document.body.innerText").find(qb::WideToUtf8(url))) << "the address as the program names it";
    // The address the program hears stays the one that failed.
    for (const auto& e : engine.Events()) EXPECT_TRUE(e.kind != "url" || e.text == url) << qb::WideToUtf8(e.text);
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"later.html", "<title>later</title>"));
    ClickRetryAndExpectLoaded(url);
    EXPECT_EQ("later", Eval(L"document.title"));
}

TEST_F(Failure, DownloadsGoToTheProgramAndThePageStays)
{
    std::wstring links = server.Url(L"/links");
    ASSERT_TRUE(engine.Load(view, links));
    struct Case {
        const wchar_t* id;
        const wchar_t* path;
    } cases[] = {{L"attachment", L"/attachment"}, {L"zip", L"/zip"}};
    for (const auto& c : cases) {
        downloads.clear();
        engine.Events().clear();
        POINT at = CentreOf(c.id);
        ASSERT_GT(at.y, 0);
        Click(at.x, at.y);
        ASSERT_TRUE(engine.PumpUntil([&] { return !downloads.empty(); })) << qb::WideToUtf8(c.id);
        EXPECT_EQ(std::vector<std::wstring>{server.Url(c.path)}, downloads);
        ASSERT_TRUE(engine.WaitFinished());
        EXPECT_EQ(WKE_LOADING_CANCELED, Finished()->number);
        EXPECT_EQ(qb::WideToUtf8(links), Eval(L"location.href"));
    }
    // A link with a download attribute never makes a document request.
    downloads.clear();
    Eval(L"(function(){var a=document.createElement('a');a.href='/attachment?named';a.download='x.txt';"
         L"a.id='named';a.textContent='named';a.style='display:block;height:60px';document.body.appendChild(a);})()");
    POINT named = CentreOf(L"named");
    Click(named.x, named.y);
    ASSERT_TRUE(engine.PumpUntil([&] { return !downloads.empty(); }));
    EXPECT_EQ(server.Url(L"/attachment?named"), downloads[0]);
    // The engine announces it again a moment later: the browser opens once.
    engine.PumpUntil([] { return false; }, 2000);
    EXPECT_EQ(1u, downloads.size()) << engine.Record(view);
}

TEST_F(Failure, APageReachesTheBrowserWithADownloadOnlyWhenThePersonUsedIt)
{
    // The program's own load of a download is told at once.
    std::wstring links = server.Url(L"/links"), attachment = server.Url(L"/attachment");
    ASSERT_TRUE(engine.Load(view, attachment));
    EXPECT_EQ(std::vector<std::wstring>{attachment}, downloads);
    // A page that downloads of its own accord, without a click or a key, is
    // not told; the page stays as it was all the same.
    ASSERT_TRUE(engine.Load(view, links));
    downloads.clear();
    // Each is waited for by its own record: one that came late, after the
    // click below, would be told as the click's.
    auto untold = [&](const std::wstring& url) {
        for (const auto& e : nlohmann::json::parse(engine.Record(view)))
            if (e["kind"] == "download" && e["told"] == false && e["url"] == qb::WideToUtf8(url)) return true;
        return false;
    };
    const struct {
        const wchar_t* script;
        const wchar_t* path;
    } pageMade[] = {{L"location.href = '/zip'", L"/zip"},
                    {L"var a = document.createElement('a'); a.href = '/attachment';"
                     L"a.download = 'x.txt'; document.body.appendChild(a); a.click();",
                     L"/attachment"}};
    for (const auto& download : pageMade) {
        engine.api().postJs(view, download.script);
        EXPECT_TRUE(engine.PumpUntil([&] { return untold(server.Url(download.path)); }, 10000))
            << qb::WideToUtf8(download.path) << ": " << engine.Record(view);
    }
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(qb::WideToUtf8(links), Eval(L"location.href"));
    // Just after the person used the page, the same is told.
    Click(1, 1);
    engine.api().postJs(view, L"location.href = '/zip'");
    ASSERT_TRUE(engine.PumpUntil([&] { return !downloads.empty(); }));
    EXPECT_EQ(std::vector<std::wstring>{server.Url(L"/zip")}, downloads) << engine.Record(view);
}

TEST_F(Failure, AFileInputAsksTheProgramAndGetsTheChosenFiles)
{
    qbtest::TempFolder folder;
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"a.txt", "alpha"));
    ASSERT_TRUE(qbtest::WriteTextFile(folder / L"\u6587\u4ef6.txt", "beta"));  // 文件.txt
    for (bool multiple : {false, true}) {
        ASSERT_TRUE(engine.Load(view, server.Url(multiple ? L"/file?multiple" : L"/file")));
        choosers.clear();
        // Cancelled: the input keeps what it had (nothing).
        Click(100, 50);
        ASSERT_TRUE(engine.PumpUntil([&] { return !choosers.empty(); }));
        EXPECT_EQ(multiple, choosers[0]);
        EXPECT_TRUE(files.setFiles(view, nullptr, 0));
        EXPECT_FALSE(files.setFiles(view, nullptr, 0)) << "no input waits any more";
        EXPECT_EQ("0", Eval(L"String(document.getElementById('f').files.length)"));

        choosers.clear();
        Click(100, 50);
        ASSERT_TRUE(engine.PumpUntil([&] { return !choosers.empty(); }));
        std::wstring a = folder / L"a.txt", b = folder / L"\u6587\u4ef6.txt";
        std::vector<const wchar_t*> chosen = {a.c_str()};
        if (multiple) chosen.push_back(b.c_str());
        ASSERT_TRUE(files.setFiles(view, chosen.data(), static_cast<int>(chosen.size())));
        std::string expected = multiple ? "a.txt:5,\xE6\x96\x87\xE4\xBB\xB6.txt:4" : "a.txt:5";
        EXPECT_TRUE(engine.PumpUntil([&] {
            return Eval(L"Array.from(document.getElementById('f').files).map(function(f){return f.name+':'+f.size}).join()") ==
                   expected;
        }, 5000)) << Eval(L"String(document.getElementById('f').files.length)");
    }
}

// A temporary folder of its own for the engine's profile, so the engine's
// processes (named by their profile) are told apart from other tests'.
class OwnTemp {
public:
    OwnTemp()
    {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t value[MAX_PATH] = {};
            GetEnvironmentVariableW(name, value, MAX_PATH);
            saved_.emplace_back(name, value);
            SetEnvironmentVariableW(name, folder_.Path().c_str());
        }
    }
    ~OwnTemp()
    {
        for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    // Where the engine's profiles are.
    std::string Profiles() const { return qbwke::UnixPathOf(folder_.Path()) + "QbWebEngine"; }
    // How many engines started: each has a profile folder of its own.
    int EnginesStarted() const
    {
        int count = 0;
        WIN32_FIND_DATAW data;
        qb::UniqueFindHandle find(FindFirstFileW((folder_.Path() + L"QbWebEngine\\*").c_str(), &data));
        if (!find) return 0;
        do {
            std::wstring name = data.cFileName;
            if (name != L"." && name != L".." && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
        } while (FindNextFileW(find.get(), &data));
        return count;
    }

private:
    qbtest::TempFolder folder_;
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

// A program may start the engine's process from a thread of its own before it
// initialises the engine: its views then use that engine, and no other starts.
TEST(EngineStart, AnEngineStartedEarlyOnAnotherThreadIsTheOneTheViewsUse)
{
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    OwnTemp temp;
    qb::UniqueModule library(LoadLibraryW(EnginePath().c_str()));
    ASSERT_TRUE(library);
    auto start = reinterpret_cast<FnWkeStartEngineProcess>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), "wkeStartEngineProcess")));
    ASSERT_TRUE(start);
    bool started = false;
    std::thread([&] { started = start(); }).join();
    ASSERT_TRUE(started);
    EXPECT_EQ(1, temp.EnginesStarted());
    EXPECT_FALSE(start()) << "one early start only";

    EngineTest engine;  // initialises the engine: it connects to the one above
    ASSERT_TRUE(engine.Loaded());
    wkeWebView view = engine.NewView();
    ASSERT_TRUE(engine.Load(view, server.Url(L"/page")));
    EXPECT_EQ(1, temp.EnginesStarted());
    EXPECT_EQ(1, engine.api().countTargets()) << "the view shows its page in that engine's start page";
    EXPECT_FALSE(start()) << "the engine runs already";
}

TEST(EngineDeath, EveryPageComesBackWhenTheEngineIsStartedAgain)
{
    if (!qbwke::RunningUnderWine()) GTEST_SKIP() << "the engine's processes are Linux ones only under Wine";
    qbtest::LocalServer server("webengine/server.py");
    ASSERT_TRUE(server.Start());
    OwnTemp temp;
    EngineTest engine;
    ASSERT_TRUE(engine.Loaded());
    wkeWebView first = engine.NewView(), second = engine.NewView();
    ASSERT_TRUE(engine.Load(first, server.Url(L"/page")));
    ASSERT_TRUE(engine.Load(second, server.Url(L"/links")));
    std::vector<LinuxProcess> processes = ProcessesAndGroupsNaming(temp.Profiles());
    ASSERT_FALSE(processes.empty());
    std::string script = "kill -9";
    for (const auto& p : processes) script += " " + std::to_string(p.pid);
    engine.Events().clear();
    std::string output;
    ASSERT_TRUE(RunLinuxShell(script, output));
    // Each view shows the notice, then its page again, without a call.
    auto finishedAt = [&](const std::wstring& url) {
        for (const auto& e : engine.Events())
            if (e.kind == "finished" && e.number == WKE_LOADING_SUCCEEDED && e.text == url) return true;
        return false;
    };
    EXPECT_TRUE(engine.PumpUntil([&] { return finishedAt(server.Url(L"/page")) && finishedAt(server.Url(L"/links")); },
                                 60000))
        << engine.Record(first);
    for (wkeWebView view : {first, second}) {
        json record = json::parse(engine.Record(view), nullptr, false);
        bool notice = false;
        for (const auto& e : record) notice = notice || e.value("kind", "") == "notice";
        EXPECT_TRUE(notice) << record.dump();
    }
    // A new engine runs under the same profile root, with the two pages and
    // no other: one view took the new engine's start page.
    EXPECT_FALSE(ProcessesAndGroupsNaming(temp.Profiles()).empty());
    EXPECT_EQ(2, engine.api().countTargets());
}
