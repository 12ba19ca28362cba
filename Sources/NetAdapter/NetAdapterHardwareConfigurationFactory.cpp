// Reads five link and buffer keywords from the configuration store this object inherits and fills
// a new hardware configuration record with them. Each reader maps its registry value into the
// range the hardware layer takes. Every reader gets its value through ReadKeyword, which gives 0
// when there is no store, and ends in Finish, which traces a refused value and then the result by
// name. CreateHardwareConfiguration is the one method that builds the record; the readers can also
// be called on their own.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterHardwareConfigurationFactory

#include "NetAdapter/NetAdapterHardwareConfigurationFactory.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"

namespace net_adapter {

using hardware_abstraction::HardwareConfiguration;

NetAdapterHardwareConfigurationFactory::NetAdapterHardwareConfigurationFactory(const NamedObject* parent)
    : NamedObject(kstd::WString(u"Net adapter hardware configurator"), parent)
{
}

NetAdapterHardwareConfigurationFactory::~NetAdapterHardwareConfigurationFactory() = default;

UINT32 NetAdapterHardwareConfigurationFactory::ReadKeyword(const kstd::WString& keyword) const
{
    // With no store every reader sees 0 and treats it like a stored 0. For the jumbo packet reader
    // that 0 is refused, so it falls back to 1514 with an error trace.
    const AttributesStore* store = GetConfigurationStore().Get();
    return store != nullptr ? store->GetUInt32Attribute(keyword) : 0;
}

// A refused value gets both traces: the error naming the value read and the fallback, then the
// information line, so the trace always ends with the setting in use. `name` only turns the result
// into text and never sees the refused value.
UINT32 NetAdapterHardwareConfigurationFactory::Finish(const kstd::WString& keyword, UINT32 value, bool accepted,
                                                      UINT32 result, kstd::WString (*name)(UINT32)) const
{
    if (!accepted) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: %s has the value %u, which the hardware does not take; %s is used", TraceInstanceName(this),
                  TraceName(this), TraceText(keyword), value, TraceText(name(result)));
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"%s %s: %s is %s",
              TraceInstanceName(this), TraceName(this), TraceText(keyword), TraceText(name(result)));
    return result;
}

UINT32 NetAdapterHardwareConfigurationFactory::GetSpeedDuplexFromRegistry()
{
    const kstd::WString keyword(u"*SpeedDuplex");
    const UINT32 value = ReadKeyword(keyword);
    // 0 to 4 pass through unchanged. The registry's 6 and 2500 become the hardware layer's 5 and
    // 6. A registry 5, or any other value such as 10000, falls to 0 with the error trace.
    if (value <= 4) {
        return Finish(keyword, value, true, value, hardware_abstraction::SpeedDuplexToString);
    }
    if (value == 6) {
        return Finish(keyword, value, true, 5, hardware_abstraction::SpeedDuplexToString);
    }
    if (value == 2500) {
        return Finish(keyword, value, true, 6, hardware_abstraction::SpeedDuplexToString);
    }
    return Finish(keyword, value, false, 0, hardware_abstraction::SpeedDuplexToString);
}

UINT32 NetAdapterHardwareConfigurationFactory::GetAutoNegFromRegistry()
{
    const kstd::WString keyword(u"WaitAutoNegComplete");
    const UINT32 value = ReadKeyword(keyword);
    // Example: a stored 7 is refused and traced, and 2 is used; a missing keyword reads 0 and is
    // kept as 0.
    const bool accepted = value <= 2;
    return Finish(keyword, value, accepted, accepted ? value : 2, hardware_abstraction::WaitAutoNegToString);
}

UINT32 NetAdapterHardwareConfigurationFactory::GetFlowControlFromRegistry()
{
    const kstd::WString keyword(u"*FlowControl");
    const UINT32 value = ReadKeyword(keyword);
    // Example: a stored 4 is refused and 3 is used; 0 to 3 are kept as read.
    const bool accepted = value <= 3;
    return Finish(keyword, value, accepted, accepted ? value : 3, hardware_abstraction::FlowControlToString);
}

UINT32 NetAdapterHardwareConfigurationFactory::GetJumboPacketFromRegistry()
{
    const kstd::WString keyword(u"*JumboPacket");
    const UINT32 value = ReadKeyword(keyword);
    // Only the three exact sizes pass. A near value such as 9000 gives 1514 with an error trace.
    const bool accepted = value == 1514 || value == 4088 || value == 9014;
    return Finish(keyword, value, accepted, accepted ? value : 1514, hardware_abstraction::JumboPacketToString);
}

UINT32 NetAdapterHardwareConfigurationFactory::GetLatencyToleranceReportingFromRegistry()
{
    const kstd::WString keyword(u"LatencyToleranceReporting");
    const UINT32 value = ReadKeyword(keyword);
    const bool accepted = value <= 2;
    // The fallback is Enabled, not the keyword's registry default (Dynamic).
    return Finish(keyword, value, accepted, accepted ? value : 2,
                  hardware_abstraction::LatencyToleranceReportingToString);
}

kstd::SharedPointer<HardwareConfiguration> NetAdapterHardwareConfigurationFactory::CreateHardwareConfiguration()
{
    // PAGED_CODE: the method is pageable and must not run at DISPATCH_LEVEL or above.
    PAGED_CODE();
    SCOPED_TRACER(this, TraceFlagNetAdapter,
                  u"net_adapter::NetAdapterHardwareConfigurationFactory::CreateHardwareConfiguration");
    kstd::SharedPointer<HardwareConfiguration> configuration = hardware_abstraction::MakeHardwareConfiguration();
    // Out of memory returns the empty pointer and no reader runs, so the caller must check the
    // result before using any field.
    if (!configuration) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: no memory for the hardware configuration", TraceInstanceName(this), TraceName(this));
        return configuration;
    }
    // The fields are set in this fixed order, so the traces list the settings in it; no reader
    // depends on another.
    configuration->speedDuplex = GetSpeedDuplexFromRegistry();
    configuration->waitAutoNeg = GetAutoNegFromRegistry();
    configuration->flowControl = GetFlowControlFromRegistry();
    configuration->jumboPacket = GetJumboPacketFromRegistry();
    configuration->latencyToleranceReporting = GetLatencyToleranceReportingFromRegistry();
    return configuration;
}

}  // namespace net_adapter
