#pragma once
// The register window going out of reach in the middle of a component's
// work, as when the device leaves D0: the window becomes Unavailable just
// before the model handles the `count`-th bus access of one register from now
// on. That access still happens (the driver checked the window before making
// it); every guarded access after it is refused. At the read of a change made
// of two guarded accesses (a register wrapper's change) this refuses its
// write; the window's own read-modify-writes (SetMaskSafe, UnsetMaskSafe)
// look at the window once, before their read, and still write. At the last
// access of the step before, it refuses the next step.
#include <cstdint>

#include "DeviceModel/RegisterWindow.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"

namespace testing_support {

namespace window_goes {

// The window's action before each access: the one that counts takes the
// window away, any other hands the watch on to the next access.
struct Watch {
    device_model::RegisterWindow* registers;
    os_resources::MemoryMappedIoAccessor* window;
    uint32_t offset;
    int left;

    void operator()(uint32_t accessed)
    {
        if (accessed == offset && --left == 0) {
            window->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
            return;
        }
        registers->RunBeforeAccess(registers->AccessCount() + 1, *this);
    }
};

}  // namespace window_goes

// The watch, armed by At and taken off the window as it goes out of scope,
// also when a failed assertion ends the test early.
class WindowGoes {
public:
    WindowGoes() = default;
    ~WindowGoes()
    {
        if (m_registers != nullptr) {
            m_registers->RunBeforeAccess(0, {});
        }
    }
    WindowGoes(const WindowGoes&) = delete;
    WindowGoes& operator=(const WindowGoes&) = delete;

    void At(device_model::RegisterWindow& registers, os_resources::MemoryMappedIoAccessor& window, uint32_t offset,
            int count)
    {
        m_registers = &registers;
        registers.RunBeforeAccess(registers.AccessCount() + 1, window_goes::Watch{&registers, &window, offset, count});
    }

private:
    device_model::RegisterWindow* m_registers = nullptr;
};

}  // namespace testing_support
