/*
 * Loads the built engine libraries at run time and looks their functions up by name, as a program
 * that binds them dynamically would. One list of names serves both builds: the full library must
 * export each of them, the partial one all but those it omits. The last test goes further and
 * calls the functions it finds, in the order create, initialise, create, use, shut down, to show
 * that views exist only between the two ends.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "EngineFixture.h"

using namespace wketest;

namespace {

// Every operation the program binds, with the names it looks up.
const char* const kProgramOperations[] = {
    "wkeInitializeEx",      "wkeShutdown",           "wkeCreateWebView",     "wkeDestroyWebView",
    "wkeSetUserAgent",      "wkeOnTitleChanged",     "wkeOnURLChanged",      "wkeOnLoadingFinish",
    "wkeOnNavigation",      "wkeOnPaintUpdated",     "wkeLoadURLW",          "wkeResize",
    "wkeGetViewDC",         "wkeFireMouseEvent",     "wkeFireMouseWheelEvent", "wkeFireKeyDownEvent",
    "wkeFireKeyUpEvent",    "wkeFireKeyPressEvent",  "wkeSetFocus",          "wkeKillFocus",
    "wkeGetCaretRect",      "wkeGetCursorInfoType",  "wkeRunJSW",            "wkeGetStringW",
    "jsBindFunction",       "jsArg",                 "jsToString",           "jsToStringW",
    "jsStringW",            "jsUndefined",           "wkeSetTrustedOrigins", "jsGetWebView",
};

// Each name must also stand in kProgramOperations with the same spelling: the test walks that
// list, so a name found only here would never be checked.
const char* const kPartialOmits[] = {"wkeGetCaretRect", "wkeGetCursorInfoType", "wkeFireMouseWheelEvent"};

bool Exports(HMODULE module, const char* name) { return GetProcAddress(module, name) != nullptr; }

} // namespace

TEST(EngineExports, EveryProgramOperationAndTheTestOperationsAreExportedByName)
{
    qb::UniqueModule module(LoadLibraryW(EnginePath().c_str()));
    ASSERT_TRUE(module) << "cannot load " << GetLastError();
    for (const char* name : kProgramOperations) EXPECT_TRUE(Exports(module.get(), name)) << name;
    EXPECT_TRUE(Exports(module.get(), "wkeTestCallGlobalFunction"));
    EXPECT_TRUE(Exports(module.get(), "wkeTestGetRecord"));
    // Bare names only: no decorated twins.
    EXPECT_FALSE(Exports(module.get(), "_wkeInitializeEx"));
    // The other form of stdcall decoration: "@4" counts the bytes of arguments, here a single
    // 32-bit pointer.
    EXPECT_FALSE(Exports(module.get(), "wkeInitializeEx@4"));
}

TEST(EngineExports, PartialBuildLacksExactlyTheOperationsItLeavesOut)
{
    qb::UniqueModule module(LoadLibraryW(PartialEnginePath().c_str()));
    ASSERT_TRUE(module) << "cannot load " << GetLastError();
    for (const char* name : kProgramOperations) {
        bool omitted = false;
        // Compared as strings, since two equal literals need not share an address.
        for (const char* o : kPartialOmits) omitted |= std::string(o) == name;
        // Checks both ways: wkeGetCaretRect must be absent, and a name not omitted, such as
        // wkeResize, must be present.
        EXPECT_EQ(!omitted, Exports(module.get(), name)) << name;
    }
    EXPECT_TRUE(Exports(module.get(), "wkeTestCallGlobalFunction"));
}

TEST(EngineExports, ViewsExistOnlyAfterInitialisationAndUntilShutdown)
{
    qb::UniqueModule module(LoadLibraryW(EnginePath().c_str()));
    ASSERT_TRUE(module);
    // GetProcAddress returns a generic function pointer; going through void* avoids the compiler
    // warnings about casting it straight to another function type.
    auto init = reinterpret_cast<FnWkeInitializeEx>(reinterpret_cast<void*>(GetProcAddress(module.get(), "wkeInitializeEx")));
    auto shutdown = reinterpret_cast<FnWkeShutdown>(reinterpret_cast<void*>(GetProcAddress(module.get(), "wkeShutdown")));
    auto create = reinterpret_cast<FnWkeCreateWebView>(reinterpret_cast<void*>(GetProcAddress(module.get(), "wkeCreateWebView")));
    auto resize = reinterpret_cast<FnWkeResize>(reinterpret_cast<void*>(GetProcAddress(module.get(), "wkeResize")));
    auto dc = reinterpret_cast<FnWkeGetViewDC>(reinterpret_cast<void*>(GetProcAddress(module.get(), "wkeGetViewDC")));
    // Called before init on purpose: a view asked for too early is refused with null.
    EXPECT_EQ(nullptr, create());
    init(nullptr);
    wkeWebView view = create();
    ASSERT_NE(nullptr, view);
    resize(view, 300, 200);
    HDC viewDc = dc(view);
    ASSERT_NE(nullptr, viewDc);
    // The size is read from the bitmap selected into the view's DC, so it shows that the resize
    // reached the surface the program paints from.
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(viewDc, OBJ_BITMAP));
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(300, info.bmWidth);
    EXPECT_EQ(200, info.bmHeight);
    // Must come before `module` leaves its scope and the library is unloaded.
    shutdown();
    // The old handle is refused after shutdown, not used.
    EXPECT_EQ(nullptr, dc(view));
    EXPECT_EQ(nullptr, create());
}
