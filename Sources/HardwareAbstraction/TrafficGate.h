#pragma once
// The gate interface through which hardware queues switch their direction's
// traffic: each queue enables traffic under its own name when it starts and
// withdraws the name when it stops. The direction is on while at least one name
// is held. Implemented by hardware_abstraction::HardwareTrafficGate.
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

class TrafficGate {
public:
    virtual ~TrafficGate() = default;

    _Must_inspect_result_ virtual NTSTATUS Enable(const kstd::WString& requesterName) = 0;
    // STATUS_INVALID_PARAMETER when the name holds no request.
    _Must_inspect_result_ virtual NTSTATUS Disable(const kstd::WString& requesterName) = 0;

protected:
    TrafficGate() = default;
    TrafficGate(const TrafficGate&) = delete;
    TrafficGate& operator=(const TrafficGate&) = delete;
};
