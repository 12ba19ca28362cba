#pragma once
// How a component that finds the hardware in a state it cannot recover from
// asks the framework to tear the device down and start it again.
namespace os_services {

class DeviceRestarterInterface {
public:
    virtual ~DeviceRestarterInterface() = default;

    // One restart attempt per call; the framework decides whether the device
    // comes back. At or below DISPATCH_LEVEL.
    virtual void RestartDevice() = 0;

protected:
    DeviceRestarterInterface() = default;
    DeviceRestarterInterface(const DeviceRestarterInterface&) = delete;
    DeviceRestarterInterface& operator=(const DeviceRestarterInterface&) = delete;
};

}  // namespace os_services
