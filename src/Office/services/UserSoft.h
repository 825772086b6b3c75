#pragma once
// The software catalogue of each page view: the page hands over a JSON list,
// every entry is checked against the uninstall registrations and reported
// back through the page's setSoftState; a click starts an installed program,
// or downloads the installer on a worker thread and runs it elevated.
#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the catalogue needs of a page view: running a script in its web view,
// and the address of the page it shows. Called on the UI thread only.
class ISoftPageView {
public:
    virtual void RunScript(const std::wstring& script) = 0;
    // The page's current address; installers may come from its origin. A view
    // that knows none gets installers over https only.
    virtual std::wstring PageAddress() const { return {}; }

protected:
    ~ISoftPageView() = default;
};

struct SoftEntry {
    int Id = -1;
    std::string Name;
    std::string RegistryName;
    std::string StartProgram;
    std::string DownloadAddress;
    std::string FileName;
    std::string Parameters;
    int Installed = 0;
    // "scheme://host:port" of the page that handed the entry over; empty when
    // that page had no web origin. Its installer comes over https or from here.
    std::wstring PageOrigin;
};

// One state report from an install worker to the main window (message 1424).
// Allocated by the worker, freed by the window's handler, which answers 1.
// The page view is named by its catalogue's id, never by its address: a page
// view closed meanwhile is gone from the catalogue, and a new one made at the
// same address has an id of its own.
struct SoftStateMessage {
    unsigned long long PageId = 0;
    std::wstring IdText;
    std::wstring State;
    int Progress = 100;
};

constexpr UINT kSoftStateMessage = 0x590;

// The main window's handling of message 1424: runs the report in the record's
// page view (when that view is still there, and `pageAlive` agrees) and frees
// the record. Always answers 1.
LRESULT HandleSoftStateMessage(LPARAM lParam, bool (*pageAlive)(ISoftPageView*) = nullptr);
// setSoftState(<id text>, "<state>", <progress>);
std::wstring FormatSoftStateScript(const std::wstring& idText, const std::wstring& state, int progress);

// Parses a software list; false when it is not JSON or its root is not an
// array. Elements with missing or mistyped required members are skipped.
bool ParseSoftList(const std::string& listText, std::vector<SoftEntry>& out);
// A file name that stays inside the download folder: no separators, drive,
// "..", reserved device name or character Windows refuses in file names.
bool IsSafeDownloadFileName(const std::wstring& name);

// The program of an installed entry: its start program (which must stay
// inside the folder) beside the uninstaller that "UninstallString" names,
// else the program that "DisplayIcon" names. False when neither gives an
// existing ".exe" file.
bool FindProgramPath(const SoftEntry& entry, std::wstring& path);

// The download of one installer: where it comes from and where it goes.
struct SoftDownloadPlan {
    std::string RequestAddress;  // UTF-8, with the cache-busting number
    std::wstring LocalPath;
};
// `runFolder` is the download's own folder (ending with a backslash). False
// when the file name (given, or taken from the address) is not safe, or the
// address or path do not fit the download item; nothing is cut.
bool PrepareSoftDownload(const SoftEntry& entry, const std::wstring& runFolder, int randomNumber,
                         SoftDownloadPlan& plan);
// Makes a new, empty folder for one download under {temp}Quorbalin\: every
// download has a file of its own, and nothing left there by another program
// or an earlier run is ever taken for it. Empty when none could be made.
std::wstring MakeDownloadRunFolder(const std::wstring& tempFolder);

class CUserSoft {
public:
    static CUserSoft& Instance();
    virtual ~CUserSoft();

    // The window that receives the workers' reports (message 1424); null when
    // it is gone. The main window sets it on creation and clears it when it is
    // destroyed, before its page views go.
    void SetReportWindow(HWND window);

    void SetSoftList(ISoftPageView* pageView, const std::string& listText);
    void OnUserClickSoft(ISoftPageView* pageView, const std::wstring& idText);
    // The page view is going: its catalogue goes with it, and its running
    // workers' reports reach nobody. UI thread.
    void DropPageView(ISoftPageView* pageView);
    // The live page view whose catalogue has this id; null when it has gone.
    ISoftPageView* PageViewOf(unsigned long long pageId) const;

    // Copies of a page view's catalogue (for tests and diagnostics).
    std::vector<SoftEntry> Catalogue(ISoftPageView* pageView) const;
    // Whether an install worker of that entry is still running.
    bool IsWorkerRunning(ISoftPageView* pageView, int id) const;
    // Waits (bounded) for every running install worker; true when all ended.
    bool WaitForWorkers(DWORD milliseconds);

    CUserSoft() = default;
    CUserSoft(const CUserSoft&) = delete;
    CUserSoft& operator=(const CUserSoft&) = delete;

private:
    struct RunningDownload {
        int Id = 0;
        std::wstring IdText;
        HANDLE Thread = nullptr;
        DWORD ThreadId = 0;
    };
    struct PageState {
        ISoftPageView* View = nullptr;
        std::vector<SoftEntry> Entries;
        std::vector<RunningDownload> Downloads;  // touched on the UI thread only
    };
    struct WorkerStart;

    // The catalogue of a page view, made on first use (lock held).
    unsigned long long PageIdOf(ISoftPageView* pageView);
    const PageState* FindPage(ISoftPageView* pageView) const;
    PageState* FindPage(ISoftPageView* pageView);
    void RefreshInstalled();
    void Report(unsigned long long pageId, const std::wstring& idText, const wchar_t* state, int progress);
    static DWORD WINAPI SoftInstallWorker(void* param);
    void RunInstall(const WorkerStart& start);

    mutable std::mutex lock_;  // guards the maps, lastPageId_ and window_
    std::map<ISoftPageView*, unsigned long long> pageIds_;   // live page views
    std::map<unsigned long long, PageState> pages_;          // by id, never reused
    std::vector<HANDLE> retired_;  // workers of page views that went; kept for WaitForWorkers
    unsigned long long lastPageId_ = 0;
    HWND window_ = nullptr;
};
