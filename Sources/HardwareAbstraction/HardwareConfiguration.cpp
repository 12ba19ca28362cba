/*
 * Makes the device's configuration record and turns each of its numbered settings into the name
 * traces and dumps print. Each naming function is a fixed table of the values the header lists,
 * and any other value is named Unknown.
 */
#include "HardwareAbstraction/HardwareConfiguration.h"

#include "StandardLibrary/PoolTag.h"

namespace hardware_abstraction {

namespace {

constexpr ULONG sc_hardwareConfigurationBlockTag = kstd::MakePoolTag("00b4");

}  // namespace

kstd::SharedPointer<HardwareConfiguration> MakeHardwareConfiguration()
{
    // Returns an empty reference when the allocation fails. The record's defaults come from its
    // member initializers.
    return kstd::MakeShared<HardwareConfiguration>(sc_hardwareConfigurationBlockTag);
}

kstd::WString SpeedDuplexToString(UINT32 speedDuplex)
{
    switch (speedDuplex) {
    // Values 0 to 6 map in order; for example, 5 gives Speed1gFull and 7 falls to Unknown.
    case 0:
        return kstd::WString(u"SpeedAuto");
    case 1:
        return kstd::WString(u"Speed10mHalf");
    case 2:
        return kstd::WString(u"Speed10mFull");
    case 3:
        return kstd::WString(u"Speed100mHalf");
    case 4:
        return kstd::WString(u"Speed100mFull");
    case 5:
        return kstd::WString(u"Speed1gFull");
    case 6:
        return kstd::WString(u"Speed2_5gFull");
    default:
        return kstd::WString(u"Unknown");
    }
}

kstd::WString WaitAutoNegToString(UINT32 waitAutoNeg)
{
    switch (waitAutoNeg) {
    case 0:
        return kstd::WString(u"Off");
    case 1:
        return kstd::WString(u"On");
    case 2:
        return kstd::WString(u"AutoDetect");
    default:
        return kstd::WString(u"Unknown");
    }
}

kstd::WString FlowControlToString(UINT32 flowControl)
{
    switch (flowControl) {
    case 0:
        return kstd::WString(u"Disabled");
    case 1:
        return kstd::WString(u"TxOnly");
    case 2:
        return kstd::WString(u"RxOnly");
    case 3:
        return kstd::WString(u"Full");
    default:
        return kstd::WString(u"Unknown");
    }
}

kstd::WString JumboPacketToString(UINT32 jumboPacket)
{
    switch (jumboPacket) {
    // Matches exact frame sizes, not ranges: 1514 gives 1.5KB, but 1500 or 9000 give Unknown.
    case 1514:
        return kstd::WString(u"1.5KB");
    case 4088:
        return kstd::WString(u"4KB");
    case 9014:
        return kstd::WString(u"9KB");
    default:
        return kstd::WString(u"Unknown");
    }
}

kstd::WString LatencyToleranceReportingToString(UINT32 latencyToleranceReporting)
{
    switch (latencyToleranceReporting) {
    // The record's default of 1 prints as Dynamic.
    case 0:
        return kstd::WString(u"Disabled");
    case 1:
        return kstd::WString(u"Dynamic");
    case 2:
        return kstd::WString(u"Enabled");
    default:
        return kstd::WString(u"Unknown");
    }
}

}  // namespace hardware_abstraction
