/*
 * Holds CTRL's value in this hook and passes each write to the listeners whose bits it carries.
 * The public methods lock the window; Read and Write run under the window's held lock.
 */
#include "DeviceModel/DeviceControl.h"

#include <mutex>

#include "DeviceModel/Registers.h"

namespace device_model {

DeviceControl::DeviceControl(RegisterWindow& window) : m_window(window)
{
    m_window.Attach(registers::kDeviceControl, *this);
}

void DeviceControl::OnBitsWritten(uint32_t bits, std::function<void(uint32_t value)> handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_listeners.push_back(Listener{bits, std::move(handler)});
}

void DeviceControl::Clear(uint32_t bits)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_value &= ~bits;
}

uint32_t DeviceControl::Value()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_value;
}

uint32_t DeviceControl::Read(uint32_t) { return m_value; }

void DeviceControl::Write(uint32_t, uint32_t value)
{
    // Stored first, so a handler calling Value or Clear sees this write. Handlers run in
    // registration order.
    m_value = value;
    for (const Listener& listener : m_listeners) {
        if ((value & listener.bits) != 0) {
            listener.handler(value);
        }
    }
}

}  // namespace device_model
