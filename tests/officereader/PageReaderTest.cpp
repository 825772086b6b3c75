// A screen reader in another process reads the real program's demo pages
// through oleacc: the software cards, their buttons, the user card, links
// and a form's field are objects of their own that can be read and pressed,
// and a card's name follows its download while the reader listens.
#include "../officebridge/BridgeDriver.h"
#include "foundation/BaseConfigure.h"
#include "foundation/Win32Handles.h"
#include "support/AccessibleWalk.h"
#include "support/AnswerProbe.h"
#include "support/LocalServer.h"
#include "support/TestSandbox.h"
#include "support/WinEventLog.h"

#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using bridgetest::BridgeSession;
using bridgetest::FileBackup;
using officetest::ScopedEnv;
using qbtest::AccessibleNode;

namespace {

using Tree = std::vector<AccessibleNode>;

// Pumps this thread's messages (a listening reader's events come as
// messages) until `done` or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) return true;
        if (GetTickCount() - start > ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

// The first node of that role whose name starts so, or null.
const AccessibleNode* FindStarting(const Tree& tree, LONG role, const std::wstring& start)
{
    for (const auto& node : tree)
        if (node.role == role && StartsWith(node.name, start)) return &node;
    return nullptr;
}

// A node's descendant of that role and name, or null.
const AccessibleNode* FindBelow(const Tree& tree, const AccessibleNode& parent, LONG role, const std::wstring& name)
{
    for (size_t i : parent.children) {
        if (tree[i].role == role && tree[i].name == name) return &tree[i];
        if (const AccessibleNode* inner = FindBelow(tree, tree[i], role, name)) return inner;
    }
    return nullptr;
}

std::wstring ValueOf(IAccessible* object)
{
    BSTR value = nullptr;
    if (FAILED(object->get_accValue(qbtest::ChildSelf(), &value)) || !value) return {};
    std::wstring text(value, SysStringLen(value));
    SysFreeString(value);
    return text;
}

class PageReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo_.Start());
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_OFFICE_HOME", demo_.Url(L"/office/index.html")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STATS_URL", demo_.Url(L"/office/count")));
        env_.push_back(std::make_unique<ScopedEnv>(L"QB_STAT_HOST", demo_.Url(L"/")));
        configure_.Init(GetModuleHandleW(nullptr));
        configure_.PrepareUserInfoPaths();
        backups_.push_back(std::make_unique<FileBackup>(configure_.UserInfoIniPath));
        backups_.push_back(std::make_unique<FileBackup>(configure_.CfgRootPath + L"Config\\Config.ini"));
        backups_.push_back(std::make_unique<FileBackup>(configure_.UseVestigeIniPath));
        session_ = std::make_unique<BridgeSession>();
        ASSERT_TRUE(session_->Start()) << session_->Problem();
        ASSERT_TRUE(session_->WaitForLoad());
        window_ = session_->Process().MainWindow();
        ASSERT_NE(nullptr, window_);
    }

    void TearDown() override
    {
        if (session_) {
            EXPECT_TRUE(session_->Process().Close(30000)) << "the program closes normally";
        }
        session_.reset();
    }

    // Walks the window again and again until `found` holds; the last walk.
    Tree WalkUntil(const std::function<bool(const Tree&)>& found, DWORD ms = 20000)
    {
        Tree tree;
        PumpUntil([&] {
            tree = qbtest::WalkAccessibleTree(window_, true);
            return found(tree);
        }, ms);
        return tree;
    }

    // The tree once the home page's three cards are read with their states.
    Tree HomePage()
    {
        return WalkUntil([](const Tree& tree) {
            int cards = 0;
            for (const auto& node : tree)
                cards += node.role == ROLE_SYSTEM_LISTITEM && StartsWith(node.name, L"\u6f14\u793a") &&  // 演示
                         node.name.find(L"\u6b63\u5728\u68c0\u67e5") == std::wstring::npos;               // 正在检查
            return cards == 3;
        });
    }

    qbtest::LocalServer demo_{"../resources/Office/demo/server.py",
                              {"--installer", qbtest::UnixPath(qbtest::HelperPath(L"QbDemoSetup.exe")), "--pace", "120"}};
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    CBaseUserInfoConfigure configure_;
    std::vector<std::unique_ptr<FileBackup>> backups_;
    std::unique_ptr<BridgeSession> session_;
    HWND window_ = nullptr;
};

} // namespace

