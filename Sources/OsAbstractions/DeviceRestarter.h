#pragma once
// Tree node "Device Restarter" of the OS services (not dumpable): reports the
// device as failed with a restart attempt. Bound once to the device; before
// that a restart request does nothing.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/DeviceRestarterInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"

namespace os_services {

class DeviceRestarter final : public ObjectTreeNode, public DeviceRestarterInterface {
public:
    explicit DeviceRestarter(ObjectTreeNode* parent);
    ~DeviceRestarter() override;

    // STATUS_INVALID_PARAMETER for a null device.
    _Must_inspect_result_ NTSTATUS Bind(WDFDEVICE device);

    void RestartDevice() override;

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0xAD;
    WDFDEVICE m_device = nullptr;
};

}  // namespace os_services
