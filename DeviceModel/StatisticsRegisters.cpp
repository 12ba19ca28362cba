/*
 * Keeps the controller's statistics counters in the register window up to date as the model
 * receives, misses, rejects or transmits frames. Each event method adds to its own set of counters
 * through the window's counter routines, which take the window's lock on every call. 64-bit octet
 * counts carry from the low register into the one four bytes above it.
 */
#include "DeviceModel/StatisticsRegisters.h"

#include "DeviceModel/RegisterWindow.h"

namespace device_model {

namespace {
// Inclusive upper bounds of the six size classes, whose counters sit in consecutive registers from
// the 64-byte one.
constexpr size_t kSizeClassLimits[] = {64, 127, 255, 511, 1023, 1522};
}

void StatisticsRegisters::Add(uint32_t offset, uint32_t amount) { m_window.AddToCounter(offset, amount); }

// Under one hold of the window's lock: every frame counts its octets twice,
// and a read and two adds for each were a twentieth of a transmit fuzz
// target's time.
void StatisticsRegisters::AddOctets(uint32_t lowOffset, uint64_t octets)
{
    // The high half of each octet counter is the register four bytes above its low half.
    m_window.AddToCounter64(lowOffset, lowOffset + 4, octets);
}

void StatisticsRegisters::CountBySize(uint32_t first64, size_t length)
{
    // Frames shorter than the minimum, like frames longer than the last limit, count in no size
    // class.
    if (length < statistics::kMinimumFrame) {
        return;
    }
    for (uint32_t sizeClass = 0; sizeClass < 6; ++sizeClass) {
        // E.g. a 300-byte frame is past 64, 127 and 255, so it lands in class 3, the register at
        // first64 + 12.
        if (length <= kSizeClassLimits[sizeClass]) {
            Add(first64 + 4 * sizeClass);
            return;
        }
    }
}

void StatisticsRegisters::CountByDestination(uint32_t broadcast, uint32_t multicast, const uint8_t* frame,
                                             size_t length)
{
    // Only frames whose first destination byte has the group bit set are counted; unicast frames
    // leave both counters alone.
    if (length < 6 || (frame[0] & 1) == 0) {
        return;
    }
    bool allOnes = true;
    for (size_t i = 0; i < 6; ++i) {
        allOnes = allOnes && frame[i] == 0xFF;
    }
    // Broadcast needs all six destination bytes at 0xFF; any other group address counts as
    // multicast.
    Add(allOnes ? broadcast : multicast);
}

void StatisticsRegisters::FrameArrived(size_t length)
{
    Add(statistics::kTotalReceived);
    AddOctets(statistics::kTotalOctetsReceivedLow, length);
}

void StatisticsRegisters::GoodFrameReceived(const uint8_t* frame, size_t length)
{
    Add(statistics::kGoodReceived);
    AddOctets(statistics::kGoodOctetsReceivedLow, length);
    CountBySize(statistics::kReceived64, length);
    CountByDestination(statistics::kBroadcastReceived, statistics::kMulticastReceived, frame, length);
}

void StatisticsRegisters::FrameMissed()
{
    Add(statistics::kMissedPackets);
    // A missed frame counts both as missed and as having no receive buffer.
    Add(statistics::kReceiveNoBuffers);
}

void StatisticsRegisters::BadCrc(size_t length)
{
    // A bad-CRC frame shorter than the minimum frame counts as a fragment instead of a CRC error.
    Add(length < statistics::kMinimumFrame ? statistics::kReceiveFragments : statistics::kCrcErrors);
}

void StatisticsRegisters::ReceiveError() { Add(statistics::kReceiveErrors); }

void StatisticsRegisters::Oversize()
{
    Add(statistics::kReceiveOversize);
    Add(statistics::kReceiveLengthErrors);
}

void StatisticsRegisters::FrameTransmitted(const uint8_t* frame, size_t length)
{
    Add(statistics::kTotalTransmitted);
    // Every transmitted frame counts as good, so total and good counters move together.
    Add(statistics::kGoodTransmitted);
    AddOctets(statistics::kTotalOctetsTransmittedLow, length);
    AddOctets(statistics::kGoodOctetsTransmittedLow, length);
    CountBySize(statistics::kTransmitted64, length);
    CountByDestination(statistics::kBroadcastTransmitted, statistics::kMulticastTransmitted, frame, length);
}

void StatisticsRegisters::SegmentationContext() { Add(statistics::kSegmentationContexts); }

}  // namespace device_model
