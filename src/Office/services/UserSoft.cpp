#include "Office/services/UserSoft.h"

#include "foundation/HandedRecords.h"
#include "foundation/ProcessHelpers.h"
#include "foundation/SoftwareLookup.h"
#include "foundation/Text.h"
#include "foundation/UninstallSnapshot.h"
#include "foundation/http/DownloadWorker.h"
#include "foundation/http/UrlOrigin.h"

#include <nlohmann/json.hpp>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cwctype>
#include <memory>
#include <random>

namespace {

bool ReadString(const nlohmann::json& object, const char* name, std::string& out)
{
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Only a number written without fraction or exponent, within 32 bits.
bool ReadId(const nlohmann::json& object, int& out)
{
    auto it = object.find("soft_id");
    if (it == object.end()) return false;
    if (it->is_number_unsigned()) {
        auto value = it->get<unsigned long long>();
        if (value > static_cast<unsigned long long>(INT_MAX)) return false;
        out = static_cast<int>(value);
        return true;
    }
    if (!it->is_number_integer()) return false;
    long long value = it->get<long long>();
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

bool IsReservedDeviceName(const std::wstring& name)
{
    // "CON", "con.txt", "COM1.log": the part before the first dot decides.
    std::wstring stem = qb::ToLower(name.substr(0, name.find(L'.')));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    static const wchar_t* const kNames[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$", L"clock$"};
    for (const wchar_t* reserved : kNames)
        if (stem == reserved) return true;
    if (stem.size() == 4 && (stem.compare(0, 3, L"com") == 0 || stem.compare(0, 3, L"lpt") == 0) &&
        stem[3] >= L'0' && stem[3] <= L'9')
        return true;
    return false;
}

// The last path segment of an address, without query or fragment.
std::wstring FileNameOfAddress(const std::wstring& address)
{
    std::wstring path = address.substr(0, address.find_first_of(L"?#"));
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
}

std::wstring IdText(int id) { return std::to_wstring(id); }

std::wstring ListReportScript(int id, bool installed)
{
    return FormatSoftStateScript(IdText(id), installed ? L"on" : L"", 0);
}

// An empty registry name is part of every display name: such an entry counts
// as installed as soon as any registration has a display name.
bool IsInstalledIn(const UninstallSnapshot& snapshot, const std::string& registryName)
{
    if (registryName.empty()) return snapshot.UserCount() > 0 || snapshot.MachineCount() > 0;
    std::wstring part = qb::Utf8ToWide(registryName);
    return snapshot.IsInstalledForUser(part) || snapshot.IsInstalledForMachine(part);
}

std::wstring WithoutQuotes(std::wstring text)
{
    text.erase(std::remove(text.begin(), text.end(), L'"'), text.end());
    return text;
}

// A file exists there and its extension is ".exe" (any case); quotes ignored.
bool IsExistingExe(const std::wstring& quoted)
{
    std::wstring path = WithoutQuotes(quoted);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return path.size() >= 4 && qb::ToLower(path.substr(path.size() - 4)) == L".exe";
}

bool FindUninstallValue(const std::wstring& part, const wchar_t* valueName, std::wstring& out)
{
    return FindUninstallValueForUser(part, valueName, out) || FindUninstallValueForMachine(part, valueName, out);
}

// The program path of an uninstall command: the quoted part when it starts
// with a quote, else the text up to its ".exe" ("C:\X\uninst.exe /S",
// "MsiExec.exe /X{...}"): the arguments may hold separators of their own.
std::wstring ProgramOfCommand(const std::wstring& command)
{
    if (!command.empty() && command[0] == L'"') {
        size_t close = command.find(L'"', 1);
        return command.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    }
    std::wstring lower = qb::ToLower(command);
    for (size_t at = lower.find(L".exe"); at != std::wstring::npos; at = lower.find(L".exe", at + 1)) {
        size_t end = at + 4;
        if (end == lower.size() || lower[end] == L' ' || lower[end] == L'\t')
            return WithoutQuotes(command.substr(0, end));
    }
    return WithoutQuotes(command);
}

// The start program comes from the page: it may name a subfolder of the
// installation, never a place outside it.
bool IsProgramInsideFolder(const std::wstring& program)
{
    if (program.empty() || program[0] == L'\\' || program[0] == L'/' || program.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = program.find_first_of(L"\\/", start);
        if (program.compare(start, end == std::wstring::npos ? std::wstring::npos : end - start, L"..") == 0)
            return false;
        if (end == std::wstring::npos) return true;
        start = end + 1;
    }
}

// A "DisplayIcon" value names the program, often with an icon index:
// "C:\X\app.exe,0" names app.exe.
std::wstring ProgramOfIcon(const std::wstring& value)
{
    std::wstring path = WithoutQuotes(value);
    if (IsExistingExe(path)) return path;
    size_t comma = path.find_last_of(L',');
    if (comma == std::wstring::npos) return std::wstring();
    std::wstring index = path.substr(comma + 1);
    if (!index.empty() && index[0] == L'-') index.erase(0, 1);
    if (index.empty() || index.find_first_not_of(L"0123456789") != std::wstring::npos) return std::wstring();
    path.resize(comma);
    return IsExistingExe(path) ? path : std::wstring();
}

int RandomRequestNumber()
{
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(10000, 99999)(generator);
}

// Reports on their way to the main window. Never destroyed: workers may
// still report while the process ends.
HandedRecords<SoftStateMessage>& Reports()
{
    static auto* records = new HandedRecords<SoftStateMessage>();
    return *records;
}

std::wstring TempFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, buffer);
    return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(buffer, n);
}

} // namespace

std::wstring FormatSoftStateScript(const std::wstring& idText, const std::wstring& state, int progress)
{
    return L"setSoftState(" + idText + L", \"" + state + L"\", " + std::to_wstring(progress) + L");";
}

LRESULT HandleSoftStateMessage(LPARAM lParam, bool (*pageAlive)(ISoftPageView*))
{
    std::unique_ptr<SoftStateMessage> message = Reports().Take(lParam);
    if (!message) return 1;
    // Page views go on the UI thread only, as this handler runs: the view found
    // here stays for the script call.
    ISoftPageView* view = CUserSoft::Instance().PageViewOf(message->PageId);
    if (view && (!pageAlive || pageAlive(view)))
        view->RunScript(FormatSoftStateScript(message->IdText, message->State, message->Progress));
    return 1;
}

bool ParseSoftList(const std::string& listText, std::vector<SoftEntry>& out)
{
    nlohmann::json root = nlohmann::json::parse(listText, nullptr, false);
    if (root.is_discarded() || !root.is_array()) return false;
    for (const nlohmann::json& element : root) {
        if (!element.is_object()) continue;
        SoftEntry entry;
        if (!ReadId(element, entry.Id) || !ReadString(element, "name", entry.Name) ||
            !ReadString(element, "registry_name", entry.RegistryName) ||
            !ReadString(element, "start_program_name", entry.StartProgram) ||
            !ReadString(element, "file", entry.DownloadAddress))
            continue;
        ReadString(element, "file_name", entry.FileName);
        ReadString(element, "code", entry.Parameters);
        out.push_back(std::move(entry));
    }
    return true;
}

bool IsSafeDownloadFileName(const std::wstring& name)
{
    if (name.empty() || name.size() >= MAX_PATH) return false;
    for (wchar_t c : name)
        if (c < 32 || wcschr(L"<>:\"/\\|?*", c)) return false;
    // Windows drops trailing dots and blanks, which would make two names one.
    if (name.back() == L'.' || name.back() == L' ') return false;
    if (name.find(L"..") != std::wstring::npos) return false;
    return !IsReservedDeviceName(name);
}

bool FindProgramPath(const SoftEntry& entry, std::wstring& path)
{
    std::wstring program = qb::Utf8ToWide(entry.StartProgram);
    std::wstring part = qb::Utf8ToWide(entry.RegistryName);
    std::wstring value;
    if (IsProgramInsideFolder(program) && FindUninstallValue(part, L"UninstallString", value)) {
        std::wstring uninstaller = ProgramOfCommand(value);
        size_t separator = uninstaller.find_last_of(L"\\/");
        if (separator != std::wstring::npos) {
            std::wstring candidate = uninstaller.substr(0, separator + 1) + program;
            if (IsExistingExe(candidate)) {
                path = candidate;
                return true;
            }
        }
    }
    if (FindUninstallValue(part, L"DisplayIcon", value)) {
        std::wstring iconProgram = ProgramOfIcon(value);
        if (!iconProgram.empty()) {
            path = iconProgram;
            return true;
        }
    }
    return false;
}

bool PrepareSoftDownload(const SoftEntry& entry, const std::wstring& runFolder, int randomNumber,
                         SoftDownloadPlan& plan)
{
    std::wstring address = qb::Utf8ToWide(entry.DownloadAddress);
    if (address.empty()) return false;
    std::wstring fileName = entry.FileName.empty() ? FileNameOfAddress(address) : qb::Utf8ToWide(entry.FileName);
    if (!IsSafeDownloadFileName(fileName) || runFolder.empty() || runFolder.back() != L'\\') return false;

    wchar_t localPath[MAX_PATH];
    if (!qb::FormatBounded(localPath, MAX_PATH, L"%ls%ls", runFolder.c_str(), fileName.c_str())) return false;
    plan.LocalPath = localPath;
    plan.RequestAddress = entry.DownloadAddress + "?" + std::to_string(randomNumber);
    // The download item holds 511 bytes of address and 255 of path: refuse, don't cut.
    return plan.RequestAddress.size() < sizeof(DownloadItem::Url) &&
           qb::WideToUtf8(plan.LocalPath).size() < sizeof(DownloadItem::LocalPath);
}

std::wstring MakeDownloadRunFolder(const std::wstring& tempFolder)
{
    if (tempFolder.empty()) return {};
    const std::wstring downloads = tempFolder + L"Quorbalin\\";
    SHCreateDirectoryExW(nullptr, downloads.c_str(), nullptr);
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < 100; ++tries) {
        wchar_t name[64];
        swprintf(name, 64, L"%lu-%u-%d", GetCurrentProcessId(), ++counter, RandomRequestNumber());
        const std::wstring folder = downloads + name + L"\\";
        // Made here and now, so it is empty: a folder of that name that already
        // exists is someone else's.
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

// What a worker gets: its own copies, so a later list cannot change them.
struct CUserSoft::WorkerStart {
    unsigned long long PageId = 0;
    SoftEntry Entry;
    std::wstring RunFolder;
    SoftDownloadPlan Plan;
};

CUserSoft& CUserSoft::Instance()
{
    // Lives until the process ends: workers may still use it at exit.
    static CUserSoft* instance = new CUserSoft();
    return *instance;
}

CUserSoft::~CUserSoft() = default;

void CUserSoft::SetReportWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(lock_);
    window_ = window;
}

unsigned long long CUserSoft::PageIdOf(ISoftPageView* pageView)
{
    auto known = pageIds_.find(pageView);
    if (known != pageIds_.end()) return known->second;
    unsigned long long id = ++lastPageId_;
    pageIds_[pageView] = id;
    pages_[id].View = pageView;
    return id;
}

const CUserSoft::PageState* CUserSoft::FindPage(ISoftPageView* pageView) const
{
    auto known = pageIds_.find(pageView);
    if (known == pageIds_.end()) return nullptr;
    auto page = pages_.find(known->second);
    return page == pages_.end() ? nullptr : &page->second;
}

CUserSoft::PageState* CUserSoft::FindPage(ISoftPageView* pageView)
{
    return const_cast<PageState*>(static_cast<const CUserSoft*>(this)->FindPage(pageView));
}

void CUserSoft::DropPageView(ISoftPageView* pageView)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto known = pageIds_.find(pageView);
    if (known == pageIds_.end()) return;
    auto page = pages_.find(known->second);
    if (page != pages_.end()) {
        // Running workers go on to their end on their own; their reports name
        // an id that no page view has any more.
        for (RunningDownload& download : page->second.Downloads) retired_.push_back(download.Thread);
        pages_.erase(page);
    }
    pageIds_.erase(known);
    // Workers that have ended meanwhile need no waiting for.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [](HANDLE thread) {
                                      if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return false;
                                      CloseHandle(thread);
                                      return true;
                                  }),
                   retired_.end());
}

