#pragma once
// Finds the browser engine the library drives, and the few facts about the
// platform that starting it depends on (Wine runs the Linux engine, which
// wants Unix paths).
#include <string>

namespace qbwke {

enum class BrowserKind { None, Windows, Linux };

struct BrowserChoice {
    BrowserKind kind = BrowserKind::None;
    std::wstring path;  // what CreateProcessW starts
};

// True when this process runs under Wine.
bool RunningUnderWine();

// The engine to start: an explicit QB_WKE_BROWSER first; then Edge and
// Chrome (App Paths, then Program Files); under Wine the Linux programs.
BrowserChoice FindBrowser();

// A Windows path as the Linux side sees it (under Wine); empty when it has
// no Unix name.
std::string UnixPathOf(const std::wstring& windowsPath);

// file: addresses between the program's Windows paths and what the Linux
// engine can open; other addresses pass unchanged.
std::wstring FileUrlForEngine(const std::wstring& url);
std::wstring FileUrlFromEngine(const std::wstring& url);

// "%41" as "A": the bytes an address part stands for.
std::string PercentDecoded(const std::string& text);

// What to tell a person when no engine was found.
std::wstring MissingBrowserAdvice();

} // namespace qbwke
