/*
 * Queues named events from any thread and posts them one by one from a single background thread.
 * RecordEvent stamps and appends a record, then signals wakeEvent_; Run wakes, drains the queue
 * through SendQueued and SendOne, and backs off after a failure. lock_ guards the queue, the
 * counters, the common texts and the survey answer, and is not held during a request. The service
 * address, limits and survey rules are read without it, so they must be set before StartReporting.
 * StopReporting must finish before the events and the lock are destroyed.
 */
#include "Office/services/UsageReporter.h"

#include "Office/services/DeviceId.h"
#include "Office/services/SoftSurvey.h"
#include "foundation/DebugLog.h"
#include "foundation/SystemInfo.h"
#include "foundation/Text.h"
#include "foundation/http/HttpPageClient.h"

#include <cstdio>
#include <ctime>

namespace {

UsageReporter* g_reporter = nullptr;

constexpr DWORD kStopStepMs = 500;
constexpr int kStopSteps = 20;
constexpr DWORD kFirstRetryMs = 5000;
constexpr DWORD kLongestRetryMs = 60000;

class Lock {
public:
    explicit Lock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~Lock() { LeaveCriticalSection(&cs_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

std::wstring LocalTimeText()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The text takes 19 characters plus the terminator, as in "2001-02-03 04:05:06".
    wchar_t text[32];
    swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    return text;
}

// Tick arithmetic that survives the 49-day wrap.
bool TickPassed(DWORD deadline) { return static_cast<LONG>(GetTickCount() - deadline) >= 0; }

} // namespace

UsageReporter::UsageReporter() : surveyRules_(BuildSoftSurveyRules()), serviceUrl_(DefaultServiceUrl())
{
    InitializeCriticalSection(&lock_);
    // The stop event is manual-reset: once set it stays set, so a stop during the quiet period
    // ends that wait and the loop's first wait too. The wake event is auto-reset; several signals
    // may merge into one, which is enough because one wake-up drains the whole queue.
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

UsageReporter::~UsageReporter()
{
    StopReporting();
    {
        Lock lock(lock_);
        // Run empties the queue itself, so records are left here only if the thread never ran, was
        // terminated, or had already made its final pass when they were added.
        for (const Record& record : queue_)
            qb::DebugLog(L"usage: event \"%ls\" not sent, dropped at exit", qb::Utf8ToWide(record.name).c_str());
        dropped_ += queue_.size();
        queue_.clear();
        for (std::string& text : texts_) text.clear();
    }
    if (stopEvent_) CloseHandle(stopEvent_);
    if (wakeEvent_) CloseHandle(wakeEvent_);
    DeleteCriticalSection(&lock_);
}

UsageReporter* UsageReporter::GetInstance()
{
    if (!g_reporter) g_reporter = new UsageReporter;
    return g_reporter;
}

void UsageReporter::DeleteInstance()
{
    delete g_reporter;
    g_reporter = nullptr;
}

std::string UsageReporter::DefaultServiceUrl()
{
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(L"QB_STATS_URL", value, 1024);
    // Zero means unset or empty. For a value that does not fit, the call returns the size needed,
    // 1024 or more here, and the default address is used instead of a cut one.
    if (length > 0 && length < 1024) return qb::WideToUtf8(value);
    return "https://tj.quorbalin.com/office/count";
}

void UsageReporter::SetRequestLimits(int connectSeconds, int totalSeconds)
{
    // Zero or a negative number keeps the current limit.
    if (connectSeconds > 0) connectSeconds_ = connectSeconds;
    if (totalSeconds > 0) totalSeconds_ = totalSeconds;
}

bool UsageReporter::StartReporting()
{
    // StopReporting clears thread_ but not started_, so a stopped reporter is not started again
    // and this still returns true.
    if (started_ || thread_) return started_;
    if (!stopEvent_ || !wakeEvent_) return false;
    thread_ = CreateThread(nullptr, 0, &UsageReporter::ThreadMain, this, 0, &threadId_);
    if (!thread_) {
        qb::DebugLog(L"usage: reporting thread not started (%lu)", GetLastError());
        return false;
    }
    started_ = true;
    return true;
}

void UsageReporter::RecordEvent(const std::string& eventName)
{
    {
        Lock lock(lock_);
        // The time is taken now, so a report delayed by retries still carries the moment of the
        // event.
        queue_.push_back(Record{LocalTimeText(), eventName});
        ++number_;
    }
    // Signalled after the lock is released, so the woken thread does not run straight into it. A
    // signal set before the thread starts waiting is kept.
    if (wakeEvent_) SetEvent(wakeEvent_);
}

void UsageReporter::StopReporting()
{
    if (thread_ && started_) {
        SetEvent(stopEvent_);
        // The wait is on the thread handle, so a thread that ends early cuts the step short.
        for (int step = 0; !finished_ && (step < kStopSteps || hold_); ++step)
            WaitForSingleObject(thread_, kStopStepMs);
        if (!finished_) {
            // Last resort only: every request the thread makes is bounded well
            // below the limit, so this means the thread is stuck elsewhere.
            DWORD code = 0;
            GetExitCodeThread(thread_, &code);
            TerminateThread(thread_, code);
            terminated_ = true;
            qb::DebugLog(L"usage: reporting thread did not stop in time; terminated");
        }
    }
    if (thread_) {
        // A terminated thread may still be running down; give it a moment so
        // its handle is not closed under it.
        WaitForSingleObject(thread_, terminated_ ? 1000 : INFINITE);
        CloseHandle(thread_);
    }
    thread_ = nullptr;
}

size_t UsageReporter::QueuedCount() const
{
    Lock lock(lock_);
    return queue_.size();
}

size_t UsageReporter::SentCount() const
{
    Lock lock(lock_);
    return sent_;
}

size_t UsageReporter::DroppedCount() const
{
    Lock lock(lock_);
    return dropped_;
}

DWORD WINAPI UsageReporter::ThreadMain(void* self)
{
    static_cast<UsageReporter*>(self)->Run();
    return 0;
}

void UsageReporter::FillTexts()
{
    std::string os = qb::WideToUtf8(GetOsName());
    char date[16];
    snprintf(date, sizeof(date), "%d", GetTodayNumber());
    Lock lock(lock_);
    // The positions are a contract with SendOne, which sends texts_[3] as "device" and texts_[5]
    // as "date"; reordering here mislabels the reports.
    texts_[0] = "Quorbalin";
    texts_[1] = "1.0";
    texts_[2] = os;
    texts_[3] = GetDeviceId();
    texts_[4] = Is64BitWindows() ? "64" : "32";
    texts_[5] = date;
    texts_[6] = "office";
}

void UsageReporter::SetSurveyRules(std::map<std::wstring, std::wstring> rules) { surveyRules_ = std::move(rules); }

void UsageReporter::Run()
{
    // The first moments belong to the window and its first page: the texts,
    // the survey and the first connection wait until then, or until the stop
    // (a start that exits at once is still counted below).
    WaitForSingleObject(stopEvent_, startQuietMs_);
    FillTexts();
    // The survey reads the registry and the disk: here, never on the UI thread.
    std::string survey = RunSoftSurvey(surveyRules_);
    {
        Lock lock(lock_);
        // Stored before the loop starts, so no start event can go out without the survey answer.
        surveyResult_ = survey;
    }
    DWORD retryMs = 0;  // 0: nothing failed, wait for new events
    // The stop event comes first because the wait reports the lowest signalled index: when both
    // are set, stopping wins.
    HANDLE events[2] = {stopEvent_, wakeEvent_};
    for (;;) {
        // A timeout and a new event both lead to a sending attempt, so an event recorded during a
        // back-off does not wait for it to end.
        DWORD woken = WaitForMultipleObjects(2, events, FALSE, retryMs ? retryMs : INFINITE);
        if (woken == WAIT_OBJECT_0) break;
        if (SendQueued(0, false)) {
            retryMs = 0;
        } else {
            // Repeated failures wait 5, 10, 20, 40 and then 60 seconds, since doubling 40000
            // exceeds the cap; one full success resets this to 0.
            retryMs = retryMs ? (retryMs * 2 > kLongestRetryMs ? kLongestRetryMs : retryMs * 2) : kFirstRetryMs;
        }
    }
    // One last bounded attempt, so a start that exits at once is still counted.
    SendQueued(GetTickCount() + finalFlushBudgetMs_, true);
    {
        Lock lock(lock_);
        for (const Record& record : queue_)
            qb::DebugLog(L"usage: event \"%ls\" not sent, dropped at exit", qb::Utf8ToWide(record.name).c_str());
        dropped_ += queue_.size();
        queue_.clear();
    }
    // Set last, because StopReporting takes it as the sign that the thread needs no terminating.
    finished_ = true;
}

bool UsageReporter::SendQueued(DWORD deadlineTick, bool useDeadline)
{
    for (;;) {
        Record record;
        {
            Lock lock(lock_);
            if (queue_.empty()) return true;
            // Copied, not removed: the record stays queued until it is sent, and callers can
            // append during the request.
            record = queue_.front();
        }
        // Checked only between requests, so one begun just before the deadline can run past it by
        // up to its own time limit.
        if (useDeadline && TickPassed(deadlineTick)) return false;
        if (!SendOne(record)) {
            qb::DebugLog(L"usage: event \"%ls\" not sent yet", qb::Utf8ToWide(record.name).c_str());
            return false;
        }
        Lock lock(lock_);
        // The front is still the record just sent, as RecordEvent only appends and no other code
        // erases while the thread runs.
        queue_.erase(queue_.begin());
        ++sent_;
    }
}

bool UsageReporter::SendOne(const Record& record)
{
    CHttpPageClient client;
    client.NumericOption1 = connectSeconds_;
    client.NumericOption2 = totalSeconds_;
    {
        Lock lock(lock_);
        client.FormFields = {
            {"event", record.name},
            {"time", qb::WideToUtf8(record.recordedAt)},
            {"product", texts_[0]},
            {"version", texts_[1]},
            {"os", texts_[2]},
            {"device", texts_[3]},
            {"bits", texts_[4]},
            {"date", texts_[5]},
            {"app", texts_[6]},
        };
        if (record.name == kStartEventName) client.FormFields.push_back({"softexist", surveyResult_});
    }
    // The form fields are copies by now, so the request runs without the lock and a slow service
    // does not block RecordEvent.
    return client.Perform(serviceUrl_);
}
