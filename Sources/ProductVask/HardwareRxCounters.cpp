/*
 * The controller's receive and error statistics registers are listed as rows of offset and name.
 * The table is handed to the shared AddStatisticsCounters helper, which makes the group's counters
 * from it. The constructor only names the group "Rx Counters"; the counters exist only after
 * AddCounters is called.
 */
#include "ProductVask/HardwareRxCounters.h"

#include "ProductVask/StatisticsRegisterTable.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

namespace {

// Offsets ascend from 0x04000 to 0x04100. The row order becomes the order of the counters in the
// group.
constexpr StatisticsRegister sc_receiveRegisters[] = {
    StatisticsRow(0x04000, u"CRC Error"),
    StatisticsRow(0x04004, u"Alignment Error"),
    StatisticsRow(0x04010, u"Missed Packets"),
    StatisticsRow(0x04014, u"Single Collision"),
    StatisticsRow(0x04018, u"Excessive Collision"),
    StatisticsRow(0x0401C, u"Multiple Collision"),
    StatisticsRow(0x04020, u"Late Collision"),
    StatisticsRow(0x04028, u"Collision"),
    StatisticsRow(0x0402C, u"Receive Error"),
    StatisticsRow(0x04030, u"Defer"),
    StatisticsRow(0x04040, u"ReceiveLengthError"),
    StatisticsRow(0x0405C, u"Packet Receive 64"),
    StatisticsRow(0x04060, u"Packet Receive 127"),
    StatisticsRow(0x04064, u"Packet Receive 255"),
    StatisticsRow(0x04068, u"Packet Receive 511"),
    StatisticsRow(0x0406C, u"Packet Receive 1023"),
    StatisticsRow(0x04070, u"Packet Receive 1522"),
    StatisticsRow(0x04074, u"Good Packet Receive"),
    StatisticsRow(0x04078, u"Broadcast Packet Receive"),
    StatisticsRow(0x0407C, u"Multicast Packet Receive"),
    StatisticsRow(0x040A0, u"Receive No Buffers"),
    StatisticsRow(0x040A8, u"Receive Fragment"),
    StatisticsRow(0x040D0, u"Total Packet Receive"),
    StatisticsRow(0x04100, u"Interrupt Assertion"),
};
// This compile-time check requires exactly sc_counterCount (24) rows. Adding or removing a row
// without changing that count stops the build.
static_assert(sizeof(sc_receiveRegisters) / sizeof(sc_receiveRegisters[0]) == HardwareRxCounters::sc_counterCount,
              "one row per receive counter");

}  // namespace

HardwareRxCounters::HardwareRxCounters(ObjectTreeNode* parent)
    : HardwareCounterGroup(kstd::WString(u"Rx Counters"), parent, 1000)
{
}

HardwareRxCounters::~HardwareRxCounters() = default;

void HardwareRxCounters::AddCounters() { AddStatisticsCounters(*this, sc_receiveRegisters); }

}  // namespace product_vask
