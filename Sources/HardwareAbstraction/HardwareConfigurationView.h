#pragma once
// The "Hardware Configuration" info node: the shared configuration as text,
// kept alive by the view. The latency tolerance setting is not shown.
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "ObjectTree/InfoNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class UidGenerator;

namespace hardware_abstraction {

class HardwareConfigurationView final : public InfoNode {
public:
    HardwareConfigurationView(kstd::SharedPointer<UidGenerator> uidSource,
                              kstd::SharedPointer<HardwareConfiguration> configuration);
    ~HardwareConfigurationView() override;

protected:
    void DumpContents(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0x90> m_classSignature;
    kstd::SharedPointer<HardwareConfiguration> m_configuration;
};

}  // namespace hardware_abstraction
