#pragma once
// The controller's interrupt registers and its interrupt line.
//
// Causes latch in the cause register (ICR) when the device signals an event
// (RaiseCauses, or a write of ones to the cause-set register ICS) and stay
// until cleared. The mask is changed only through its write-one pair: a one
// written to IMS enables that cause, a one written to IMC disables it; IMS reads
// the mask, IMC and ICS read 0. The line is asserted while a masked-in cause is
// pending and the device is present.
//
// A read of ICR returns the causes with bit 31 set when the line is asserted.
// Such a read clears the causes and takes the auto-mask bits (IAM) out of the
// mask. A read while the line is not asserted (a shared line, or causes that
// are all masked) clears nothing: the driver acknowledges those causes by
// writing ones to ICR.
#include <cstdint>

#include "DeviceModel/RegisterWindow.h"
#include "Platform/Testing/InterruptLines.h"

namespace device_model {

class InterruptUnit final : public RegisterHook, public platform::interrupts::LineSource {
public:
    // Takes over the interrupt registers of the window.
    explicit InterruptUnit(RegisterWindow& window);

    // The device signals events.
    void RaiseCauses(uint32_t causes);

    uint32_t Causes();
    uint32_t Mask();
    uint32_t AutoMask();
    bool IsLineAsserted() override;

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

private:
    bool AssertedLocked() const;

    RegisterWindow& m_window;
    uint32_t m_causes = 0;
    uint32_t m_mask = 0;
    uint32_t m_autoMask = 0;
};

}  // namespace device_model
