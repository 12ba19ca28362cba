// Keeps the class extension's view of the link in step with the hardware. IndicateLinkState reads
// the hardware link's connection record and compares connect state, speed and duplex with the
// values last remembered. On a change it reports the new state through NetAdapterSetLinkState and
// posts it to the event-log writer. The remembered values are set by Remember, with all zeros
// standing for unknown. Report and Post do nothing until Bind has stored the adapter and the
// writer, and IndicateLinkState does nothing before a hardware link is bound.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterLink

#include "NetAdapter/NetAdapterLink.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace net_adapter {

using hardware_abstraction::ConnectionInfo;

namespace {

// Maps the hardware layer's pause type to the class extension's. It is used only for a connected
// report; the other reports pass Unsupported directly.
NET_ADAPTER_PAUSE_FUNCTION_TYPE PauseFunctionsOf(UINT32 type)
{
    switch (type) {
    case hardware_abstraction::sc_pauseFunctionTypeSendOnly:
        return NetAdapterPauseFunctionTypeSendOnly;
    case hardware_abstraction::sc_pauseFunctionTypeReceiveOnly:
        return NetAdapterPauseFunctionTypeReceiveOnly;
    case hardware_abstraction::sc_pauseFunctionTypeSendAndReceive:
        return NetAdapterPauseFunctionTypeSendAndReceive;
    default:
        // The driver's unsupported and unknown both go as the class extension's unknown.
        return NetAdapterPauseFunctionTypeUnknown;
    }
}

// Any value other than half or full is reported as unknown duplex.
NET_IF_MEDIA_DUPLEX_STATE DuplexOf(UINT32 duplex)
{
    switch (duplex) {
    case hardware_abstraction::sc_duplexStateHalf:
        return MediaDuplexStateHalf;
    case hardware_abstraction::sc_duplexStateFull:
        return MediaDuplexStateFull;
    default:
        return MediaDuplexStateUnknown;
    }
}

}  // namespace

NetAdapterLink::NetAdapterLink(ObjectTreeNode* parent) : ObjectTreeNode(u"Net Adapter Link", parent, false, 1000) {}

NetAdapterLink::~NetAdapterLink() = default;

// All three arguments are checked before any is stored, so a refused call leaves the earlier
// binding, or none, in place.
NTSTATUS NetAdapterLink::Bind(NETADAPTER adapter, kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
                              kstd::SharedPointer<framework::LinkEventViewerLogger> linkEventViewerLogger)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagNetAdapter, TraceLevelEntryExit, u"net_adapter::NetAdapterLink::Bind");
    if (adapter == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, adapter);
        return STATUS_INVALID_PARAMETER;
    }
    if (!hardwareLink) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, hardwareLink);
        return STATUS_INVALID_PARAMETER;
    }
    if (!linkEventViewerLogger) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, linkEventViewerLogger);
        return STATUS_INVALID_PARAMETER;
    }
    m_adapter = adapter;
    m_hardwareLink = kstd::move(hardwareLink);
    m_linkEventViewerLogger = kstd::move(linkEventViewerLogger);
    return STATUS_SUCCESS;
}

kstd::WString NetAdapterLink::GetPauseFunctionTypeName(UINT32 type)
{
    switch (type) {
    case hardware_abstraction::sc_pauseFunctionTypeUnsupported:
        return kstd::WString(u"Unsupported");
    case hardware_abstraction::sc_pauseFunctionTypeSendOnly:
        return kstd::WString(u"SendOnly");
    case hardware_abstraction::sc_pauseFunctionTypeReceiveOnly:
        return kstd::WString(u"ReceiveOnly");
    case hardware_abstraction::sc_pauseFunctionTypeSendAndReceive:
        return kstd::WString(u"SendAndReceive");
    default:
        return kstd::WString(u"Unknown");
    }
}

// This is the triple IndicateLinkState compares against. (0, 0, 0) marks a link reported as
// unknown, and it is also the state of a new object.
void NetAdapterLink::Remember(UINT32 connectState, UINT64 speed, UINT32 duplexState)
{
    m_connectState = connectState;
    m_linkSpeed = speed;
    m_duplexState = duplexState;
}

