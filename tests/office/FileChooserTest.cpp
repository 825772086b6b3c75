// The file dialog's answer read into paths.
#include <gtest/gtest.h>

#include "Office/shell/FileChooser.h"

TEST(FileChooser, DialogAnswersBecomeFullPaths)
{
    struct Case {
        const char* what;
        std::wstring buffer;  // as the dialog writes it, with its zeros
        std::vector<std::wstring> files;
    } cases[] = {
        {"one file: its full path", std::wstring(L"C:\\d\\a.txt\0\0", 12), {L"C:\\d\\a.txt"}},
        {"several: the folder, then the names", std::wstring(L"C:\\d\0a.txt\0\u6587.txt\0\0", 18),
         {L"C:\\d\\a.txt", L"C:\\d\\\u6587.txt"}},
        {"several in a drive's root", std::wstring(L"C:\\\0a\0b\0\0", 9), {L"C:\\a", L"C:\\b"}},
        {"nothing", std::wstring(L"\0\0", 2), {}},
        {"unterminated: nothing rather than a cut name", std::wstring(L"C:\\d\0a.t", 8), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.files, FilesFromDialogBuffer(c.buffer.data(), c.buffer.size())) << c.what;
}
