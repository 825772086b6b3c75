#include "usercenter/UserCenterHost.h"

#include "usercenter/PageWindows.h"

#include "foundation/HandedRecords.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

namespace usercenter {
namespace {

constexpr UINT kShowPageMessage = WM_APP + 1;
constexpr UINT kNotifyMessage = WM_APP + 2;
constexpr DWORD kNotifyWaitMs = 10000;

struct PageRequest {
    std::wstring page;
    HWND anchor = nullptr;
    bool hasPosition = false;
    POINT position{};
};

// One notification handed to the host thread. Shared, so a caller that gave
// up waiting leaves nothing dangling.
struct NotifyRequest {
    int code = 0;
    bool hasRecord = false;
    UserData record{};
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int result = -1;
};

bool ParseWindow(const std::wstring& text, HWND& window)
{
    wchar_t* end = nullptr;
    long long value = wcstoll(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != L'\0') return false;
    // Window handles carry 32 significant bits; "%d" may have made them negative.
    HWND candidate = reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<int32_t>(value)));
    if (!IsWindow(candidate)) return false;
    window = candidate;
    return true;
}

bool ParsePoint(const std::wstring& text, POINT& point)
{
    long x = 0, y = 0;
    wchar_t extra = 0;
    if (swscanf(text.c_str(), L"%ld,%ld%lc", &x, &y, &extra) != 2) return false;
    point = {x, y};
    return true;
}

using NotifyHolder = std::shared_ptr<NotifyRequest>;

// Requests on their way to the library's thread. Any process can post the same
// messages with a number of its choosing: only what we handed over is taken.
// Never destroyed, like the host.
HandedRecords<PageRequest>& PageRequests()
{
    static auto* records = new HandedRecords<PageRequest>();
    return *records;
}

HandedRecords<NotifyHolder>& NotifyRequests()
{
    static auto* records = new HandedRecords<NotifyHolder>();
    return *records;
}

// Posts a notification request to the host window; false (and nothing kept) when it could not be posted.
bool PostNotify(HWND window, const std::shared_ptr<NotifyRequest>& request)
{
    LPARAM number = NotifyRequests().Hand(std::make_unique<NotifyHolder>(request));
    if (PostMessageW(window, kNotifyMessage, 0, number)) return true;
    NotifyRequests().Take(number);
    return false;
}

// Decided once, just before the library's thread starts; read on that thread only.
bool g_testPort = false;

bool TestPortEnabled()
{
    wchar_t value[8];
    return GetEnvironmentVariableW(L"QB_USERCENTER_TEST_PORT", value, 8) > 0;
}

// A notification asked for by a test in another process (see UserCenterApi.h).
LRESULT HandleTestRequest(Host& host, const COPYDATASTRUCT* data)
{
    if (!data || data->dwData != kUserCenterTestPortMagic || data->cbData != sizeof(UserCenterTestRequest) ||
        !data->lpData)
        return -3;
    UserCenterTestRequest request;
    memcpy(&request, data->lpData, sizeof(request));
    // The texts come from outside: make sure each one ends inside its field.
    for (char* text : {request.Record.UserId, request.Record.NickName, request.Record.AvatarUrl,
                       request.Record.AvatarPath, request.Record.VipExpireText})
        text[UserData::kTextSize - 1] = '\0';
    return host.TestNotify(request.Code, request.HasRecord ? &request.Record : nullptr);
}

} // namespace

Host& Host::Instance()
{
    // Never destroyed: the thread may still run while the process ends.
    static Host* host = new Host();
    return *host;
}

AccountStore Host::Store()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (dataFolder_.empty()) dataFolder_ = DefaultDataFolder();
    return AccountStore(dataFolder_);
}

bool Host::SetDataFolder(const wchar_t* folder)
{
    if (!folder || !*folder) return false;
    std::wstring text = folder;
    if (text.size() >= MAX_PATH - 16) return false;
    if (text.back() != L'\\') text += L'\\';
    std::lock_guard<std::mutex> guard(lock_);
    dataFolder_ = text;
    return true;
}

int Host::Init(UserCenterCallback callback)
{
    if (!callback) return 0;
    bool running;
    {
        std::lock_guard<std::mutex> guard(lock_);
        callback_ = std::move(callback);
        running = hostWindow_ != nullptr;
        // A thread still to come announces the remembered user itself, so
        // the program's start does not wait for the thread's window.
        if (!running) announce_ = true;
    }
    if (!running) return StartThread(false) ? 1 : 0;
    AnnounceRememberedUser(false);
    return 1;
}

// A signed-in user from the account file, announced as a fresh sign-in: from
// the host thread itself, or posted to it.
void Host::AnnounceRememberedUser(bool onHostThread)
{
    UserData user{};
    if (!Store().Load(user)) return;
    if (onHostThread) {
        Fire(kUserCenterSignedIn, &user);
        return;
    }
    auto request = std::make_shared<NotifyRequest>();
    request->code = kUserCenterSignedIn;
    request->hasRecord = true;
    request->record = user;
    PostNotify(hostWindow_, request);
}