void NetAdapterLink::IndicateLinkState()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagNetAdapter, TraceLevelEntryExit, u"net_adapter::NetAdapterLink::IndicateLinkState");
    // Before Bind there is no record to read, so nothing is reported or remembered.
    if (!m_hardwareLink) {
        return;
    }
    ConnectionInfo info{};
    m_hardwareLink->GetConnectionInfo(info);
    // After an unknown report the remembered values are zeros, so only an all-zero record is taken
    // as unchanged.
    if (info.connectState == m_connectState && info.linkSpeed == m_linkSpeed && info.duplexState == m_duplexState) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"link unchanged");
        return;
    }
    // Only connected and disconnected states are remembered here. Any other value goes to
    // IndicateLinkStateUnknown, which remembers (0, 0, 0) itself when it reports.
    switch (info.connectState) {
    case hardware_abstraction::sc_connectStateConnected:
        Remember(info.connectState, info.linkSpeed, info.duplexState);
        IndicateLinkStateConnected(info);
        break;
    case hardware_abstraction::sc_connectStateDisconnected:
        Remember(info.connectState, info.linkSpeed, info.duplexState);
        IndicateLinkStateDisconnected();
        break;
    default:
        IndicateLinkStateUnknown();
        break;
    }
}

void NetAdapterLink::IndicateLinkStateConnected(const ConnectionInfo& info)
{
    // The speed is divided by 1000000 for the trace only: 2500000000 shows as 2500, while the
    // report passes the full value.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"link up: %u Mb/s, %s duplex, pause %s",
              ULONG(info.linkSpeed / 1000000), hardware_abstraction::DuplexStateToString(info.duplexState).GetBuffer(),
              GetPauseFunctionTypeName(info.pauseFunctionType).GetBuffer());
    // Only the low four bits of the hardware's auto-negotiation flags reach the class extension;
    // higher bits are dropped.
    Report(info.linkSpeed, MediaConnectStateConnected, DuplexOf(info.duplexState), PauseFunctionsOf(info.pauseFunctionType),
           static_cast<NET_ADAPTER_AUTO_NEGOTIATION_FLAGS>(info.autoNegotiationFlags & 0xF));
    Post(info);
}

void NetAdapterLink::IndicateLinkStateDisconnected()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"link down");
    // A down link has no speed, duplex or pause functions to tell, so fixed unknown and none
    // values go with it.
    Report(NET_ADAPTER_LINK_SPEED_UNKNOWN, MediaConnectStateDisconnected, MediaDuplexStateUnknown,
           NetAdapterPauseFunctionTypeUnsupported, NetAdapterAutoNegotiationFlagNone);
    // The writer gets a record with only the connect state set, not the last connected speed or
    // duplex.
    ConnectionInfo info{};
    info.connectState = hardware_abstraction::sc_connectStateDisconnected;
    Post(info);
}

void NetAdapterLink::IndicateLinkStateUnknown()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagNetAdapter, TraceLevelEntryExit,
                           u"net_adapter::NetAdapterLink::IndicateLinkStateUnknown");
    // If the link is already unknown, or nothing has been reported since construction, nothing is
    // told again. Repeated unknown calls therefore reach neither the class extension nor the event
    // log.
    if (m_connectState == 0 && m_linkSpeed == 0 && m_duplexState == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"link already unknown");
        return;
    }
    ReportUnknown();
    // The writer logs every state but connected as a link that went down.
    Post(ConnectionInfo{});
}

void NetAdapterLink::IndicateLinkStateBeforeStart()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagNetAdapter, TraceLevelEntryExit,
                           u"net_adapter::NetAdapterLink::IndicateLinkStateBeforeStart");
    // Unlike IndicateLinkStateUnknown, this skips the already-unknown test, so the class extension
    // is told even when the object is new.
    ReportUnknown();
}

void NetAdapterLink::ReportUnknown()
{
    // The zeros are remembered before reporting, so the next IndicateLinkState reports any known
    // state the hardware then shows.
    Remember(0, 0, 0);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"link unknown");
    Report(NET_ADAPTER_LINK_SPEED_UNKNOWN, MediaConnectStateUnknown, MediaDuplexStateUnknown,
           NetAdapterPauseFunctionTypeUnsupported, NetAdapterAutoNegotiationFlagNone);
}

void NetAdapterLink::Report(ULONG64 speed, NET_IF_MEDIA_CONNECT_STATE connectState,
                            NET_IF_MEDIA_DUPLEX_STATE duplexState, NET_ADAPTER_PAUSE_FUNCTION_TYPE pauseFunctions,
                            NET_ADAPTER_AUTO_NEGOTIATION_FLAGS flags)
{
    // Before Bind there is no adapter handle to report to, though the callers have already updated
    // the remembered state.
    if (m_adapter == nullptr) {
        return;
    }
    NET_ADAPTER_LINK_STATE linkState;
    NET_ADAPTER_LINK_STATE_INIT(&linkState, speed, connectState, duplexState, pauseFunctions, flags);
    NetAdapterSetLinkState(m_adapter, &linkState);
}

void NetAdapterLink::Post(const ConnectionInfo& info)
{
    // Before Bind there is no writer, so the change is reported but not logged.
    if (m_linkEventViewerLogger) {
        m_linkEventViewerLogger->PostLinkState(info);
    }
}

}  // namespace net_adapter
