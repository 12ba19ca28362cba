#pragma once
// The controller's interrupt registers as the interrupt dispatcher and its
// interrupt sources use them: enabling and disabling causes in the interrupt
// mask, and the interrupt path's cause read, mask, unmask and clear.
// Implemented by brenn_hardware::BrennHardwareInterruptControl.
//
// A cause mask has the bit layout of the cause register; bits outside the
// implementation's valid causes are dropped (ClearCauses excepted). ReadCauses,
// MaskCauses and ClearCauses run in the interrupt service routine and
// UnmaskCauses in the DPC: they take no lock, check no state and allocate
// nothing, and need the register window mapped (the interrupt is connected).
#include "Platform/Ntddk.h"

class HardwareInterruptControl {
public:
    virtual ~HardwareInterruptControl() = default;

    // Adds the causes to the enabled set and writes them to the mask-set
    // register; STATUS_DEVICE_REMOVED or STATUS_DEVICE_NOT_READY, with the set
    // still changed, when the window is not usable.
    _Must_inspect_result_ virtual NTSTATUS EnableCauses(ULONG causes) = 0;
    // The same with the mask-clear register.
    _Must_inspect_result_ virtual NTSTATUS DisableCauses(ULONG causes) = 0;
    virtual void UnmaskCauses(ULONG causes) = 0;
    virtual void MaskCauses(ULONG causes) = 0;
    // The cause word; 0 when the device has gone (all ones).
    virtual ULONG ReadCauses() = 0;
    // Writes the causes to the cause register, which clears the bits written as ones.
    _Must_inspect_result_ virtual NTSTATUS ClearCauses(ULONG causes) = 0;

protected:
    HardwareInterruptControl() = default;
    HardwareInterruptControl(const HardwareInterruptControl&) = delete;
    HardwareInterruptControl& operator=(const HardwareInterruptControl&) = delete;
};
