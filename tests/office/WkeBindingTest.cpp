// Binding the engine library by name: a library that lacks operations gets
// one report per missing name and the rest still binds (our own additions are
// optional and never reported); a missing library binds nothing and reports
// nothing.
#include "Office/shell/WkeBinding.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <set>
#include <string>

namespace {
std::multiset<std::string> g_missing;
void Collect(const char* name) { g_missing.insert(name); }
} // namespace

TEST(WkeBinding, MissingLibraryBindsNothingAndReportsNothing)
{
    SetWkeMissingReporter(&Collect);
    g_missing.clear();
    EXPECT_FALSE(LoadWkeEngineFrom(L"C:\\no\\such\\folder\\wkeEx.dll"));
    EXPECT_FALSE(IsWkeLoaded());
    EXPECT_TRUE(g_missing.empty());
    EXPECT_EQ(Wke().wkeCreateWebView, nullptr);
}

TEST(WkeBinding, EachMissingOperationIsReportedOnceAndTheRestBinds)
{
    std::wstring partial = qbtest::ProgramPath(L"wkeEx_partial\\wkeEx.dll");
    if (!PathFileExistsW(partial.c_str())) GTEST_SKIP() << "the partial engine build is not there";
    SetWkeMissingReporter(&Collect);
    g_missing.clear();
    ASSERT_TRUE(LoadWkeEngineFrom(partial.c_str()));
    EXPECT_EQ(g_missing, (std::multiset<std::string>{"wkeFireMouseWheelEvent", "wkeGetCaretRect",
                                                      "wkeGetCursorInfoType"}));
    EXPECT_EQ(Wke().wkeGetCaretRect, nullptr);
    EXPECT_EQ(Wke().wkeFireMouseWheelEvent, nullptr);
    EXPECT_NE(Wke().wkeCreateWebView, nullptr);
    EXPECT_NE(Wke().wkeFireMouseEvent, nullptr);
    EXPECT_NE(Wke().jsBindFunction, nullptr);
    // Our own additions are looked up quietly: without them scripts go
    // through wkeRunJSW.
    EXPECT_EQ(Wke().wkePostJSW, nullptr);
    EXPECT_NE(Wke().wkeRunJSW, nullptr);
    EXPECT_NE(Wke().wkeOnCursorChanged, nullptr);
    // A second load does nothing more.
    EXPECT_TRUE(LoadWkeEngineFrom(partial.c_str()));
    EXPECT_EQ(g_missing.size(), 3u);
    ShutdownWkeEngine();
}
