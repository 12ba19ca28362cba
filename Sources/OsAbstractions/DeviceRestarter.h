#pragma once
// Tree node "Device Restarter" of the OS services (not dumpable): reports the
// device as failed with a restart attempt. Bound once to the device; before
// that a restart request does nothing.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/DeviceRestarterInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_services {

class DeviceRestarter final : public ObjectTreeNode, public DeviceRestarterInterface {
public:
    explicit DeviceRestarter(ObjectTreeNode* parent);
    ~DeviceRestarter() override;

    // STATUS_INVALID_PARAMETER for a null device.
    _Must_inspect_result_ NTSTATUS Bind(WDFDEVICE device);

    void RestartDevice() override;

private:
    kstd::ClassSignature<0xAD> m_classSignature;
    WDFDEVICE m_device = nullptr;
};

}  // namespace os_services
