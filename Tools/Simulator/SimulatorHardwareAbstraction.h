#pragma once
// The simulator's hardware abstraction, until the product's exists: the
// generic root with a gigabit controller's capabilities and one component, the
// hardware link.
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "SimulatorHardwareLink.h"
#include "StandardLibrary/SharedPointer.h"

namespace simulator {

class SimulatorHardwareAbstraction final : public hardware_abstraction::HardwareAbstraction {
public:
    explicit SimulatorHardwareAbstraction(ObjectTreeNode* parent);
    ~SimulatorHardwareAbstraction() override;

    // Binds the configuration and makes the link on the register window.
    NTSTATUS Initialize(kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration,
                        kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> mmioAccessor);

    kstd::SharedPointer<hardware_abstraction::HardwareLink> GetHardwareLink() override;
    kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> GetHardwareRxFilter() override { return {}; }
    kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> GetHardwareReceiveScaling() override
    {
        return {};
    }
    kstd::SharedPointer<hardware_abstraction::HardwareMtu> GetHardwareMtu() override { return {}; }
    kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> GetHardwareLowPowerIdle() override { return {}; }
    NTSTATUS GetCurrentMacAddress(hardware_abstraction::MacAddress&) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS GetPermanentMacAddress(hardware_abstraction::MacAddress&) override { return STATUS_NOT_SUPPORTED; }
    kstd::SharedPointer<InterruptsFactory> GetInterruptsFactory() override { return {}; }

private:
    kstd::SharedPointer<SimulatorHardwareLink> m_link;
};

}  // namespace simulator
