/*
 * The controller's transmit statistics registers are listed as rows of offset and name. The "Tx
 * Counters" group is built from them through AddStatisticsCounters, the same helper and pattern
 * the receive group uses.
 */
#include "ProductVask/HardwareTxCounters.h"

#include "ProductVask/StatisticsRegisterTable.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

namespace {

// There are thirteen rows in ascending offset order, and that order is the order the counters get.
constexpr StatisticsRegister sc_transmitRegisters[] = {
    StatisticsRow(0x04034, u"Transmit With No CRS"),
    StatisticsRow(0x0403C, u"Host Transmit Discarded Packets By MAC"),
    StatisticsRow(0x04080, u"Good Packet Transmitted"),
    StatisticsRow(0x040D4, u"Total Packet Transmitted"),
    StatisticsRow(0x040D8, u"Packet Transmitted 64"),
    StatisticsRow(0x040DC, u"Packet Transmitted 127"),
    StatisticsRow(0x040E0, u"Packet Transmitted 255"),
    StatisticsRow(0x040E4, u"Packet Transmitted 511"),
    StatisticsRow(0x040E8, u"Packet Transmitted 1023"),
    StatisticsRow(0x040EC, u"Packet Transmitted 1522"),
    StatisticsRow(0x040F0, u"Multicast Packet Transmitted"),
    StatisticsRow(0x040F4, u"Broadcast Packet Transmitted"),
    StatisticsRow(0x040F8, u"TCP Segmentation Context"),
};
// The row count is tied to HardwareTxCounters::sc_counterCount, so the table and the declared
// count cannot drift apart unnoticed.
static_assert(sizeof(sc_transmitRegisters) / sizeof(sc_transmitRegisters[0]) == HardwareTxCounters::sc_counterCount,
              "one row per transmit counter");

}  // namespace

HardwareTxCounters::HardwareTxCounters(ObjectTreeNode* parent)
    : HardwareCounterGroup(kstd::WString(u"Tx Counters"), parent, 1000)
{
}

HardwareTxCounters::~HardwareTxCounters() = default;

void HardwareTxCounters::AddCounters() { AddStatisticsCounters(*this, sc_transmitRegisters); }

}  // namespace product_vask
