#pragma once
// Counts how QbOffice is used: named events are queued on the calling thread
// and sent to the statistics service by one background thread.
//
// The service address is "https://tj.quorbalin.com/office/count" unless the
// environment variable QB_STATS_URL names another (tests point it at a local
// server). Every request is bounded (a few seconds to connect and to finish),
// so the thread always leaves its loop well within the stop procedure's
// 10-second limit, even when the service takes connections and never answers.
// Events that cannot be sent are kept and retried while the program runs; at
// stop the thread makes one last bounded attempt and logs each event it drops.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

// The event every start records; it carries the installed-software survey.
inline constexpr char kStartEventName[] = "OFSNUM";

class UsageReporter {
public:
    UsageReporter();
    // Stops the reporting, then frees what is left.
    virtual ~UsageReporter();
    UsageReporter(const UsageReporter&) = delete;
    UsageReporter& operator=(const UsageReporter&) = delete;

    // The process-wide reporter, created on first use; DeleteInstance stops it.
    static UsageReporter* GetInstance();
    static void DeleteInstance();

    // Starts the reporting thread; a second call does nothing. False when the
    // thread cannot be started (events then stay queued until the end).
    bool StartReporting();
    void RecordEvent(const std::string& eventName);
    // Signals the thread and waits for it in 500 ms steps, at most 20 steps
    // unless `hold` is set; a thread still running then is terminated.
    void StopReporting();

    // Service address and request limits (seconds); set before StartReporting.
    void SetServiceUrl(const std::string& url) { serviceUrl_ = url; }
    const std::string& ServiceUrl() const { return serviceUrl_; }
    void SetRequestLimits(int connectSeconds, int totalSeconds);
    // Time the last attempt at stop may take, in milliseconds.
    void SetFinalFlushBudget(DWORD ms) { finalFlushBudgetMs_ = ms; }
    // Time after the start before the thread does anything (the survey, the
    // first report), in milliseconds; set before StartReporting.
    void SetStartQuiet(DWORD ms) { startQuietMs_ = ms; }
    // The installed-software survey's rules (the program's table unless set);
    // set before StartReporting. The survey runs on the reporting thread before
    // anything is sent, and its answer goes with the start event as "softexist".
    void SetSurveyRules(std::map<std::wstring, std::wstring> rules);

    // For tests and diagnostics.
    bool IsStarted() const { return started_; }
    bool IsFinished() const { return finished_; }
    bool WasTerminated() const { return terminated_; }
    size_t QueuedCount() const;
    size_t SentCount() const;
    size_t DroppedCount() const;

    // The default service address, or QB_STATS_URL when it is set.
    static std::string DefaultServiceUrl();

private:
    struct Record {
        std::wstring recordedAt;  // local time of the call, "YYYY-MM-DD hh:mm:ss"
        std::string name;         // event name as given
    };

    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    // Sends what is queued, oldest first; stops at the first failure (the
    // rest stays queued, in order). With a deadline, no request starts after it.
    bool SendQueued(DWORD deadlineTick, bool useDeadline);
    bool SendOne(const Record& record);
    void FillTexts();

    bool unusedFlag_ = false;
    volatile bool started_ = false;
    volatile bool finished_ = false;
    volatile bool hold_ = false;
    int number_ = 0;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    mutable CRITICAL_SECTION lock_;
    // Values every report carries: product, program version, operating
    // system, device identifier, system bitness, date number, install channel.
    std::string texts_[7];
    std::vector<Record> queue_;
    std::map<std::wstring, std::wstring> surveyRules_;
    std::string surveyResult_;  // "true" or "false" once the survey ran

    HANDLE stopEvent_ = nullptr;
    HANDLE wakeEvent_ = nullptr;
    std::string serviceUrl_;
    int connectSeconds_ = 3;
    int totalSeconds_ = 4;
    DWORD finalFlushBudgetMs_ = 5000;
    DWORD startQuietMs_ = 2000;
    bool terminated_ = false;
    size_t sent_ = 0;
    size_t dropped_ = 0;
};
