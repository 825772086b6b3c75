#pragma once
// The device identifier pages and the client information report: computed
// once per process (from the machine identifier) and the same text ever after.
#include <functional>
#include <mutex>
#include <string>

class CDeviceId {
public:
    explicit CDeviceId(std::function<std::string()> compute) : compute_(std::move(compute)) {}
    // The first call computes it (concurrent first calls compute it once); a copy is returned.
    std::string Get();

private:
    std::function<std::string()> compute_;
    std::once_flag once_;
    std::string value_;
};

// The process-wide device identifier (GetMachineId on first use).
std::string GetDeviceId();
