#pragma once
// The link and buffer settings every hardware component shares: made once per
// device with the defaults below, filled from the registry by the adapter
// layer before the first D0 entry, then handed out read-only through shared
// references. Nobody changes it after that, so readers take no lock.
//
// The value-name functions give the names traces and dumps print; a value
// outside its table prints as "Unknown".
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

struct HardwareConfiguration {
    // 0 SpeedAuto, 1 Speed10mHalf, 2 Speed10mFull, 3 Speed100mHalf,
    // 4 Speed100mFull, 5 Speed1gFull, 6 Speed2_5gFull.
    UINT32 speedDuplex = 0;
    // 0 Off, 1 On, 2 AutoDetect.
    UINT32 waitAutoNeg = 2;
    // 0 Disabled, 1 TxOnly, 2 RxOnly, 3 Full.
    UINT32 flowControl = 3;
    // Frame size in bytes: 1514, 4088 or 9014.
    UINT32 jumboPacket = 1514;
    // 0 Disabled, 1 Dynamic, 2 Enabled.
    UINT32 latencyToleranceReporting = 1;
};

// The device's one record, holding the defaults; empty when it cannot be made.
kstd::SharedPointer<HardwareConfiguration> MakeHardwareConfiguration();

kstd::WString SpeedDuplexToString(UINT32 speedDuplex);
kstd::WString WaitAutoNegToString(UINT32 waitAutoNeg);
kstd::WString FlowControlToString(UINT32 flowControl);
kstd::WString JumboPacketToString(UINT32 jumboPacket);
kstd::WString LatencyToleranceReportingToString(UINT32 latencyToleranceReporting);

}  // namespace hardware_abstraction
