/*
 * Decides, while the device sleeps, whether a frame from the link partner or a link change wakes
 * the system, reading every setting afresh from the PHY's wake-up page through its back door on
 * each event. FrameArrived and LinkChanged both stop unless Armed. Frames go through Match, which
 * combines the fixed filters with the flexible ones (FlexibleFilterEnabled, then
 * FlexibleFilterMatches), and any nonzero Status goes to Wake. Wake latches the sources into the
 * status registers and asks the PCI function for PME, so only the first wake after the driver
 * clears the status is recorded.
 */
#include "DeviceModel/PhyWakeUnit.h"

#include <cstring>

namespace device_model {

namespace {

constexpr size_t kAddressLength = 6;
// Copies of the address after the six 0xFF bytes, making a 102-byte sequence.
constexpr size_t kMagicRepetitions = 16;

}  // namespace

PhyWakeUnit::PhyWakeUnit(PhyModel& phy, Wire& wire, PciConfigSpace& config) : m_phy(phy), m_wire(wire), m_config(config)
{
    m_wire.AddListener(WireSide::Device, this);
    // The PHY holds a single link listener, so this replaces any earlier one; the destructor
    // empties it before this object goes away.
    m_phy.SetLinkChangeListener([this] { LinkChanged(); });
}

PhyWakeUnit::~PhyWakeUnit()
{
    m_phy.SetLinkChangeListener({});
    m_wire.RemoveListener(WireSide::Device, this);
}

bool PhyWakeUnit::Armed()
{
    return m_phy.IsLowPower() && (m_phy.GetIndirect(PhyModel::kWakeupPage, kWakeUpControl) & kWakeEnabled) != 0;
}

void PhyWakeUnit::FrameArrived(const WireFrame& frame)
{
    // Frames the device sends itself never wake; only the partner's end counts.
    if (frame.from != WireSide::Partner || !Armed()) {
        return;
    }
    const std::vector<uint8_t> bytes = frame.WithoutCrc();
    const Status status = Match(bytes);
    if (status.Any()) {
        Wake(status);
    }
}

void PhyWakeUnit::LinkChanged()
{
    if (!Armed() || (m_phy.GetIndirect(PhyModel::kWakeupPage, kFilterControl) & kLinkStatusChange) == 0) {
        return;
    }
    Status status;
    status.words[0] = kLinkStatusChange;
    Wake(status);
}

PhyWakeUnit::Status PhyWakeUnit::Match(const std::vector<uint8_t>& frame)
{
    Status status;
    // Shorter than both addresses: nothing matches, not even a flexible filter.
    if (frame.size() < 2 * kAddressLength) {
        return status;
    }
    const uint16_t filterControl = m_phy.GetIndirect(PhyModel::kWakeupPage, kFilterControl);
    uint8_t station[kAddressLength];
    // Lower byte first: 800.16 reading 0x1100 gives station bytes 0x00, 0x11.
    for (uint32_t k = 0; k < 3; ++k) {
        const uint16_t value = m_phy.GetIndirect(PhyModel::kWakeupPage, kReceiveAddress + k);
        station[2 * k] = static_cast<uint8_t>(value);
        station[2 * k + 1] = static_cast<uint8_t>(value >> 8);
    }
    const bool stationValid = (m_phy.GetIndirect(PhyModel::kWakeupPage, kReceiveAddress + 3) & 0x8000) != 0;
    const uint8_t* destination = frame.data();
    static const uint8_t broadcast[kAddressLength] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const bool isBroadcast = std::memcmp(destination, broadcast, kAddressLength) == 0;

    if ((filterControl & kMagicPacket) != 0 && stationValid) {
        const size_t length = kAddressLength * (1 + kMagicRepetitions);
        // Every offset is tried, so the sequence may start anywhere in the frame; the first hit is
        // enough.
        for (size_t at = 0; at + length <= frame.size(); ++at) {
            bool found = std::memcmp(frame.data() + at, broadcast, kAddressLength) == 0;
            for (size_t r = 1; found && r <= kMagicRepetitions; ++r) {
                found = std::memcmp(frame.data() + at + r * kAddressLength, station, kAddressLength) == 0;
            }
            if (found) {
                status.words[0] |= kMagicPacket;
                break;
            }
        }
    }
    if ((filterControl & kUnicast) != 0 && stationValid && std::memcmp(destination, station, kAddressLength) == 0) {
        status.words[0] |= kUnicast;
    }
    if ((filterControl & kBroadcast) != 0 && isBroadcast) {
        status.words[0] |= kBroadcast;
    }
    if ((filterControl & kMulticast) != 0 && (destination[0] & 1) != 0 && !isBroadcast) {
        // Example: destination bytes 4 and 5 of 0xC0 and 0x12 give hash 3 | 0x48 = 75, so word 2,
        // bit 11, which is bit 11 of register 128 + 4 = 132; bit 20 would be bit 4 of the odd
        // register 133.
        const uint32_t hash = ((destination[4] >> 6) | (uint32_t(destination[5]) << 2)) & 0x3FF;
        const uint32_t word = hash >> 5;
        const uint32_t bit = hash & 0x1F;
        const uint16_t half = m_phy.GetIndirect(PhyModel::kWakeupPage, kMulticastTable + 2 * word + (bit >> 4));
        if ((half >> (bit & 0xF)) & 1) {
            status.words[0] |= kMulticast;
        }
    }
    for (uint32_t index = 0; index < kFlexibleFilters; ++index) {
        if (!FlexibleFilterEnabled(index) || !FlexibleFilterMatches(index, frame)) {
            continue;
        }
        // Status bits are laid out unlike the enables: filter 5 lands in word 0 bit 9, filter 13
        // in word 1 bit 5.
        if (index < 4) {
            status.words[0] |= static_cast<uint16_t>(1u << (12 + index));
        } else if (index < 8) {
            status.words[0] |= static_cast<uint16_t>(1u << (8 + index - 4));
        } else {
            status.words[1 + (index - 8) / 8] |= static_cast<uint16_t>(1u << ((index - 8) % 8));
        }
    }
    return status;
}

bool PhyWakeUnit::FlexibleFilterEnabled(uint32_t index)
{
    const uint32_t page = PhyModel::kWakeupPage;
    if (index < 4) {
        return (m_phy.GetIndirect(page, kFilterControl) >> (12 + index)) & 1;
    }
    if (index < 6) {
        return (m_phy.GetIndirect(page, kFilterControl) >> (9 + index - 4)) & 1;
    }
    if (index < 8) {
        return (m_phy.GetIndirect(page, kWakeUpControl) >> (14 + index - 6)) & 1;
    }
    // Filter 17 reads register 76 + 2 * 1 = 78, bit 1; the odd registers between hold status.
    const uint32_t reg = kFilterControl2 + 2 * ((index - 8) / 8);
    return (m_phy.GetIndirect(page, reg) >> ((index - 8) % 8)) & 1;
}

bool PhyWakeUnit::FlexibleFilterMatches(uint32_t index, const std::vector<uint8_t>& frame)
{
    const uint32_t page = PhyModel::kWakeupPage;
    // Four filters share a block: bit 0 of the index picks even or odd registers, bit 1 the byte
    // lane. Filter 6 has values from 4352 and masks from 3104 in the upper lane, so frame byte 10
    // is compared with 4372 when bit 2 of 3106 is set.
    const uint32_t shift = (index & 2) != 0 ? 8 : 0;
    const uint32_t valueFirst = kFlexValueTable + kFlexValueBlock * (index / 4) + (index % 2);
    const uint32_t maskFirst = kFlexMaskTable + kFlexMaskBlock * (index / 4) + (index % 2);
    bool anyMasked = false;
    for (uint32_t n = 0; n < kFlexibleFilterSize; ++n) {
        const uint8_t maskByte = static_cast<uint8_t>(m_phy.GetIndirect(page, maskFirst + 2 * (n / 8)) >> shift);
        if (((maskByte >> (n % 8)) & 1) == 0) {
            continue;
        }
        anyMasked = true;
        const uint8_t expected = static_cast<uint8_t>(m_phy.GetIndirect(page, valueFirst + 2 * n) >> shift);
        // A masked byte past the frame's end fails the filter.
        if (n >= frame.size() || frame[n] != expected) {
            return false;
        }
    }
    // An all-clear mask gives false, so an enabled but unprogrammed filter never wakes.
    return anyMasked;
}

void PhyWakeUnit::Wake(const Status& status)
{
    const uint32_t page = PhyModel::kWakeupPage;
    // A nonzero word means an earlier wake is unread; this one is dropped, with no PME and no
    // count.
    if (m_phy.GetIndirect(page, kWakeUpStatus) != 0 || m_phy.GetIndirect(page, kWakeUpStatus2) != 0 ||
        m_phy.GetIndirect(page, kWakeUpStatus2 + 2) != 0 || m_phy.GetIndirect(page, kWakeUpStatus2 + 4) != 0) {
        return;  // latched by an earlier wake
    }
    m_phy.SetIndirect(page, kWakeUpStatus, status.words[0]);
    for (uint32_t w = 1; w < 4; ++w) {
        m_phy.SetIndirect(page, kWakeUpStatus2 + 2 * (w - 1), status.words[w]);
    }
    ++m_wakes;
    m_config.SignalPme();
}

}  // namespace device_model