ISoftPageView* CUserSoft::PageViewOf(unsigned long long pageId) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto page = pages_.find(pageId);
    return page == pages_.end() ? nullptr : page->second.View;
}

void CUserSoft::SetSoftList(ISoftPageView* pageView, const std::string& listText)
{
    if (!pageView) return;
    std::vector<SoftEntry> listed;
    bool parsed = ParseSoftList(listText, listed);
    // Only the page's own origin is trusted for plain http, and only the page
    // that hands a list over can vouch for it: the origin is fixed now.
    const std::wstring origin = qb::http::OriginOf(pageView->PageAddress());
    for (SoftEntry& entry : listed) entry.PageOrigin = origin;
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<SoftEntry>& entries = pages_[PageIdOf(pageView)].Entries;
        for (SoftEntry& entry : listed) {
            auto same = std::find_if(entries.begin(), entries.end(), [&](const SoftEntry& e) { return e.Id == entry.Id; });
            entry.Installed = 0;
            if (same != entries.end())
                *same = std::move(entry);
            else
                entries.push_back(std::move(entry));
        }
    }
    if (parsed) RefreshInstalled();

    std::vector<SoftEntry> reported = Catalogue(pageView);
    for (const SoftEntry& entry : reported) pageView->RunScript(ListReportScript(entry.Id, entry.Installed != 0));
}

