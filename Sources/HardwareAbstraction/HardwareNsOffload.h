#pragma once
// The IPv6 neighbour-solicitation offload as the adapter side drives it: the
// station's target addresses handed to the hardware, which answers
// solicitations for them while the host sleeps.
#include "HardwareAbstraction/HardwareNsOffloadParameters.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace hardware_abstraction {

class HardwareNsOffload {
public:
    virtual ~HardwareNsOffload() = default;

    _Must_inspect_result_ virtual NTSTATUS DisableNsOffload() = 0;
    // The records' addresses fill the hardware's slots in list order.
    _Must_inspect_result_ virtual NTSTATUS EnableNsOffload(
        const kstd::Vector<kstd::SharedPointer<HardwareNsOffloadParameters>>& list) = 0;
    // 2 for NS.
    virtual ULONG GetOffloadKind() = 0;

protected:
    HardwareNsOffload() = default;
    HardwareNsOffload(const HardwareNsOffload&) = delete;
    HardwareNsOffload& operator=(const HardwareNsOffload&) = delete;
};

}  // namespace hardware_abstraction
