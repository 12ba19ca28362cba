#pragma once
// The device control register (CTRL, 0x0) as the model's units share it: it
// reads as last written, and a unit that acts on one of its bits registers
// for that bit and hears every write that has it set. A unit that finishes
// the action a bit started clears the bit with Clear (self-clearing bits).
//
// Called with the window's lock held, as every hook is.
#include <cstdint>
#include <functional>
#include <vector>

#include "DeviceModel/RegisterWindow.h"

namespace device_model {

class DeviceControl final : public RegisterHook {
public:
    // Takes over the register in the window.
    explicit DeviceControl(RegisterWindow& window);

    // `handler` runs after every write with one of `bits` set, with the value written.
    void OnBitsWritten(uint32_t bits, std::function<void(uint32_t value)> handler);
    // The unit is done with the bits: they read 0 again.
    void Clear(uint32_t bits);
    uint32_t Value();

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

private:
    struct Listener {
        uint32_t bits;
        std::function<void(uint32_t)> handler;
    };
    RegisterWindow& m_window;
    uint32_t m_value = 0;
    std::vector<Listener> m_listeners;
};

}  // namespace device_model
