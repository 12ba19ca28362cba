#pragma once
// The simulator's hardware link, until the product's exists: the link as the
// controller's device status register shows it (bit 1 link up, bit 0 full
// duplex, bit 7 1 Gb/s, bit 6 100 Mb/s, else 10 Mb/s), read through the
// register window's guarded read. An unreadable register reads as 0.
#include "HardwareAbstraction/HardwareLink.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "StandardLibrary/SharedPointer.h"

namespace simulator {

class SimulatorHardwareLink final : public hardware_abstraction::HardwareLink {
public:
    explicit SimulatorHardwareLink(ObjectTreeNode* parent);
    ~SimulatorHardwareLink() override;

    void SetRegisterWindow(kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> mmioAccessor);

    UINT32 GetLinkStatus() override;
    UINT64 GetLinkSpeed() override;
    UINT32 GetLinkDuplex() override;
    void GetConnectionInfo(hardware_abstraction::ConnectionInfo& info) override;

private:
    ULONG ReadDeviceStatus();

    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> m_mmioAccessor;
};

}  // namespace simulator
