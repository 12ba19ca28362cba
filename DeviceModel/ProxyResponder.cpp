/*
 * Answers ARP requests and IPv6 neighbour solicitations for the sleeping host from the addresses
 * programmed into the PHY's wake-up page. Each frame heard at the device's end of the wire is
 * dropped unless the device is in low power and its CRC is valid; ReadProgrammed then reads the
 * whole configuration afresh, and FrameArrived hands the frame to AnswerArp or AnswerSolicitation
 * by EtherType and destination. Replies are built from scratch, padded to the 60-byte minimum and
 * sent from the device side with a new CRC, and each sent reply bumps its counter.
 */
#include "DeviceModel/ProxyResponder.h"

#include <cstring>

#include "DeviceModel/FrameInspection.h"

namespace device_model {

namespace {

constexpr size_t kEthernetHeader = 14;
constexpr size_t kMinimumFrame = 60;  // without the frame check sequence
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr uint16_t kArpRequest = 1;
constexpr uint16_t kArpReply = 2;
constexpr size_t kArpLength = 28;
constexpr size_t kIpv6Header = 40;
constexpr uint8_t kNextHeaderIcmpv6 = 58;
constexpr uint8_t kHopLimit = 255;
constexpr uint8_t kNeighbourSolicitation = 135;
constexpr uint8_t kNeighbourAdvertisement = 136;
constexpr size_t kSolicitationLength = 24;  // type, code, checksum, reserved, target
constexpr uint8_t kOptionTargetLinkLayerAddress = 2;
constexpr uint8_t kAdvertisementSolicited = 0x40;
constexpr uint8_t kAdvertisementOverride = 0x20;

// Network byte order: bytes 0x08, 0x06 read as 0x0806. Callers check that at + 1 is in range
// first.
uint16_t Big16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] << 8 | bytes[at + 1]); }

void PutBig16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

