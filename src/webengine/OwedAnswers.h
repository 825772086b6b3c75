#pragma once
// The answers a page owes the program: one entry per question or script sent
// to its session, oldest first. A page answers them in the order they were
// sent, so the oldest entry tells how long the page has been silent; a page
// that spins in a loop answers nothing, and the program stops waiting for it.
#include <deque>

namespace qbwke {

class OwedAnswers {
public:
    void Asked(unsigned long long now) { sentAt_.push_back(now); }
    void Answered()
    {
        if (!sentAt_.empty()) sentAt_.pop_front();
    }
    void Clear() { sentAt_.clear(); }
    size_t Count() const { return sentAt_.size(); }
    // An answer has been owed for longer than `graceMs`.
    bool Overdue(unsigned long long now, unsigned graceMs) const
    {
        return !sentAt_.empty() && now - sentAt_.front() > graceMs;
    }

private:
    std::deque<unsigned long long> sentAt_;
};

} // namespace qbwke
