/*
 * Decides whether a destination address is accepted by reading, through the register window, the
 * receive control register, the sixteen receive address pairs and the multicast table. The tests
 * run in a fixed order: broadcast first, then an exact receive-address match, then unicast
 * promiscuous for unicast destinations, and finally multicast promiscuous or the hash table bit
 * for group destinations. The first test that applies decides the result.
 */
#include "DeviceModel/ReceiveAddressFilter.h"

#include "DeviceModel/Registers.h"

namespace device_model {

namespace {

constexpr uint32_t kUnicastPromiscuous = 1u << 3;
constexpr uint32_t kMulticastPromiscuous = 1u << 4;
constexpr uint32_t kAcceptBroadcast = 1u << 15;
constexpr uint32_t kMulticastOffsetShift = 12;
constexpr uint32_t kReceiveAddressStride = 8;
// The lowest address bit each multicast offset takes, ten bits from there.
constexpr uint32_t kHashLowestBit[4] = {38, 37, 36, 34};

// Reads the six bytes as one number with byte 0 lowest, so byte 5 lands in bits 40-47.
uint64_t AddressNumber(const uint8_t (&address)[6])
{
    uint64_t number = 0;
    for (int i = 5; i >= 0; --i) {
        number = number << 8 | address[i];
    }
    return number;
}

}  // namespace

uint32_t ReceiveAddressFilter::MulticastHash(const uint8_t (&destination)[6], uint32_t offset)
{
    // Only the low two bits of the offset are used. For example, offset 3 takes address bits
    // 34-43.
    return static_cast<uint32_t>(AddressNumber(destination) >> kHashLowestBit[offset & 3]) & 0x3FF;
}

bool ReceiveAddressFilter::MatchesReceiveAddress(const uint8_t (&destination)[6]) const
{
    const uint64_t wanted = AddressNumber(destination);
    for (uint32_t n = 0; n < kReceiveAddressPairs; ++n) {
        const uint32_t low = m_window.Peek(registers::kReceiveAddressLow + kReceiveAddressStride * n);
        const uint32_t high = m_window.Peek(registers::kReceiveAddressHigh + kReceiveAddressStride * n);
        // Masking with 0xFFFF drops the valid bit 31 before the high half is joined to the low
        // register for the comparison.
        if ((high & registers::kReceiveAddressValid) != 0 && (uint64_t(high & 0xFFFF) << 32 | low) == wanted) {
            return true;
        }
    }
    return false;
}

bool ReceiveAddressFilter::Accepts(const uint8_t (&destination)[6]) const
{
    const uint32_t control = m_window.Peek(registers::kReceiveControl);
    bool broadcast = true;
    for (uint8_t byte : destination) {
        broadcast = broadcast && byte == 0xFF;
    }
    if (broadcast) {
        return (control & kAcceptBroadcast) != 0;
    }
    if (MatchesReceiveAddress(destination)) {
        return true;
    }
    if ((destination[0] & 1) == 0) {
        return (control & kUnicastPromiscuous) != 0;
    }
    if ((control & kMulticastPromiscuous) != 0) {
        return true;
    }
    const uint32_t hash = MulticastHash(destination, control >> kMulticastOffsetShift);
    // The upper five hash bits choose the register and the lower five choose the bit. For example,
    // hash 37 reads register 1 at 0x5204, bit 5.
    return (m_window.Peek(kMulticastTable + 4 * (hash >> 5)) >> (hash & 0x1F) & 1) != 0;
}

}  // namespace device_model
