#pragma once
// Opening a web address in a browser. QbOffice prefers the user's default
// browser and falls back to Internet Explorer; QbRepair prefers a browser that
// is already running. Only http and https addresses are opened: anything else
// (files, other schemes, text that would add arguments to a command line) is
// refused.
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

struct RunningProcess {
    DWORD Id = 0;
    std::wstring ExeFile;  // as the process snapshot reports it
};

// Everything the launch decisions do to the outside world, so tests can watch
// them without starting a browser.
struct BrowserLaunchOps {
    std::function<bool(const std::wstring& url)> ShellOpen;  // "open" verb; true when started
    std::function<bool(const std::wstring& path, const std::wstring& arguments)> StartProcess;  // no wait
    std::function<bool(const std::wstring& target)> OpenDocument;
    std::function<std::wstring()> DefaultBrowserCommand;  // HKCR\http\shell\open\command
    std::function<std::vector<RunningProcess>()> ListProcesses;
    std::function<std::wstring(DWORD processId)> ImagePath;  // empty when unreadable
};

// The real operations.
BrowserLaunchOps SystemBrowserLaunchOps();

// A snapshot of the running processes; empty when none can be taken.
std::vector<RunningProcess> ListRunningProcesses();

// An "http://" or "https://" address (any letter case) with something after
// the scheme, at most 2048 characters, without blanks, control characters or
// double quotes.
bool IsWebAddress(const std::wstring& url);

// The path of the default browser from its open command: lower-cased, the
// text between the first two double quotes; empty when there are none.
std::wstring BrowserPathFromCommand(const std::wstring& command);

// True when a browser (or Internet Explorer) was asked to open the address.
bool OpenUrlInDefaultBrowser(const std::wstring& url);
bool OpenUrlInDefaultBrowser(const std::wstring& url, const BrowserLaunchOps& ops);

// The first running process whose executable name is a known browser gets the
// address; with none, the address is opened as a document.
bool OpenUrlInRunningBrowser(const std::wstring& url);
bool OpenUrlInRunningBrowser(const std::wstring& url, const BrowserLaunchOps& ops);

// The browser names QbRepair knows, in the order they are listed.
const std::vector<std::wstring>& KnownBrowserNames();