// The cards are list items named by their software and state, each with its
// button; the heading says its level; the user card is a named group whose
// text can be read; places are on the window.
TEST_F(PageReader, TheHomePageIsReadAsItsOwnObjects)
{
    qb::ScopedCom com;
    Tree tree = HomePage();
    std::string shape = qbtest::Describe(tree);
    for (const wchar_t* name : {L"\u6f14\u793a\u4fbf\u7b7e", L"\u6f14\u793a\u8ba1\u65f6\u5668", L"\u6f14\u793a\u753b\u677f"}) {
        const AccessibleNode* card = FindStarting(tree, ROLE_SYSTEM_LISTITEM, name);
        ASSERT_NE(nullptr, card) << shape;
        EXPECT_NE(nullptr, FindBelow(tree, *card, ROLE_SYSTEM_PUSHBUTTON, L"\u5b89\u88c5")) << shape;  // 安装
        EXPECT_TRUE(card->state & STATE_SYSTEM_FOCUSABLE);
    }
    const AccessibleNode* heading = qbtest::FindNode(tree, L"\u63a8\u8350\u8f6f\u4ef6", ROLE_SYSTEM_STATICTEXT);  // 推荐软件
    ASSERT_NE(nullptr, heading) << shape;
    BSTR description = nullptr;
    ASSERT_EQ(S_OK, heading->object->get_accDescription(qbtest::ChildSelf(), &description));
    EXPECT_STREQ(L"2 \u7ea7\u6807\u9898", description);  // 2 级标题
    SysFreeString(description);

    const AccessibleNode* user = qbtest::FindNode(tree, L"\u6211\u7684\u8d26\u53f7", ROLE_SYSTEM_GROUPING);  // 我的账号
    ASSERT_NE(nullptr, user) << shape;
    EXPECT_NE(nullptr, FindBelow(tree, *user, ROLE_SYSTEM_STATICTEXT, L"\u672a\u767b\u5f55")) << shape;  // 未登录

    const AccessibleNode* link = FindStarting(tree, ROLE_SYSTEM_LINK, L"\u5ba2\u6237\u7aef\u4fe1\u606f");  // 客户端信息
    ASSERT_NE(nullptr, link) << shape;
    EXPECT_TRUE(link->state & STATE_SYSTEM_LINKED);
    EXPECT_EQ(std::wstring::npos, link->name.find(L"\u203a")) << "the chevron is decoration";

    // The first card sits inside the window, below the tab strip.
    const AccessibleNode* card = FindStarting(tree, ROLE_SYSTEM_LISTITEM, L"\u6f14\u793a\u4fbf\u7b7e");
    LONG x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(S_OK, card->object->accLocation(&x, &y, &w, &h, qbtest::ChildSelf()));
    RECT frame{};
    GetWindowRect(window_, &frame);
    EXPECT_GT(w, 100);
    EXPECT_GT(h, 100);
    EXPECT_GE(x, frame.left);
    EXPECT_GT(y, frame.top + 40);
    EXPECT_LE(x + w, frame.right);
    EXPECT_FALSE(card->state & STATE_SYSTEM_OFFSCREEN);
}

// The card's button pressed by its default action starts the download, and
// the card's name follows it: a listening reader hears the new names.
TEST_F(PageReader, ACardsButtonStartsItsDownloadAndItsNameFollows)
{
    qb::ScopedCom com;
    Tree tree = HomePage();
    const AccessibleNode* card = FindStarting(tree, ROLE_SYSTEM_LISTITEM, L"\u6f14\u793a\u4fbf\u7b7e");
    ASSERT_NE(nullptr, card) << qbtest::Describe(tree);
    const AccessibleNode* button = FindBelow(tree, *card, ROLE_SYSTEM_PUSHBUTTON, L"\u5b89\u88c5");
    ASSERT_NE(nullptr, button) << qbtest::Describe(tree);
    qb::ComPtr<IAccessible> cardObject = card->object;

    qbtest::WinEventLog events(window_, EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, session_->Process().Pid());
    ASSERT_TRUE(events.Listening());
    EXPECT_EQ(S_OK, button->object->accDoDefaultAction(qbtest::ChildSelf()));

    // 下载中 N%: the same object, read again, and then a later percentage.
    const std::wstring downloading = L"\u4e0b\u8f7d\u4e2d";
    std::wstring first;
    EXPECT_TRUE(PumpUntil([&] {
        first = qbtest::NameOf(cardObject.get());
        return first.find(downloading) != std::wstring::npos;
    }, 20000)) << qb::WideToUtf8(first);
    std::wstring later;
    EXPECT_TRUE(PumpUntil([&] {
        later = qbtest::NameOf(cardObject.get());
        return later != first && later.find(downloading) != std::wstring::npos;
    }, 20000)) << qb::WideToUtf8(later);
    EXPECT_TRUE(PumpUntil([&] {
        return std::any_of(events.entries.begin(), events.entries.end(), [&](const qbtest::WinEventLog::Entry& e) {
            return StartsWith(e.name, L"\u6f14\u793a\u4fbf\u7b7e") && e.name.find(downloading) != std::wstring::npos;
        });
    }, 10000)) << events.entries.size() << " name changes heard";
}

