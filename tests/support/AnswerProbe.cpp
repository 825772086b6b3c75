/*
 * Times a window's answers on a background thread that starts with the object and runs until
 * Stop() or until the window is gone. Run() adds one time per question under the mutex; WorstMs()
 * and PercentileMs() take the same mutex, so they can be called while it runs. A time-out goes in
 * as 10000 ms and is also counted apart.
 */
#include "support/AnswerProbe.h"

#include <algorithm>

namespace qbtest {
namespace {

constexpr UINT kGiveUpMs = 10000;

double Now()
{
    LARGE_INTEGER frequency, t;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

AnswerProbe::AnswerProbe(HWND window, DWORD pauseMs) : window_(window), pauseMs_(pauseMs)
{
    thread_ = std::thread([this] { Run(); });
}

AnswerProbe::~AnswerProbe() { Stop(); }

void AnswerProbe::Stop()
{
    // The flag is looked at only between questions, so the join can last as long as a pending one.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void AnswerProbe::Run()
{
    while (!stop_) {
        DWORD_PTR result = 0;
        double start = Now();
        bool answered = SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kGiveUpMs, &result) != 0;
        double took = answered ? Now() - start : kGiveUpMs;
        if (!answered) {
            // A window that is gone answers nothing either: only a live one counts.
            if (!IsWindow(window_)) return;
            ++unanswered_;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            times_.push_back(took);
        }
        Sleep(pauseMs_);
    }
}

size_t AnswerProbe::Answered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.size() - unanswered_;
}

double AnswerProbe::WorstMs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.empty() ? 0 : *std::max_element(times_.begin(), times_.end());
}

double AnswerProbe::PercentileMs(double share) const
{
    std::vector<double> sorted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sorted = times_;
    }
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    // Rounds to the nearest rank: four times and a share of 0.5 give 0.5 * 3 + 0.5 = 2, the third
    // smallest.
    size_t at = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

} // namespace qbtest