void CUserSoft::RefreshInstalled()
{
    // One pass over the registrations answers every entry of every page.
    UninstallSnapshot snapshot = UninstallSnapshot::Take();
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& page : pages_) {
        for (SoftEntry& entry : page.second.Entries) entry.Installed = IsInstalledIn(snapshot, entry.RegistryName) ? 1 : 0;
    }
}

std::vector<SoftEntry> CUserSoft::Catalogue(ISoftPageView* pageView) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const PageState* page = FindPage(pageView);
    return page ? page->Entries : std::vector<SoftEntry>();
}

bool CUserSoft::IsWorkerRunning(ISoftPageView* pageView, int id) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const PageState* page = FindPage(pageView);
    if (!page) return false;
    for (const RunningDownload& download : page->Downloads) {
        DWORD code = 0;
        if (download.Id == id && GetExitCodeThread(download.Thread, &code) && code == STILL_ACTIVE) return true;
    }
    return false;
}

bool CUserSoft::WaitForWorkers(DWORD milliseconds)
{
    std::vector<HANDLE> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& page : pages_)
            for (RunningDownload& download : page.second.Downloads) threads.push_back(download.Thread);
        threads.insert(threads.end(), retired_.begin(), retired_.end());
    }
    DWORD deadline = GetTickCount() + milliseconds;
    for (HANDLE thread : threads) {
        DWORD now = GetTickCount();
        DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) return false;
    }
    return true;
}

