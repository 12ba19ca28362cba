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
//
// The throttling register (ITR) holds, in bits 0-15, the least time between
// two interrupts in units of 256 ns; 0 throttles nothing, bits 16-31 are
// reserved (read 0, writes ignored). An interrupt is taken by the asserted
// read of ICR; for the interval after it the line stays low even with
// masked-in causes pending, and rises once the interval has passed.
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
    // The programmed interval, in 256-ns units.
    uint32_t ThrottlingInterval();
    bool IsLineAsserted() override;
    // A low line rises only through a change of the causes, the mask or the
    // throttling (each counted), the end of a throttling interval, or a
    // pending event of the window (any of which may raise a cause).
    bool PollLine(uint64_t& lowUntil) override;
    uint64_t Changes() override;

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

private:
    bool AssertedLocked() const;
    bool ThrottledLocked() const;

    RegisterWindow& m_window;
    uint32_t m_causes = 0;
    uint32_t m_mask = 0;
    uint32_t m_autoMask = 0;
    uint32_t m_throttlingInterval = 0;
    // When the last interrupt was taken, in ns of the virtual clock; none yet at first.
    bool m_interruptTaken = false;
    uint64_t m_lastInterruptNs = 0;
};

}  // namespace device_model
