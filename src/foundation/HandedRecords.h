#pragma once
// Records handed from one thread to another as a window message's lParam.
// Any process can send the same message with a number of its choosing, so the
// receiver takes only records that this process handed over and has not yet
// taken; anything else is ignored instead of being read and freed.
#include <windows.h>

#include <memory>
#include <mutex>
#include <set>

template <typename T>
class HandedRecords {
public:
    // Keeps the record as outstanding; the number to put in lParam.
    LPARAM Hand(std::unique_ptr<T> record)
    {
        std::lock_guard<std::mutex> guard(lock_);
        T* raw = record.release();
        outstanding_.insert(raw);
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

private:
    std::mutex lock_;
    std::set<T*> outstanding_;
};