void CUserSoft::OnUserClickSoft(ISoftPageView* pageView, const std::wstring& idText)
{
    if (!pageView) return;
    int id = qb::ParseIntOr(idText, 0);
    SoftEntry entry;
    unsigned long long pageId = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        PageState* page = FindPage(pageView);
        if (!page) return;
        auto found = std::find_if(page->Entries.begin(), page->Entries.end(), [&](const SoftEntry& e) { return e.Id == id; });
        if (found == page->Entries.end()) return;
        entry = *found;
        pageId = pageIds_[pageView];
    }

    if (entry.Installed) {
        std::wstring program;
        // Quoted: a path with blanks must not be read as a shorter program.
        if (FindProgramPath(entry, program)) StartProcess(L"\"" + program + L"\"", L"", false, 0);
        return;
    }

    {
        // One worker per entry: "12" and " 12" name the same entry.
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<RunningDownload>& downloads = pages_[pageId].Downloads;
        for (auto it = downloads.begin(); it != downloads.end();) {
            if (it->Id != id) {
                ++it;
                continue;
            }
            DWORD code = 0;
            if (GetExitCodeThread(it->Thread, &code) && code == STILL_ACTIVE) return;
            CloseHandle(it->Thread);
            it = downloads.erase(it);
        }
    }

    auto start = std::make_unique<WorkerStart>();
    start->PageId = pageId;
    start->Entry = entry;
    start->RunFolder = MakeDownloadRunFolder(TempFolder());
    if (start->RunFolder.empty() || !PrepareSoftDownload(entry, start->RunFolder, RandomRequestNumber(), start->Plan)) {
        // A name that would leave the download folder, or an address that does
        // not fit: nothing is downloaded and the page sees the entry as before.
        if (!start->RunFolder.empty()) RemoveDirectoryW(start->RunFolder.c_str());
        pageView->RunScript(ListReportScript(entry.Id, false));
        return;
    }

    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CUserSoft::SoftInstallWorker, start.get(), 0, &threadId);
    if (!thread) {
        RemoveDirectoryW(start->RunFolder.c_str());
        pageView->RunScript(ListReportScript(entry.Id, false));
        return;
    }
    start.release();  // the worker owns it now
    std::lock_guard<std::mutex> guard(lock_);
    pages_[pageId].Downloads.push_back({id, idText, thread, threadId});
}

