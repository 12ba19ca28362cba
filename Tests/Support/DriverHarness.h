#pragma once
// The whole driver against the device model: the real entry routine loaded
// into the platform, and one device walked through the framework's steps
// (device add, prepare hardware with the model's register window and
// interrupt, D0 entry), the link brought up by the model's link partner, and
// back down (D0 exit, release hardware, removal, unload). Each step returns
// the driver's status; a failed start ends in the device's removal, as the
// framework ends it. The destructor takes down whatever is still up, so a
// test or the simulator can stop at any step.
//
// Free of the test framework, so that the simulator uses it too. The caller
// owns the pool check: once TakeDown has run, nothing of the driver is left.
#include <cstdint>
#include <memory>
#include <vector>

#include "DeviceModel/Controller.h"
#include "DeviceModel/Registers.h"
#include "Driver/ProductVaskDriver.h"
#include "Framework/DeviceContext.h"
#include "NetAdapter/NetAdapter.h"
#include "NetAdapter/NetAdapterContext.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Wdf.h"
#include "ProductVask/ProductVaskHardwareAbstraction.h"

namespace testing_support {

class DriverHarness {
public:
    // Auto-negotiation with the partner takes this long in the model.
    static constexpr uint64_t sc_autoNegotiationMilliseconds = 1500;

    DriverHarness() : m_controller(std::make_unique<device_model::Controller>()) {}
    // A controller of its own bus address and interrupt line, for a device
    // beside others of the same loaded driver (which StartDevice adds).
    explicit DriverHarness(const device_model::ControllerOptions& options)
        : m_controller(std::make_unique<device_model::Controller>(options))
    {
    }
    ~DriverHarness() { TakeDown(); }
    DriverHarness(const DriverHarness&) = delete;
    DriverHarness& operator=(const DriverHarness&) = delete;

    device_model::Controller& Controller() { return *m_controller; }

    // ---- Up ----------------------------------------------------------------------
    NTSTATUS Load()
    {
        const NTSTATUS status = platform::driver::Load(DriverEntry);
        m_loaded = NT_SUCCESS(status);
        return status;
    }
    NTSTATUS AddDevice() { return platform::device::Add(&m_device); }
    NTSTATUS PrepareHardware() { return Step(platform::device::PrepareHardware(m_device, Resources())); }
    NTSTATUS EnterD0(WDF_POWER_DEVICE_STATE previousState = WdfPowerDeviceD3Final)
    {
        return Step(platform::device::EnterD0(m_device, previousState));
    }
    // Device add, prepare hardware and D0 entry of the loaded driver; the first failure ends it.
    NTSTATUS StartDevice()
    {
        NTSTATUS status = AddDevice();
        if (NT_SUCCESS(status)) {
            status = PrepareHardware();
        }
        if (NT_SUCCESS(status)) {
            status = EnterD0();
        }
        return status;
    }
    // Load (unless loaded), then StartDevice.
    NTSTATUS BringUp()
    {
        const NTSTATUS status = m_loaded ? STATUS_SUCCESS : Load();
        return NT_SUCCESS(status) ? StartDevice() : status;
    }
    // The partner plugs in and auto-negotiation runs to its end: the link
    // cause reaches the driver, which reports the link.
    void LinkUp(const device_model::LinkAbilities& partner = device_model::LinkAbilities())
    {
        m_controller->Phy().SetAutoNegotiationTime(sc_autoNegotiationMilliseconds * 10000);
        m_controller->Phy().ConnectPartner(partner);
        RunFor(sc_autoNegotiationMilliseconds + 100);
    }
    void RunFor(uint64_t milliseconds) { platform::executive::RunForMilliseconds(milliseconds); }

    // ---- Down --------------------------------------------------------------------
    NTSTATUS ExitD0(WDF_POWER_DEVICE_STATE targetState = WdfPowerDeviceD3Final)
    {
        return platform::device::ExitD0(m_device, targetState);
    }
    NTSTATUS ReleaseHardware() { return platform::device::ReleaseHardware(m_device); }
    // Removal from wherever the device is (leaving D0 and releasing first).
    void Remove()
    {
        if (m_device != nullptr && platform::wdf::IsLive(m_device)) {
            platform::device::Remove(m_device);
        }
        m_device = nullptr;
    }
    void Unload()
    {
        if (m_loaded) {
            platform::driver::Unload();
            m_loaded = false;
        }
    }
    void TakeDown()
    {
        Remove();
        Unload();
    }

    // ---- What the driver made (null or empty when not there) -------------------------
    WDFDEVICE Device() const { return m_device; }
    bool IsDeviceLive() const { return m_device != nullptr && platform::wdf::IsLive(m_device); }
    framework::DeviceContext* Context() const
    {
        return IsDeviceLive() ? framework::DeviceContext::FromDevice(m_device) : nullptr;
    }
    NETADAPTER Adapter() const
    {
        if (!IsDeviceLive()) {
            return nullptr;
        }
        const std::vector<NETADAPTER> adapters = platform::netadapter::Adapters(m_device);
        return adapters.empty() ? nullptr : adapters.front();
    }
    // The two layers the device assembled: the adapter object and the product hardware.
    net_adapter::NetAdapter* AdapterObject() const
    {
        NETADAPTER adapter = Adapter();
        return adapter != nullptr ? GetNetAdapterContextRecord(adapter)->netAdapter : nullptr;
    }
    product_vask::ProductVaskHardwareAbstraction* Hardware() const
    {
        framework::DeviceContext* context = Context();
        return context != nullptr
                   ? static_cast<product_vask::ProductVaskHardwareAbstraction*>(context->GetHardwareAbstraction().Get())
                   : nullptr;
    }
    NETPACKETQUEUE TxQueue(ULONG queueId = 0) const
    {
        NETADAPTER adapter = Adapter();
        return adapter != nullptr ? platform::netadapter::TxQueue(adapter, queueId) : nullptr;
    }
    NETPACKETQUEUE RxQueue(ULONG queueId) const
    {
        NETADAPTER adapter = Adapter();
        return adapter != nullptr ? platform::netadapter::RxQueue(adapter, queueId) : nullptr;
    }
    std::vector<NET_ADAPTER_LINK_STATE> LinkStates() const
    {
        NETADAPTER adapter = Adapter();
        return adapter != nullptr ? platform::netadapter::LinkStates(adapter) : std::vector<NET_ADAPTER_LINK_STATE>{};
    }

    platform::device::HardwareResources Resources() const
    {
        return platform::device::RegisterWindowAndInterrupt(
            m_controller->BusAddress(), device_model::RegisterWindow::kLength, m_controller->InterruptLine());
    }

private:
    // A failed start has removed the device already.
    NTSTATUS Step(NTSTATUS status)
    {
        if (!NT_SUCCESS(status) && m_device != nullptr && !platform::wdf::IsLive(m_device)) {
            m_device = nullptr;
        }
        return status;
    }

    std::unique_ptr<device_model::Controller> m_controller;
    WDFDEVICE m_device = nullptr;
    bool m_loaded = false;
};

}  // namespace testing_support
