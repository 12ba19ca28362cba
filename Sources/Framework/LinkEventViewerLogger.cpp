// Posts link-up and link-down event-log entries through an EventViewerLoggerInterface when the
// LogLinkStateEvent setting of the configuration store is on. Initialize keeps the logger and
// reads the setting once. PostLinkState then posts link down for any state other than connected;
// for connected, it maps the speed and duplex to an event code.
#define SOURCE_FILE_NUMBER SourceFileLinkEventViewerLogger

#include "Framework/LinkEventViewerLogger.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace framework {

namespace {
// Link speeds in bit/s, matched exactly against the reported link speed.
constexpr UINT64 sc_speed10Mbps = 10000000ULL;
constexpr UINT64 sc_speed100Mbps = 100000000ULL;
constexpr UINT64 sc_speed1Gbps = 1000000000ULL;
constexpr UINT64 sc_speed2_5Gbps = 2500000000ULL;
}  // namespace

LinkEventViewerLogger::LinkEventViewerLogger(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Link event viewer logger", parent, false, 1000)
{
}

LinkEventViewerLogger::~LinkEventViewerLogger() = default;

NTSTATUS LinkEventViewerLogger::Initialize(kstd::SharedPointer<EventViewerLoggerInterface>&& logger)
{
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, logger);
    const kstd::WString keyword(u"LogLinkStateEvent");
    if (keyword.GetLength() == 0) {
        // Looked up without its name, the setting would read as off whatever the user chose.
        REPORT_NULL_POINTER(this, TraceFlagFramework, keyword);
        return STATUS_NO_MEMORY;
    }
    m_logger = kstd::move(logger);
    const AttributesStore* store = GetConfigurationStore().Get();
    // With no configuration store the setting reads as off, and no link events are posted.
    m_enabled = store != nullptr && store->GetBoolAttribute(keyword);
    return STATUS_SUCCESS;
}

void LinkEventViewerLogger::PostLinkState(const hardware_abstraction::ConnectionInfo& info)
{
    if (!m_enabled || !m_logger) {
        return;
    }
    if (info.connectState == hardware_abstraction::sc_connectStateConnected) {
        PostLinkUpEvent(info);
        return;
    }
    // Any connect state other than connected, including an unknown one, posts link down.
    m_logger->PostEvent(sc_eventLinkDown, nullptr, 0, nullptr);
}

void LinkEventViewerLogger::PostLinkUpEvent(const hardware_abstraction::ConnectionInfo& info)
{
    const bool fullDuplex = info.duplexState == hardware_abstraction::sc_duplexStateFull;
    ULONG eventCode;
    switch (info.linkSpeed) {
    case sc_speed10Mbps:
        eventCode = fullDuplex ? sc_eventLinkUp10Full : sc_eventLinkUp10Half;
        break;
    case sc_speed100Mbps:
        eventCode = fullDuplex ? sc_eventLinkUp100Full : sc_eventLinkUp100Half;
        break;
    // At 1 and 2.5 Gbit/s the event code does not depend on the duplex state.
    case sc_speed1Gbps:
        eventCode = sc_eventLinkUp1000;
        break;
    case sc_speed2_5Gbps:
        eventCode = sc_eventLinkUp2500;
        break;
    // Example: a link up at 5000000000 bit/s matches no case, is traced and posts no event.
    default:
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: no link-up event for a speed of %u bit/s", TraceInstanceName(this), TraceName(this),
                  info.linkSpeed);
        return;
    }
    if (m_logger) {
        m_logger->PostEvent(eventCode, nullptr, 0, nullptr);
    }
}

}  // namespace framework
