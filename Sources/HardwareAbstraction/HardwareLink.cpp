// Keeps the link's shared configuration and its list of link-change callbacks. It also turns the
// configuration into the connection record's auto-negotiation flags and pause-function type.
// Registration appends to the list, so DispatchLinkStateChanged walks the callbacks in the order
// they were registered. ExportAttributes and Dump both build a zeroed ConnectionInfo through the
// derived GetConnectionInfo, so they show the same three fields the same way. The pause-related
// fields read the configuration that Bind stored; before Bind they fall back to "no pause bit" and
// "unknown".
#define SOURCE_FILE_NUMBER SourceFileHardwareLink

#include "HardwareAbstraction/HardwareLink.h"

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

namespace hardware_abstraction {

namespace {

constexpr ULONG sc_importance = 1000;

// Decimal text of a link speed for the attribute sink and the dump.
kstd::WString DecimalText(UINT64 value) { return kstd::ToWString(kstd::NumberFormat<UINT64>{value, 10, 10}); }

}  // namespace

HardwareLink::HardwareLink(const kstd::WString& name, ObjectTreeNode* parent)
    : ObjectTreeNode(name, parent, true, sc_importance)
{
}

HardwareLink::~HardwareLink() = default;

NTSTATUS HardwareLink::Bind(kstd::SharedPointer<HardwareConfiguration> hardwareConfiguration)
{
    // An empty configuration is refused, and any configuration bound earlier stays.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareConfiguration);
    // A second Bind replaces the configuration that was bound before.
    m_hardwareConfiguration = kstd::move(hardwareConfiguration);
    return STATUS_SUCCESS;
}

NTSTATUS HardwareLink::RegisterLinkStateChangedCallback(kstd::SharedPointer<LinkStateChangedCallback> callback)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, callback);
    // Inserting at the end is what gives dispatch its first-registered-first order.
    if (!m_linkStateChangedCallbacks.TryInsert(m_linkStateChangedCallbacks.GetEnd(), callback)) {
        // Reporting success here would leave the caller waiting for link
        // changes that never reach it.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: no memory to register a link-state callback", TraceInstanceName(this), TraceName(this));
        return STATUS_NO_MEMORY;
    }
    return STATUS_SUCCESS;
}

void HardwareLink::ReadLinkState(ConnectionInfo& info)
{
    // There are three separate virtual calls, each reading the controller on its own.
    info.connectState = GetLinkStatus();
    info.linkSpeed = GetLinkSpeed();
    info.duplexState = GetLinkDuplex();
}

void HardwareLink::DispatchLinkStateChanged()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareLink::DispatchLinkStateChanged");
    // The walk goes over list nodes directly. It relies on the list not changing during dispatch,
    // since registration happens only at set-up.
    for (auto* node = m_linkStateChangedCallbacks.GetFirst(); node != m_linkStateChangedCallbacks.GetEnd();
         node = node->GetNext()) {
        // The copy keeps the callback alive for the length of its call.
        kstd::SharedPointer<LinkStateChangedCallback> callback = node->GetValue();
        // Registration refuses empty callbacks, so this check only guards the stored value.
        if (callback) {
            callback->Invoke();
        }
    }
}

void HardwareLink::SetAutoNegotiationFlags(ConnectionInfo& info)
{
    // The speed and duplex bits are set unconditionally. Bits already in the record are kept
    // because the flags are ORed in, never assigned.
    info.autoNegotiationFlags |= sc_autoNegotiationTxSpeed | sc_autoNegotiationRxSpeed | sc_autoNegotiationDuplex;
    // With no configuration bound, the pause bit is left out, just as for flow control 0.
    if (m_hardwareConfiguration && m_hardwareConfiguration->flowControl != 0) {
        info.autoNegotiationFlags |= sc_autoNegotiationPauseFunctions;
    }
}

void HardwareLink::SetPauseFunctionType(ConnectionInfo& info)
{
    // With no configuration, all ones is used. That value matches no case and so yields unknown.
    UINT32 flowControl = m_hardwareConfiguration ? m_hardwareConfiguration->flowControl : ~UINT32(0);
    switch (flowControl) {
    case 0:
        info.pauseFunctionType = sc_pauseFunctionTypeUnsupported;
        break;
    case 1:
        info.pauseFunctionType = sc_pauseFunctionTypeSendOnly;
        break;
    case 2:
        info.pauseFunctionType = sc_pauseFunctionTypeReceiveOnly;
        break;
    case 3:
        info.pauseFunctionType = sc_pauseFunctionTypeSendAndReceive;
        break;
    default:
        info.pauseFunctionType = sc_pauseFunctionTypeUnknown;
        break;
    }
}

void HardwareLink::ExportAttributes(AttributeSink& sink)
{
    // The record starts zeroed because GetConnectionInfo fills it on the assumption that it is
    // zeroed.
    ConnectionInfo info{};
    GetConnectionInfo(info);
    // All three attributes are filed under this node's name.
    sink.AddAttribute(GetName(), kstd::WString(u"ConnectionState"), ConnectStateToString(info.connectState));
    sink.AddAttribute(GetName(), kstd::WString(u"LinkSpeed"), DecimalText(info.linkSpeed));
    sink.AddAttribute(GetName(), kstd::WString(u"DuplexState"), DuplexStateToString(info.duplexState));
}

void HardwareLink::Dump(DumpWriter& writer)
{
    ConnectionInfo info{};
    GetConnectionInfo(info);
    WriteDumpText(writer, u"Connection State: ");
    WriteDumpText(writer, ConnectStateToString(info.connectState));
    WriteDumpText(writer, u"\nLink Speed: ");
    WriteDumpText(writer, DecimalText(info.linkSpeed));
    WriteDumpText(writer, u"\nDuplex State: ");
    WriteDumpText(writer, DuplexStateToString(info.duplexState));
    // Unlike the other lines, the last one is ended through the format-aware new-line helper.
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace hardware_abstraction
