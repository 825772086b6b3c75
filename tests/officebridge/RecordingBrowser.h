/*
 * Saves the old http and https open commands, overwrites both for the object's lifetime and puts
 * them back in the destructor. Ready() tells whether both writes succeeded, so ask it before
 * relying on the log, which Log() and Lines() read afresh at each call.
 */
#pragma once
// The default browser is a recorder for a scope: the http and https open
// commands start browser_recorder.exe, which appends its command line to a log.
#include "../office/OfficeProcess.h"
#include "support/TestSandbox.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace bridgetest {

class RecordingBrowser {
public:
    RecordingBrowser() : logEnv_(L"QB_TEST_BROWSER_LOG", folder_ / L"browser.log")
    {
        std::wstring command = L"\"" + qbtest::HelperPath(L"browser_recorder.exe") + L"\" \"%1\"";
        for (Saved& s : saved_) {
            wchar_t value[1024] = {};
            LONG size = sizeof(value);
            s.existed = RegQueryValueW(HKEY_CLASSES_ROOT, s.key, value, &size) == ERROR_SUCCESS;
            s.value = value;
            // After one failed write the && skips later writes, yet the old value is still saved
            // for the destructor.
            ok_ = ok_ && RegSetValueW(HKEY_CLASSES_ROOT, s.key, REG_SZ, command.c_str(),
                                      static_cast<DWORD>(command.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
        }
    }
    ~RecordingBrowser()
    {
        for (const Saved& s : saved_) {
            if (s.existed)
                RegSetValueW(HKEY_CLASSES_ROOT, s.key, REG_SZ, s.value.c_str(),
                             static_cast<DWORD>(s.value.size() * sizeof(wchar_t)));
            else
                RegDeleteTreeW(HKEY_CLASSES_ROOT, s.key);
        }
    }
    RecordingBrowser(const RecordingBrowser&) = delete;
    RecordingBrowser& operator=(const RecordingBrowser&) = delete;

    bool Ready() const { return ok_; }
    std::wstring LogPath() const { return folder_ / L"browser.log"; }
    std::string Log() const { return qbtest::ReadTextFile(LogPath()); }
    int Lines() const
    {
        std::string text = Log();
        // Each recorder run ends its text with one newline, so two opened addresses give 2.
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    struct Saved {
        const wchar_t* key;
        std::wstring value;
        bool existed = false;
    };
    // Must stay declared before logEnv_, whose initializer builds the log path from it.
    qbtest::TempFolder folder_;
    officetest::ScopedEnv logEnv_;
    Saved saved_[2] = {{L"http\\shell\\open\\command", L"", false}, {L"https\\shell\\open\\command", L"", false}};
    bool ok_ = true;
};

} // namespace bridgetest