bool IsBroadcast(const uint8_t* mac)
{
    for (int i = 0; i < 6; ++i) {
        if (mac[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

bool IsUnspecified(const uint8_t* address)
{
    for (int i = 0; i < 16; ++i) {
        if (address[i] != 0) {
            return false;
        }
    }
    return true;
}

// ff02::1:ffXX:XXXX, the group a solicitation for `target` is sent to.
bool IsSolicitedNodeGroupOf(const uint8_t* address, const uint8_t* target)
{
    static const uint8_t prefix[13] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF};
    return std::memcmp(address, prefix, sizeof(prefix)) == 0 && std::memcmp(address + 13, target + 13, 3) == 0;
}

// Two address bytes per register, the lower-numbered in bits 0-7.
void Unpack(PhyModel& phy, uint32_t firstRegister, uint8_t* bytes, size_t count)
{
    // Reads count / 2 registers: three for a MAC, two for IPv4, eight for an IPv6 address.
    for (size_t k = 0; k < count / 2; ++k) {
        const uint16_t value = phy.GetIndirect(PhyModel::kWakeupPage, firstRegister + uint32_t(k));
        bytes[2 * k] = static_cast<uint8_t>(value);
        bytes[2 * k + 1] = static_cast<uint8_t>(value >> 8);
    }
}

void PadAndSend(Wire& wire, std::vector<uint8_t> frame)
{
    if (frame.size() < kMinimumFrame) {
        // A 42-byte ARP reply gains 18 zero bytes; the 86-byte advertisement goes out unchanged.
        frame.resize(kMinimumFrame, 0);
    }
    wire.SendWithCrc(WireSide::Device, std::move(frame));
}

}  // namespace

ProxyResponder::ProxyResponder(PhyModel& phy, Wire& wire) : m_phy(phy), m_wire(wire)
{
    // Overwrites the whole control register, so the mode, microcode and answering bits start clear
    // until the driver sets them.
    m_phy.SetIndirect(PhyModel::kWakeupPage, kProxyControl, kProxyReady);
    m_wire.AddListener(WireSide::Device, this);
}

ProxyResponder::~ProxyResponder() { m_wire.RemoveListener(WireSide::Device, this); }

bool ProxyResponder::ReadProgrammed(Programmed& programmed)
{
    const uint16_t control = m_phy.GetIndirect(PhyModel::kWakeupPage, kProxyControl);
    // Proxy mode and the microcode-written bit are both needed; either alone disables every
    // answer.
    if ((control & (kProxyModeOn | kMicrocodeWritten)) != (kProxyModeOn | kMicrocodeWritten)) {
        return false;
    }
    if ((m_phy.GetIndirect(PhyModel::kWakeupPage, kReceiveAddress + 3) & kReceiveAddressValid) == 0) {
        return false;
    }
    Unpack(m_phy, kReceiveAddress, programmed.mac, sizeof(programmed.mac));
    programmed.arp = (control & kArpAnswering) != 0;
    // Neighbour answering needs its bit in both control registers.
    programmed.ns = (control & kNsAnswering) != 0 &&
                    (m_phy.GetIndirect(PhyModel::kWakeupPage, kProxyControl2) & kNsAnswering2) != 0;
    const uint16_t valid = m_phy.GetIndirect(PhyModel::kWakeupPage, kAddressValid);
    programmed.ipv4Valid = (valid & kIpv4Valid) != 0;
    Unpack(m_phy, kIpv4Address, programmed.ipv4, sizeof(programmed.ipv4));
    for (uint32_t n = 0; n < kIpv6Addresses; ++n) {
        // Slot 0's flag is bit 7 of the valid register, slot 1's bit 6, and so on downward; each
        // slot spans eight registers.
        programmed.ipv6Valid[n] = (valid & (1u << (7 - n))) != 0;
        Unpack(m_phy, kFirstIpv6Address + 8 * n, programmed.ipv6[n], sizeof(programmed.ipv6[n]));
    }
    return true;
}

void ProxyResponder::FrameArrived(const WireFrame& frame)
{
    // Tested before any register is read, so frames heard while awake or with a bad CRC cost
    // nothing.
    if (!m_phy.IsLowPower() || !frame.HasValidCrc()) {
        return;
    }
    Programmed programmed;
    if (!ReadProgrammed(programmed)) {
        return;
    }
    const std::vector<uint8_t> bytes = frame.WithoutCrc();
    if (bytes.size() < kEthernetHeader) {
        return;
    }
    const bool toUs = std::memcmp(bytes.data(), programmed.mac, 6) == 0;
    const uint16_t etherType = Big16(bytes, 12);
    if (etherType == kEtherTypeArp && programmed.arp && (toUs || IsBroadcast(bytes.data()))) {
        AnswerArp(programmed, bytes);
    } else if (etherType == kEtherTypeIpv6 && programmed.ns && (toUs || (bytes[0] == 0x33 && bytes[1] == 0x33))) {
        AnswerSolicitation(programmed, bytes);
    }
}

void ProxyResponder::AnswerArp(const Programmed& programmed, const std::vector<uint8_t>& frame)
{
    if (frame.size() < kEthernetHeader + kArpLength || !programmed.ipv4Valid) {
        return;
    }
    const size_t arp = kEthernetHeader;
    // Ethernet and IPv4, 6- and 4-byte addresses, a request.
    if (Big16(frame, arp) != 1 || Big16(frame, arp + 2) != 0x0800 || frame[arp + 4] != 6 || frame[arp + 5] != 4 ||
        Big16(frame, arp + 6) != kArpRequest) {
        return;
    }
    // Offsets in the ARP body: sender hardware 8, sender protocol 14, target hardware 18, target
    // protocol 24; the target hardware field of the request is not looked at.
    const uint8_t* senderMac = &frame[arp + 8];
    const uint8_t* senderIp = &frame[arp + 14];
    const uint8_t* targetIp = &frame[arp + 24];
    if (std::memcmp(targetIp, programmed.ipv4, 4) != 0) {
        return;
    }
    // Roles swap: our MAC and IPv4 address become the sender, the requester's become the target
    // and the Ethernet destination.
    std::vector<uint8_t> reply(kEthernetHeader + kArpLength, 0);
    std::memcpy(&reply[0], senderMac, 6);
    std::memcpy(&reply[6], programmed.mac, 6);
    PutBig16(reply, 12, kEtherTypeArp);
    PutBig16(reply, arp, 1);
    PutBig16(reply, arp + 2, 0x0800);
    reply[arp + 4] = 6;
    reply[arp + 5] = 4;
    PutBig16(reply, arp + 6, kArpReply);
    std::memcpy(&reply[arp + 8], programmed.mac, 6);
    std::memcpy(&reply[arp + 14], programmed.ipv4, 4);
    std::memcpy(&reply[arp + 18], senderMac, 6);
    std::memcpy(&reply[arp + 24], senderIp, 4);
    ++m_arpReplies;
    PadAndSend(m_wire, std::move(reply));
}

void ProxyResponder::AnswerSolicitation(const Programmed& programmed, const std::vector<uint8_t>& frame)
{
    const size_t ip = kEthernetHeader;
    const size_t icmp = ip + kIpv6Header;
    // Needs 14 + 40 + 24 = 78 bytes and a hop limit of exactly 255; a packet with extension
    // headers fails the next-header test.
    if (frame.size() < icmp + kSolicitationLength || (frame[ip] >> 4) != 6 || frame[ip + 6] != kNextHeaderIcmpv6 ||
        frame[ip + 7] != kHopLimit || frame[icmp] != kNeighbourSolicitation || frame[icmp + 1] != 0) {
        return;
    }
    const uint8_t* source = &frame[ip + 8];
    const uint8_t* destination = &frame[ip + 24];
    const uint8_t* target = &frame[icmp + 8];
    int slot = -1;
    // The first valid slot holding the target decides; only whether one exists matters afterwards.
    for (uint32_t n = 0; n < kIpv6Addresses; ++n) {
        if (programmed.ipv6Valid[n] && std::memcmp(programmed.ipv6[n], target, 16) == 0) {
            slot = int(n);
            break;
        }
    }
    // Besides the target itself, its solicited-node group is accepted: a target ending ab:cd:ef
    // means ff02::1:ffab:cdef.
    if (slot < 0 || (std::memcmp(destination, target, 16) != 0 && !IsSolicitedNodeGroupOf(destination, target))) {
        return;
    }
    static const uint8_t allNodes[16] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    const bool fromUnspecified = IsUnspecified(source);
    const size_t advertisementLength = 24 + 8;
    std::vector<uint8_t> reply(icmp + advertisementLength, 0);
    // An unspecified source marks a duplicate-address check; the answer then goes to all nodes,
    // 33:33:00:00:00:01 and ff02::1, with the Solicited flag clear.
    if (fromUnspecified) {
        const uint8_t group[6] = {0x33, 0x33, 0, 0, 0, 0x01};
        std::memcpy(&reply[0], group, 6);
    } else {
        std::memcpy(&reply[0], &frame[6], 6);
    }
    std::memcpy(&reply[6], programmed.mac, 6);
    PutBig16(reply, 12, kEtherTypeIpv6);
    // Version 6, traffic class and flow label zero; the payload is 24 advertisement bytes plus one
    // 8-byte option.
    reply[ip] = 0x60;
    PutBig16(reply, ip + 4, uint16_t(advertisementLength));
    reply[ip + 6] = kNextHeaderIcmpv6;
    reply[ip + 7] = kHopLimit;
    // The advertisement's source is the very target address it answers for.
    std::memcpy(&reply[ip + 8], target, 16);
    std::memcpy(&reply[ip + 24], fromUnspecified ? allNodes : source, 16);
    reply[icmp] = kNeighbourAdvertisement;
    // Override is always set, so receivers replace any cached link-layer address for the target.
    reply[icmp + 4] = static_cast<uint8_t>((fromUnspecified ? 0 : kAdvertisementSolicited) | kAdvertisementOverride);
    std::memcpy(&reply[icmp + 8], target, 16);
    reply[icmp + 24] = kOptionTargetLinkLayerAddress;
    reply[icmp + 25] = 1;  // in units of 8 bytes
    std::memcpy(&reply[icmp + 26], programmed.mac, 6);
    // Pseudo-header: both addresses, the upper-layer length and the next header.
    uint32_t pseudo = OnesComplementSum(&reply[ip + 8], 32);
    // Adds 32 + 58 = 90 for the upper-layer length and next header to the sum of both addresses,
    // bytes ip + 8 to ip + 40.
    pseudo += uint32_t(advertisementLength) + kNextHeaderIcmpv6;
    // The checksum field at icmp + 2 is still zero while the message is summed; its complement is
    // stored after.
    const uint16_t sum = OnesComplementSum(&reply[icmp], advertisementLength, pseudo);
    PutBig16(reply, icmp + 2, static_cast<uint16_t>(~sum));
    ++m_neighbourAdvertisements;
    PadAndSend(m_wire, std::move(reply));
}

}  // namespace device_model
