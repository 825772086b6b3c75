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