// A link followed by its default action opens its tab; there the form's
// field is found by its label, and what is typed into it is read back, as
// is a text a reader sets, which the page takes as typed.
TEST_F(PageReader, ALinkOpensItsTabWhereAFieldIsTypedIntoAndRead)
{
    qb::ScopedCom com;
    Tree tree = HomePage();
    const AccessibleNode* link = FindStarting(tree, ROLE_SYSTEM_LINK, L"\u5ba2\u6237\u7aef\u4fe1\u606f");
    ASSERT_NE(nullptr, link) << qbtest::Describe(tree);
    EXPECT_EQ(S_OK, link->object->accDoDefaultAction(qbtest::ChildSelf()));
    ASSERT_TRUE(session_->WaitForLoad({{"view", 2}}));

    tree = WalkUntil([](const Tree& t) { return qbtest::FindNode(t, L"\u7b5b\u9009\u5b57\u6bb5", ROLE_SYSTEM_TEXT); });
    EXPECT_NE(nullptr, qbtest::FindNode(tree, L"\u5ba2\u6237\u7aef\u4fe1\u606f", ROLE_SYSTEM_PAGETAB)) << "its tab";
    const AccessibleNode* field = qbtest::FindNode(tree, L"\u7b5b\u9009\u5b57\u6bb5", ROLE_SYSTEM_TEXT);  // 筛选字段
    ASSERT_NE(nullptr, field) << qbtest::Describe(tree);
    EXPECT_FALSE(field->state & STATE_SYSTEM_READONLY);
    qb::ComPtr<IAccessible> object = field->object;

    ASSERT_EQ(S_OK, object->accSelect(SELFLAG_TAKEFOCUS, qbtest::ChildSelf()));
    EXPECT_TRUE(PumpUntil([&] { return qbtest::StateOf(object.get()) & STATE_SYSTEM_FOCUSED; }, 10000))
        << "the page's focus is the reader's";
    for (wchar_t c : std::wstring(L"ver")) {
        const UINT key = static_cast<UINT>(towupper(c));
        PostMessageW(window_, WM_KEYDOWN, key, 1);
        PostMessageW(window_, WM_KEYUP, key, 0xC0000001);
    }
    std::wstring value;
    EXPECT_TRUE(PumpUntil([&] { return (value = ValueOf(object.get())) == L"ver"; }, 10000)) << qb::WideToUtf8(value);

    // 版本: the page filters its rows by it, as it does for a person's typing.
    BSTR text = SysAllocString(L"\u7248\u672c");
    EXPECT_EQ(S_OK, object->put_accValue(qbtest::ChildSelf(), text));
    SysFreeString(text);
    EXPECT_TRUE(PumpUntil([&] { return (value = ValueOf(object.get())) == L"\u7248\u672c"; }, 10000))
        << qb::WideToUtf8(value);
    tree = WalkUntil([](const Tree& t) { return !qbtest::FindNode(t, L"\u8bbe\u5907\u6807\u8bc6", ROLE_SYSTEM_STATICTEXT); });
    EXPECT_EQ(nullptr, qbtest::FindNode(tree, L"\u8bbe\u5907\u6807\u8bc6", ROLE_SYSTEM_STATICTEXT))  // 设备标识
        << qbtest::Describe(tree);
}

// A page that rebuilds part of itself every 100 ms for 10 s while a reader
// keeps reading it: the window goes on answering, and so do the reader's calls.
TEST_F(PageReader, APageRebuildingItselfWhileReadDoesNotSlowTheWindow)
{
    qb::ScopedCom com;
    Tree tree = HomePage();
    ASSERT_FALSE(tree.empty());
    const char* rebuild =
        "setInterval(function () { var l = document.getElementById('reportHistory'); var h = '';"
        " for (var i = 0; i < 30; i++) h += '<li>' + Math.random() + '</li>'; l.innerHTML = h; }, 100); 1";
    ASSERT_EQ("1", session_->Send({{"run", rebuild}}).text);

    qbtest::AnswerProbe probe(window_);
    std::vector<double> callMs;
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    const DWORD start = GetTickCount();
    size_t walks = 0;
    while (GetTickCount() - start < 10000) {
        tree = qbtest::WalkAccessibleTree(window_, true);
        ++walks;
        for (size_t i = 0; i < tree.size(); ++i) {
            QueryPerformanceCounter(&before);
            qbtest::NameOf(tree[i].object.get());
            QueryPerformanceCounter(&after);
            callMs.push_back(1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                             static_cast<double>(frequency.QuadPart));
        }
    }
    probe.Stop();
    std::sort(callMs.begin(), callMs.end());
    ASSERT_FALSE(callMs.empty());
    std::printf("[ measure  ] a page rebuilding itself while read: window answers worst %.1f ms, 99%% below %.1f ms "
                "(%zu answers); a reader's call median %.2f ms, 99%% below %.2f ms (%zu calls, %zu walks of about "
                "%zu objects)\n",
                probe.WorstMs(), probe.PercentileMs(0.99), probe.Answered(), callMs[callMs.size() / 2],
                callMs[callMs.size() * 99 / 100], callMs.size(), walks, tree.size());
    EXPECT_EQ(0u, probe.Unanswered());
    // The goal is 50 ms; on a loaded two-core machine only a real wait comes near this.
    EXPECT_LT(probe.WorstMs(), 1000.0);
    EXPECT_GT(callMs.size(), 20u) << "the reader kept reading";
}