int Host::Run(const wchar_t* command)
{
    if (!command || !*command) return 0;
    std::wstring page;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    if (!ParseUserCenterCommand(command, page, values)) return 0;
    if (page != kUserCenterLoginPage && page != kUserCenterUserInfoPage) return 0;
    auto request = std::make_unique<PageRequest>();
    request->page = page;
    for (const auto& [name, value] : values) {
        if (name == L"mainwindow") {
            ParseWindow(value, request->anchor);  // an unknown window only loses the placement hint
        } else if (name == L"screenpos") {
            if (!ParsePoint(value, request->position)) return 0;
            request->hasPosition = true;
        }
    }
    if (!EnsureThread()) return 0;
    LPARAM number = PageRequests().Hand(std::move(request));
    if (PostMessageW(hostWindow_, kShowPageMessage, 0, number)) return 1;
    PageRequests().Take(number);
    return 0;
}

int Host::TestNotify(int code, const UserData* record)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!callback_) return -1;
    }
    if (!EnsureThread()) return -2;
    auto request = std::make_shared<NotifyRequest>();
    request->code = code;
    if (record) {
        request->hasRecord = true;
        request->record = *record;
    }
    if (GetCurrentThreadId() == threadId_) {
        return Fire(code, request->hasRecord ? &request->record : nullptr) ? 1 : 0;
    }
    if (!PostNotify(hostWindow_, request)) return -2;
    std::unique_lock<std::mutex> wait(request->lock);
    if (!request->done.wait_for(wait, std::chrono::milliseconds(kNotifyWaitMs), [&] { return request->finished; }))
        return -2;
    return request->result;
}

bool Host::Fire(int code, UserData* record)
{
    UserCenterCallback callback;
    {
        std::lock_guard<std::mutex> guard(lock_);
        callback = callback_;
    }
    // Called outside the lock: the program may call back into us.
    return callback ? callback(code, record) : false;
}

bool Host::EnsureThread() { return StartThread(true); }

bool Host::StartThread(bool wait)
{
    HANDLE ready = nullptr, thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (hostWindow_) return true;
        if (!thread_) {
            // The thread holds a reference on this library so it is never
            // unloaded under its feet.
            HMODULE self = nullptr;
            if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Host::ThreadMain),
                                    &self))
                return false;
            // Decided by the caller's environment now, as the thread may start later.
            g_testPort = TestPortEnabled();
            qb::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            qb::UniqueHandle started(event ? CreateThread(nullptr, 0, &Host::ThreadMain, nullptr, 0, nullptr) : nullptr);
            if (!started) {
                FreeLibrary(self);
                return false;
            }
            ready_ = std::move(event);
            thread_ = std::move(started);
        }
        if (!wait) return true;
        ready = ready_.get();
        thread = thread_.get();
    }
    // Both handles live as long as the library: the thread runs until the process ends.
    HANDLE both[] = {ready, thread};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    std::lock_guard<std::mutex> guard(lock_);
    return hostWindow_ != nullptr;  // null when the thread ended without its window
}

DWORD WINAPI Host::ThreadMain(void*)
{
    Host& host = Instance();
    HINSTANCE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Host::ThreadMain), &module);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Host::HostProc;
    wc.hInstance = module;
    wc.lpszClassName = kUserCenterTestPortClass;
    RegisterClassW(&wc);
    // Only a program started for tests names the window, so only then can
    // another process find it.
    const wchar_t* title = g_testPort ? kUserCenterTestPortTitle : L"";
    HWND window = CreateWindowExW(0, wc.lpszClassName, title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    bool announce = false;
    {
        std::lock_guard<std::mutex> guard(host.lock_);
        host.hostWindow_ = window;
        host.threadId_ = GetCurrentThreadId();
        announce = host.announce_ && window;
        host.announce_ = false;
    }
    // Before anyone waiting is let go, so the remembered user comes first;
    // the window is known already, so a callback that calls us back finds it.
    if (announce) host.AnnounceRememberedUser(true);
    SetEvent(host.ready_.get());
    if (!window) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND page = CurrentPage();
        if (page && IsDialogMessageW(page, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

LRESULT CALLBACK Host::HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Host& host = Instance();
    if (message == kShowPageMessage) {
        std::unique_ptr<PageRequest> request = PageRequests().Take(lParam);
        if (!request) return 0;
        const POINT* position = request->hasPosition ? &request->position : nullptr;
        if (request->page == kUserCenterLoginPage) {
            ShowLoginPage(host, request->anchor, position);
        } else {
            UserData user{};
            // Without a signed-in user the details page has nothing to show: ask to sign in.
            if (host.Store().Load(user)) {
                ShowUserInfoPage(host, request->anchor, position);
            } else {
                ShowLoginPage(host, request->anchor, position);
            }
        }
        return 0;
    }
    if (message == kNotifyMessage) {
        std::unique_ptr<NotifyHolder> holder = NotifyRequests().Take(lParam);
        if (!holder) return 0;
        NotifyRequest& request = **holder;
        bool answer = host.Fire(request.code, request.hasRecord ? &request.record : nullptr);
        {
            std::lock_guard<std::mutex> guard(request.lock);
            request.result = answer ? 1 : 0;
            request.finished = true;
        }
        request.done.notify_all();
        return 0;
    }
    if (message == WM_COPYDATA && g_testPort)
        return HandleTestRequest(host, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace usercenter
