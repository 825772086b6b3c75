#pragma once
// How quickly a window answers, seen from outside its thread: a thread of the
// probe's own sends WM_NULL to the window again and again (as the system's
// hung-window check does) and keeps every answer time.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qbtest {

class AnswerProbe {
public:
    // Starts at once; `pauseMs` passes between one answer and the next question.
    explicit AnswerProbe(HWND window, DWORD pauseMs = 5);
    ~AnswerProbe();
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    void Stop();
    // Questions answered so far, and those not answered within 10 s (each counted as 10 s).
    size_t Answered() const;
    size_t Unanswered() const { return unanswered_; }
    double WorstMs() const;
    // The answer time below which `share` (0 to 1) of the answers came.
    double PercentileMs(double share) const;

private:
    void Run();

    HWND window_;
    DWORD pauseMs_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> unanswered_{0};
    mutable std::mutex mutex_;
    std::vector<double> times_;
    std::thread thread_;
};

} // namespace qbtest
