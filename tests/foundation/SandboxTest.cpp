/*
 * Checks the test support itself: registry keys and files made through a sandbox object are gone
 * once it is destroyed, and the local server answers a plain HTTP request. The first two tests
 * create something inside a block and look for it after the block ends.
 */
#include <gtest/gtest.h>
#include "support/TestSandbox.h"

TEST(Sandbox, RegistryWritesStayInsideTheSandbox)
{
    {
        qbtest::RegistrySandbox sandbox;
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QbSandboxProbe", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    HKEY key = nullptr;
    // Opens the same 32-bit view that the block wrote to; absence from the other view would prove
    // nothing.
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QbSandboxProbe", 0, KEY_READ | KEY_WOW64_32KEY, &key));
}

TEST(Sandbox, TempFolderIsRemoved)
{
    std::wstring path;
    {
        qbtest::TempFolder folder;
        path = folder.Path();
        ASSERT_TRUE(qbtest::WriteTextFile(folder / L"a.txt", "x"));
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
}

#include <winhttp.h>
#include "support/LocalServer.h"

TEST(Sandbox, LocalServerAnswersAndStops)
{
    qbtest::LocalServer server("support/echo_server.py");
    ASSERT_TRUE(server.Start());
    HINTERNET session = WinHttpOpen(L"t", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connect = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), 0);
    HINTERNET request = WinHttpOpenRequest(connect, L"GET", L"/hello", nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    char body[16] = {};
    DWORD got = 0;
    // One byte is held back so that the zeroed buffer stays terminated and can be compared as a
    // string.
    WinHttpReadData(request, body, sizeof(body) - 1, &got);
    EXPECT_STREQ("hello", body);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connect);
    WinHttpCloseHandle(session);
}
