#pragma once
// Writes one system event-log entry per reported link change: link down (or
// unknown), or link up with a code chosen by speed and duplex. Called by the
// adapter's link object after each report, in the interrupt DPC; takes no lock.
#include "Framework/EventViewerLogger.h"
#include "HardwareAbstraction/ConnectionInfo.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

// Event codes of the driver's message resource.
constexpr ULONG sc_eventLinkDown = 0xA004001B;
constexpr ULONG sc_eventLinkUp10Full = 0x60040023;
constexpr ULONG sc_eventLinkUp10Half = 0x60040024;
constexpr ULONG sc_eventLinkUp100Full = 0x60040021;
constexpr ULONG sc_eventLinkUp100Half = 0x60040022;
constexpr ULONG sc_eventLinkUp1000 = 0x60040020;
constexpr ULONG sc_eventLinkUp2500 = 0x60040039;

// Tree node "Link event viewer logger", not dumpable.
class LinkEventViewerLogger final : public ObjectTreeNode {
public:
    explicit LinkEventViewerLogger(ObjectTreeNode* parent);
    ~LinkEventViewerLogger() override;

    // Keeps the logger and reads whether link events are logged from the
    // configuration keyword "LogLinkStateEvent" (absent: not logged).
    // STATUS_INVALID_PARAMETER (reported) for an empty logger, STATUS_NO_MEMORY
    // (reported) when the keyword's name cannot be made; nothing is kept then.
    _Must_inspect_result_ NTSTATUS Initialize(kstd::SharedPointer<EventViewerLoggerInterface>&& logger);

    // Nothing while disabled; link up for connect state 1, link down for any other.
    void PostLinkState(const hardware_abstraction::ConnectionInfo& info);
    // The link-up entry for the speed and duplex; none (error trace) for a
    // speed the driver has no message for.
    void PostLinkUpEvent(const hardware_abstraction::ConnectionInfo& info);

    bool IsEnabled() const { return m_enabled; }

private:
    kstd::ClassSignature<0xBE> m_classSignature;
    bool m_enabled = false;
    kstd::SharedPointer<EventViewerLoggerInterface> m_logger;
};

}  // namespace framework
