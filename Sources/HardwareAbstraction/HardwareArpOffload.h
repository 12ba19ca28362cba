#pragma once
// The IPv4 ARP offload as the adapter side drives it: the station's address
// handed to the hardware, which answers ARP requests for it while the host
// sleeps.
#include "HardwareAbstraction/HardwareArpOffloadParameters.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace hardware_abstraction {

class HardwareArpOffload {
public:
    virtual ~HardwareArpOffload() = default;

    _Must_inspect_result_ virtual NTSTATUS DisableArpOffload() = 0;
    _Must_inspect_result_ virtual NTSTATUS EnableArpOffload(
        kstd::SharedPointer<HardwareArpOffloadParameters> hardwareArpOffloadParameters) = 0;
    // 1 for ARP.
    virtual ULONG GetOffloadKind() = 0;

protected:
    HardwareArpOffload() = default;
    HardwareArpOffload(const HardwareArpOffload&) = delete;
    HardwareArpOffload& operator=(const HardwareArpOffload&) = delete;
};

}  // namespace hardware_abstraction
