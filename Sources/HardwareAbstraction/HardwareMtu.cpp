/*
 * Derives the hardware's largest transmit and receive frame sizes from the bound configuration's
 * jumbo-packet size and prints both. The derived class stores m_hardwareConfiguration, which this
 * base only reads. While it is empty, both sizes are 0.
 */
#include "HardwareAbstraction/HardwareMtu.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "StandardLibrary/NumberText.h"

namespace hardware_abstraction {

namespace {

constexpr ULONG sc_importance = 1000;
// The frame check sequence and a VLAN tag on top of the configured frame.
constexpr UINT32 sc_receiveAllowance = 8;

kstd::WString DecimalText(UINT32 value) { return kstd::ToWString(kstd::NumberFormat<UINT32>{value, 10, 10}); }

}  // namespace

// The node name is fixed, so there is one "Hardware MTU" node per parent.
HardwareMtu::HardwareMtu(ObjectTreeNode* parent) : ObjectTreeNode(kstd::WString(u"Hardware MTU"), parent, true, sc_importance)
{
}

HardwareMtu::~HardwareMtu() = default;

UINT32 HardwareMtu::GetMaxRxPacketSize()
{
    if (!m_hardwareConfiguration) {
        return 0;
    }
    // For example, a jumbo-packet size of 9014 gives 9022 for receive.
    return m_hardwareConfiguration->jumboPacket + sc_receiveAllowance;
}

UINT32 HardwareMtu::GetMaxTxPacketSize()
{
    if (!m_hardwareConfiguration) {
        return 0;
    }
    // The transmit size is the configured size with no allowance added.
    return m_hardwareConfiguration->jumboPacket;
}

void HardwareMtu::Dump(DumpWriter& writer)
{
    WriteDumpText(writer, u"Max transmit packet size: ");
    // Transmit is printed before receive. Before a configuration is bound, both print 0.
    WriteDumpText(writer, DecimalText(GetMaxTxPacketSize()));
    WriteDumpText(writer, u"\nMax receive packet size: ");
    WriteDumpText(writer, DecimalText(GetMaxRxPacketSize()));
    WriteDumpText(writer, u"\n");
}

}  // namespace hardware_abstraction
