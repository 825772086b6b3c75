#pragma once
// Records handed from one thread to another as a window message's lParam.
// Any process can send the same message with a number of its choosing, so the
// receiver takes only records that this process handed over and has not yet
// taken; anything else is ignored instead of being read and freed.
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class HandedRecords {
public:
    // Keeps the record as outstanding; the number to put in lParam.
    LPARAM Hand(std::unique_ptr<T> record)
    {
        std::lock_guard<std::mutex> guard(lock_);
        T* raw = record.release();
        outstanding_.emplace(raw, next_++);
        return reinterpret_cast<LPARAM>(raw);
    }

    // The record behind the number, once; null for a number this process did
    // not hand over (or that was taken already).
    std::unique_ptr<T> Take(LPARAM number)
    {
        T* raw = reinterpret_cast<T*>(number);
        std::lock_guard<std::mutex> guard(lock_);
        if (!raw || outstanding_.erase(raw) == 0) return nullptr;
        return std::unique_ptr<T>(raw);
    }

    // Every record not yet taken, in the order they were handed over: for a
    // receiver that goes before their messages arrive.
    std::vector<std::unique_ptr<T>> TakeAll()
    {
        std::vector<std::pair<unsigned long long, T*>> order;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (const auto& entry : outstanding_) order.emplace_back(entry.second, entry.first);
            outstanding_.clear();
        }
        std::sort(order.begin(), order.end());
        std::vector<std::unique_ptr<T>> records;
        for (const auto& entry : order) records.emplace_back(entry.second);
        return records;
    }

private:
    std::mutex lock_;
    std::map<T*, unsigned long long> outstanding_;  // record → when it was handed over
    unsigned long long next_ = 0;
};
