#pragma once
// Tells the operating system about the link. The link relay calls it for every
// link change the hardware link dispatches: it reads the hardware link's
// record, reports a change of connect state, speed or duplex to the class
// extension and hands it to the link event-log writer. An unchanged state is
// only traced; pause type and auto-negotiation flags take no part in the
// comparison. Each change to unknown is written as a link-down entry, after a
// disconnected report too.
//
// Before the adapter starts, the class extension is told that the link is not
// known yet (IndicateLinkStateBeforeStart): the platform asks for one state
// before the start, and the PHY is set up only at D0 entry, after which the
// state found is indicated like any change.
//
// No lock guards the remembered link: the calls come one at a time, from the
// interrupt DPC at DISPATCH_LEVEL, or from prepare hardware and D0 entry,
// while the link interrupt is not enabled.
#include "Framework/LinkEventViewerLogger.h"
#include "Framework/LinkStateListener.h"
#include "HardwareAbstraction/ConnectionInfo.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace net_adapter {

// Tree node "Net Adapter Link", not dumpable.
class NetAdapterLink final : public ObjectTreeNode, public LinkStateListener {
public:
    explicit NetAdapterLink(ObjectTreeNode* parent);
    ~NetAdapterLink() override;

    // The adapter the reports go to, the hardware link and the event-log
    // writer. An empty one is reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(NETADAPTER adapter,
                                        kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
                                        kstd::SharedPointer<framework::LinkEventViewerLogger> linkEventViewerLogger);

    void IndicateLinkState() override;
    void IndicateLinkStateUnknown() override;
    // Before NetAdapterStart: an unknown link reported whatever was reported
    // before, and remembered; nothing goes to the event log.
    void IndicateLinkStateBeforeStart();

    // 1 "Unsupported", 2 "SendOnly", 3 "ReceiveOnly", 4 "SendAndReceive", else "Unknown".
    static kstd::WString GetPauseFunctionTypeName(UINT32 type);

private:
    void IndicateLinkStateConnected(const hardware_abstraction::ConnectionInfo& info);
    void IndicateLinkStateDisconnected();
    void ReportUnknown();
    void Report(ULONG64 speed, NET_IF_MEDIA_CONNECT_STATE connectState, NET_IF_MEDIA_DUPLEX_STATE duplexState,
                NET_ADAPTER_PAUSE_FUNCTION_TYPE pauseFunctions, NET_ADAPTER_AUTO_NEGOTIATION_FLAGS flags);
    void Post(const hardware_abstraction::ConnectionInfo& info);
    void Remember(UINT32 connectState, UINT64 speed, UINT32 duplexState);

    kstd::ClassSignature<0x3C> m_classSignature;
    NETADAPTER m_adapter = nullptr;
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_hardwareLink;
    kstd::SharedPointer<framework::LinkEventViewerLogger> m_linkEventViewerLogger;
    UINT32 m_connectState = 0;
    UINT64 m_linkSpeed = 0;
    UINT32 m_duplexState = 0;
};

}  // namespace net_adapter
