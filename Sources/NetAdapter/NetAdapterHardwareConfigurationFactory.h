#pragma once
// Turns the registry values of the five shared link and buffer settings, as
// the configuration store holds them, into values of the hardware
// configuration record: each reader keeps the values the hardware layer
// understands and replaces any other by a fixed fallback, with an error trace,
// then traces the result by name. A keyword missing from the store reads as 0.
//
// A named object of its parent's tree (not a tree node), holding nothing of
// its own; it reads the store it inherits. Used on the adapter's start-up path
// at PASSIVE_LEVEL, once the registry keywords are in the store.
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "ObjectTree/NamedObject.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace net_adapter {

class NetAdapterHardwareConfigurationFactory final : public NamedObject {
public:
    // "Net adapter hardware configurator". Cannot fail.
    explicit NetAdapterHardwareConfigurationFactory(const NamedObject* parent);
    ~NetAdapterHardwareConfigurationFactory() override;

    // "*SpeedDuplex": 0 to 4 kept, 6 gives 5 (1 Gb/s full), 2500 gives 6 (2.5 Gb/s full), else 0.
    UINT32 GetSpeedDuplexFromRegistry();
    // "WaitAutoNegComplete": 0 to 2, else 2.
    UINT32 GetAutoNegFromRegistry();
    // "*FlowControl": 0 to 3, else 3.
    UINT32 GetFlowControlFromRegistry();
    // "*JumboPacket": 1514, 4088 or 9014, else 1514.
    UINT32 GetJumboPacketFromRegistry();
    // "LatencyToleranceReporting": 0 to 2, else 2.
    UINT32 GetLatencyToleranceReportingFromRegistry();

    // The device's one record: made with the defaults, then its five fields
    // set from the readers above. Empty when it cannot be made.
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> CreateHardwareConfiguration();

private:
    UINT32 ReadKeyword(const kstd::WString& keyword) const;
    // The traces of every reader: the refused value (when `accepted` is false)
    // and the result by name.
    UINT32 Finish(const kstd::WString& keyword, UINT32 value, bool accepted, UINT32 result,
                  kstd::WString (*name)(UINT32)) const;

    kstd::ClassSignature<0xC2> m_classSignature;
};

}  // namespace net_adapter
