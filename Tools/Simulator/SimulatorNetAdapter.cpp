/*
 * Stands in for the adapter layer. SimulatorNetAdapter makes its link object through CreateLink.
 * Once Bind has given that link the hardware link and the event-log writer, it turns each
 * link-state indication into a printed report and a post to the writer. The link keeps the last
 * state, speed and duplex it reported, all 0 at first and after an unknown report, and drops
 * repeats. Bind must come before IndicateLinkState, which uses both bound objects.
 */
#include "SimulatorNetAdapter.h"

#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace simulator {

SimulatorNetAdapterLink::SimulatorNetAdapterLink(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter Link"), parent, false, 1000)
{
}

SimulatorNetAdapterLink::~SimulatorNetAdapterLink()
{
    m_linkEventLogger.Reset();
    m_hardwareLink.Reset();
}

void SimulatorNetAdapterLink::Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
                                   kstd::SharedPointer<framework::LinkEventViewerLogger> linkEventLogger)
{
    m_hardwareLink = kstd::move(hardwareLink);
    m_linkEventLogger = kstd::move(linkEventLogger);
}

void SimulatorNetAdapterLink::IndicateLinkState()
{
    // Value-initialised, so any field the hardware link leaves unset reads as 0.
    hardware_abstraction::ConnectionInfo info{};
    m_hardwareLink->GetConnectionInfo(info);
    // A repeat of the last report is printed as unchanged and not posted again.
    if (info.connectState == m_lastState && info.linkSpeed == m_lastSpeed && info.duplexState == m_lastDuplex) {
        std::printf("  link unchanged\n");
        return;
    }
    if (info.connectState == hardware_abstraction::sc_connectStateConnected) {
        // The speed is printed in Mb/s: 1000000000 b/s prints as 1000.
        std::printf("  reported to the class extension: connected, %llu Mb/s, %s duplex, pause type %u, "
                    "auto-negotiation flags 0x%X\n",
                    static_cast<unsigned long long>(info.linkSpeed / 1000000),
                    info.duplexState == hardware_abstraction::sc_duplexStateFull ? "full" : "half",
                    info.pauseFunctionType, info.autoNegotiationFlags);
    } else if (info.connectState == hardware_abstraction::sc_connectStateDisconnected) {
        std::printf("  reported to the class extension: disconnected\n");
        // Only connectState survives the clearing, and these cleared values are what the next
        // comparison sees.
        info = hardware_abstraction::ConnectionInfo{};
        info.connectState = hardware_abstraction::sc_connectStateDisconnected;
    } else {
        // A state that is neither connected nor disconnected goes through the unknown report,
        // which sets the remembered values to 0.
        IndicateLinkStateUnknown();
        return;
    }
    m_lastState = info.connectState;
    m_lastSpeed = info.linkSpeed;
    m_lastDuplex = info.duplexState;
    m_linkEventLogger->PostLinkState(info);
}

void SimulatorNetAdapterLink::IndicateLinkStateUnknown()
{
    // Remembered values that are all 0, as at the start or after an unknown report, make this a
    // repeat: nothing is printed or posted.
    if (m_lastState == 0 && m_lastSpeed == 0 && m_lastDuplex == 0) {
        return;
    }
    m_lastState = 0;
    m_lastSpeed = 0;
    m_lastDuplex = 0;
    std::printf("  reported to the class extension: unknown\n");
    // The unknown state is posted as an all-zero ConnectionInfo.
    m_linkEventLogger->PostLinkState(hardware_abstraction::ConnectionInfo{});
}

SimulatorNetAdapter::SimulatorNetAdapter(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter"), parent, false, 1000)
{
}

SimulatorNetAdapter::~SimulatorNetAdapter() { m_link.Reset(); }

kstd::SharedPointer<SimulatorNetAdapterLink> SimulatorNetAdapter::CreateLink()
{
    // Each call makes a new link object and replaces the one held.
    m_link = kstd::MakeShared<SimulatorNetAdapterLink>(kstd::MakePoolTag("00f9"), this);
    return m_link;
}

}  // namespace simulator
