#pragma once
// Ultra-low power as the power-up and power-down steps use it: entering ULP
// on the way into a low-power state and leaving it on the way back.
#include "Platform/Ntddk.h"

namespace product_vask {

class HardwareUlp {
public:
    virtual ~HardwareUlp() = default;
    _Must_inspect_result_ virtual NTSTATUS EnableUlp() = 0;
    _Must_inspect_result_ virtual NTSTATUS DisableUlp() = 0;

protected:
    HardwareUlp() = default;
    HardwareUlp(const HardwareUlp&) = delete;
    HardwareUlp& operator=(const HardwareUlp&) = delete;
};

}  // namespace product_vask
