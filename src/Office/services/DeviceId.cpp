/*
 * Runs the supplied function under std::call_once, so value_ is complete before any caller copies
 * it.
 */
#include "Office/services/DeviceId.h"

#include "foundation/SystemInfo.h"

std::string CDeviceId::Get()
{
    std::call_once(once_, [this] { value_ = compute_ ? compute_() : std::string(); });
    return value_;
}

std::string GetDeviceId()
{
    static CDeviceId deviceId(&GetMachineId);
    return deviceId.Get();
}