DWORD WINAPI CUserSoft::SoftInstallWorker(void* param)
{
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(param));
    Instance().RunInstall(*start);
    return 1;
}

void CUserSoft::Report(unsigned long long pageId, const std::wstring& idText, const wchar_t* state, int progress)
{
    HWND window;
    {
        std::lock_guard<std::mutex> guard(lock_);
        window = window_;
    }
    // The main window is gone: nothing to tell, nothing to allocate.
    if (!window) return;
    LPARAM record = Reports().Hand(std::make_unique<SoftStateMessage>(SoftStateMessage{pageId, idText, state, progress}));
    // A window destroyed meanwhile answers 0 and never saw the record.
    if (!SendMessageW(window, kSoftStateMessage, 0, record)) Reports().Take(record);
}

void CUserSoft::RunInstall(const WorkerStart& start)
{
    const std::wstring idText = IdText(start.Entry.Id);
    const std::wstring& localPath = start.Plan.LocalPath;
    bool accepted = false;
    const std::wstring trusted = start.Entry.PageOrigin;
    auto allowed = [trusted](std::string_view url) { return qb::http::IsAllowedInstallerUrl(url, trusted); };
    if (!allowed(start.Plan.RequestAddress)) {
        // Refused before anything is asked of any server; the page hears of it
        // as of any download that failed.
        Report(start.PageId, idText, L"download", 0);
        Report(start.PageId, idText, L"download", 100);
    } else {
        DownloadWorker worker;
        worker.AllowedUrl = allowed;  // and so are redirects that would leave them
        if (worker.AddItem(start.Plan.RequestAddress, qb::WideToUtf8(localPath)) && worker.Start() == 0) {
            DownloadProgress progress = {};
            while (!worker.IsFinished()) {
                if (worker.IsTransferring()) {
                    worker.GetProgress(&progress);
                    Report(start.PageId, idText, L"download", DownloadPercentage(progress));
                }
                Sleep(100);
            }
            worker.GetProgress(&progress);
            Report(start.PageId, idText, L"download", DownloadPercentage(progress));
            Report(start.PageId, idText, L"download", 100);
            // Only a file this run completed is run, and only at the size the server
            // named (not the size assumed for a bare redirect, which names none).
            const long long named = static_cast<long long>(progress.TotalSize);
            const long long onDisk = GetLocalFileSize(localPath);
            accepted = !worker.HasFailed() && onDisk > 0 &&
                       (named <= 0 || named == DownloadWorker::kAssumedRedirectSize || onDisk == named);
        }
    }

    Report(start.PageId, idText, L"install", 100);
    if (accepted && IsExistingExe(localPath)) {
        // The parameters go to the installer exactly as the page gave them.
        RunElevatedAndWait(localPath, qb::Utf8ToWide(start.Entry.Parameters), true, INFINITE);
        Sleep(2000);
    }
    // The download's own folder goes with it: nothing of it is ever used again.
    DeleteFileW(localPath.c_str());
    DeleteFileW(ResumeRecordPath(localPath).c_str());
    RemoveDirectoryW(start.RunFolder.c_str());
    RefreshInstalled();
    // Only software that is really there now is reported as installed.
    bool installed = IsInstalledIn(UninstallSnapshot::Take(), start.Entry.RegistryName);
    Report(start.PageId, idText, installed ? L"on" : L"", installed ? 100 : 0);
}
