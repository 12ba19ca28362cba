/*
 * Prints the shared hardware configuration as text under the "Hardware Configuration" info node.
 * The view keeps the configuration alive through its shared pointer and reads it only when
 * DumpContents runs. Each of the four settings goes through its own to-string helper, so the
 * printed words follow those helpers.
 */
#include "HardwareAbstraction/HardwareConfigurationView.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "StandardLibrary/Move.h"

namespace hardware_abstraction {

// The node's name is fixed, and the node passes importance 1000 on to InfoNode; the configuration
// pointer may be empty.
HardwareConfigurationView::HardwareConfigurationView(kstd::SharedPointer<UidGenerator> uidSource,
                                                     kstd::SharedPointer<HardwareConfiguration> configuration)
    : InfoNode(kstd::WString(u"Hardware Configuration"), kstd::move(uidSource), 1000),
      m_configuration(kstd::move(configuration))
{
}

HardwareConfigurationView::~HardwareConfigurationView() = default;

void HardwareConfigurationView::DumpContents(DumpWriter& writer)
{
    // An empty configuration prints nothing at all, not even the labels.
    if (!m_configuration) {
        return;
    }
    // Four "label: value" lines; each one after the first starts with "\n", and a final "\n"
    // closes the last.
    WriteDumpText(writer, u"Speed & Duplex: ");
    WriteDumpText(writer, SpeedDuplexToString(m_configuration->speedDuplex));
    WriteDumpText(writer, u"\nWait auto negotiation: ");
    WriteDumpText(writer, WaitAutoNegToString(m_configuration->waitAutoNeg));
    WriteDumpText(writer, u"\nFlow Control: ");
    WriteDumpText(writer, FlowControlToString(m_configuration->flowControl));
    WriteDumpText(writer, u"\nJumbo Packets: ");
    WriteDumpText(writer, JumboPacketToString(m_configuration->jumboPacket));
    WriteDumpText(writer, u"\n");
}

}  // namespace hardware_abstraction
