#pragma once
// A plain reference for the transmit path's decisions: what one packet,
// taken alone, turns into under the grants in force (refused, or the context
// descriptor it needs and its one or two data descriptors), and what it
// counts; and a check of the descriptors the driver handed the controller in
// one advance against the reference's, packet by packet. The reference is
// written from the record's and the descriptors' tables, step by step, with
// no reuse of any kind: the driver's cached or table-driven decisions must
// come out the same for every packet.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceModel/DescriptorRing.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/NetAdapter.h"

namespace testing_support {

struct TxGrants {
    bool ipv4 = false;
    bool tcp = false;
    bool udp = false;
    bool lsoIpv4 = false;
    bool lsoIpv6 = false;
    bool usoIpv4 = false;
    bool usoIpv6 = false;
};

// What the queue was set up with.
struct TxQueueSettings {
    uint32_t maxPacketLength = 1514;
    // "LsoWorkaroundFirstDescriptorLength"; 0 splits nothing.
    uint16_t firstDescriptorLength = 0;
};

struct TxReferenceCounts {
    uint64_t transmitted = 0;
    uint64_t ipChecksum = 0;
    uint64_t tcpChecksum = 0;
    uint64_t udpChecksum = 0;
    uint64_t vlan = 0;
    uint64_t discarded = 0;
    uint64_t mssWithoutOffload = 0;
    uint64_t contextDescriptors = 0;
};

// One 16-byte descriptor, the status byte (which the controller writes back) left out.
using TxDescriptorBytes = std::array<uint8_t, 16>;

struct TxReferenceSend {
    bool refused = true;
    TxDescriptorBytes context{};
    // The data descriptors without their buffer address, one or two (a
    // segmented packet split); `offsets` is where in the packet each one's
    // buffer starts. In place: a fuzz target decides a few thousand packets a
    // second, and two allocations for each were a twentieth of its time.
    uint32_t dataCount = 0;
    std::array<TxDescriptorBytes, 2> data{};
    std::array<uint32_t, 2> offsets{};

    void AddData(const TxDescriptorBytes& descriptor, uint32_t offset)
    {
        data[dataCount] = descriptor;
        offsets[dataCount] = offset;
        ++dataCount;
    }
};

namespace tx_reference {

inline void Put(TxDescriptorBytes& bytes, size_t at, uint64_t value, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The descriptor's upper half as the reference writes it: command and length, packet options, tag.
inline TxDescriptorBytes DataDescriptor(uint32_t command, uint8_t options, uint16_t tag)
{
    TxDescriptorBytes bytes{};
    Put(bytes, 8, command, 4);
    bytes[13] = options;
    Put(bytes, 14, tag, 2);
    return bytes;
}

}  // namespace tx_reference

// The packet alone, as the transmit queue and the product ring decide it.
inline TxReferenceSend DecideAlone(const platform::netadapter::TxPacket& packet, const TxGrants& grants,
                                   const TxQueueSettings& settings, TxReferenceCounts& counts)
{
    using tx_reference::Put;
    TxReferenceSend send;
    if (packet.fragments.size() != 1) {
        ++counts.discarded;
        return send;
    }
    const uint32_t length = static_cast<uint32_t>(packet.fragments[0].size());
    const uint32_t l2 = packet.layout.Layer2HeaderLength;
    const uint32_t l3 = packet.layout.Layer3HeaderLength;
    const uint32_t l4 = packet.layout.Layer4HeaderLength;
    const uint32_t l3Kind = packet.layout.Layer3Type;
    const bool ipv4 = l3Kind >= 1 && l3Kind <= 3;
    const bool ipv6 = l3Kind >= 4 && l3Kind <= 6;
    const uint32_t l4Type = packet.layout.Layer4Type <= 4 ? packet.layout.Layer4Type : 0;
    const bool tcp = l4Type == 1;
    const bool udp = l4Type == 2;

    const bool tagged = packet.tag.PriorityCodePoint != 0 || packet.tag.VlanIdentifier != 0;
    if (tagged) {
        ++counts.vlan;
    }
    const uint32_t headers = l2 + l3 + l4;
    if (length > 0xFFFF || headers > length) {
        ++counts.discarded;
        return send;
    }
    // Segmentation first: a packet meant for it is not held to the longest
    // unsegmented length and asks for no checksum.
    const uint32_t mss = packet.mss & 0xFFFFF;
    bool segmented = false;
    const bool anySegmentation = grants.lsoIpv4 || grants.lsoIpv6 || grants.usoIpv4 || grants.usoIpv6;
    if (anySegmentation && mss != 0) {
        const bool lso = ipv4 ? grants.lsoIpv4 : ipv6 ? grants.lsoIpv6 : false;
        const bool uso = ipv4 ? grants.usoIpv4 : ipv6 ? grants.usoIpv6 : false;
        // Large send or UDP segmentation, whichever of the two the packet's
        // IP version has granted: either cuts the packet alike.
        segmented = lso || uso;
    }
    bool ipv4Checksum = false;
    bool tcpChecksum = false;
    bool udpChecksum = false;
    if (segmented) {
        if (l3 == 0 || l4 == 0) {
            ++counts.discarded;
            return send;
        }
    } else {
        if (length > settings.maxPacketLength) {
            ++counts.discarded;
            return send;
        }
        if (l2 != 0 && l3 != 0) {
            ipv4Checksum = packet.checksum.Layer3 == 2 && grants.ipv4 && ipv4;
            udpChecksum = packet.checksum.Layer4 == 2 && packet.layout.Layer4Type == 2 && grants.udp;
            tcpChecksum = packet.checksum.Layer4 == 2 && packet.layout.Layer4Type == 1 && grants.tcp;
            counts.ipChecksum += ipv4Checksum;
            counts.udpChecksum += udpChecksum;
            counts.tcpChecksum += tcpChecksum;
            if (packet.checksum.Layer4 == 0 && mss != 0) {
                ++counts.mssWithoutOffload;
                ++counts.discarded;
                return send;
            }
        }
    }
    ++counts.transmitted;
    send.refused = false;

    // The context descriptor: the checksum offsets, and for a segmented
    // packet the header length, the payload length and the MSS.
    const uint32_t ipEnd = (l2 + l3) & 0xFF;
    uint32_t contextCommand = (tcp ? 0x01000000u : 0) | 0x20000000u;
    uint8_t options = static_cast<uint8_t>((tcpChecksum || udpChecksum ? 2 : 0) | (ipv4Checksum ? 1 : 0));
    uint32_t dataSegmentation = 0;
    if (segmented) {
        contextCommand |= ((length - headers) & 0xFFFFF) | 0x04000000u;
        options = ipv6 ? 2 : 3;
        if (!ipv6) {
            contextCommand |= 0x02000000u;
        }
        dataSegmentation = 0x04000000u;
    }
    TxDescriptorBytes& context = send.context;
    context[0] = static_cast<uint8_t>(l2);
    context[1] = static_cast<uint8_t>(ipv4 ? l2 + 10 : 0);
    Put(context, 2, ipEnd == 0 ? 0xFFFF : ipEnd - 1, 2);
    context[4] = static_cast<uint8_t>(ipEnd);
    context[5] = static_cast<uint8_t>(ipEnd + (tcp ? 16 : udp ? 6 : 0));
    Put(context, 8, contextCommand, 4);
    context[13] = segmented ? static_cast<uint8_t>(headers) : 0;
    Put(context, 14, segmented ? (mss & 0xFFFF) : 0, 2);

    // The data descriptors: one, or two when a segmented packet is split.
    const uint16_t tag =
        tagged ? static_cast<uint16_t>(((packet.tag.PriorityCodePoint & 7) << 13) | (packet.tag.VlanIdentifier & 0xFFF))
               : 0;
    const uint32_t vlanBit = tagged ? 0x40000000u : 0;
    const uint32_t first = settings.firstDescriptorLength;
    if (segmented && first != 0 && length > first) {
        send.AddData(tx_reference::DataDescriptor(first | 0x22100000u | vlanBit | dataSegmentation, options, tag), 0);
        send.AddData(
            tx_reference::DataDescriptor((length - first) | 0x2B100000u | vlanBit | dataSegmentation, options, tag),
            first);
    } else {
        send.AddData(tx_reference::DataDescriptor(length | 0x2B100000u | vlanBit | dataSegmentation, options, tag), 0);
    }
    return send;
}

// What the driver handed the controller in one advance: the descriptors from
// the tail before it to the tail after it, read from the ring as the
// controller reads them, against the packets of that advance in order (each
// with the reference's decision under the grants it was decided under). The
// context descriptor the controller holds is carried from advance to
// advance. The buffers must still be the packets' (held by the class
// extension until they come back). Returns what differs, or "".
class TxDescriptorCheck {
public:
    struct Posted {
        const platform::netadapter::TxPacket* packet;
        TxReferenceSend send;
    };

    // The ring was (re)started: the controller holds no context descriptor.
    void Restart() { m_context = TxDescriptorBytes{}; }

    std::string Check(device_model::DescriptorRing& ring, uint32_t tailBefore, const std::vector<Posted>& posted,
                      TxReferenceCounts& counts)
    {
        const uint32_t slots = ring.DescriptorCount();
        const uint32_t tail = ring.Tail();
        uint32_t slot = tailBefore;
        auto next = [&](TxDescriptorBytes& bytes, uint64_t& address) {
            if (slots == 0 || slot == tail) {
                return false;
            }
            uint8_t raw[16];
            if (!platform::dma::DeviceRead(ring.BaseAddress() + uint64_t{16} * slot, raw, sizeof(raw))) {
                return false;
            }
            std::memcpy(bytes.data(), raw, bytes.size());
            bytes[12] = 0;  // the status the controller writes back
            address = 0;
            if (((bytes[10] >> 4) & 0xF) == 1) {
                // A data descriptor: its buffer is checked by what it holds.
                std::memcpy(&address, raw, sizeof(address));
                std::memset(bytes.data(), 0, 8);
            }
            slot = (slot + 1) % slots;
            return true;
        };
        for (size_t k = 0; k < posted.size(); ++k) {
            const TxReferenceSend& send = posted[k].send;
            if (send.refused || posted[k].packet->ignore) {
                continue;
            }
            TxDescriptorBytes bytes;
            uint64_t address = 0;
            if (send.context != m_context) {
                if (!next(bytes, address)) {
                    return Say(k, "no context descriptor where one was due");
                }
                if (bytes != send.context) {
                    return Say(k, "context descriptor " + Hex(bytes) + ", the reference's " + Hex(send.context));
                }
                m_context = send.context;
                ++counts.contextDescriptors;
            }
            const std::vector<uint8_t>& data = posted[k].packet->fragments[0];
            for (uint32_t d = 0; d < send.dataCount; ++d) {
                if (!next(bytes, address)) {
                    return Say(k, "a data descriptor missing");
                }
                if (bytes != send.data[d]) {
                    return Say(k, "data descriptor " + std::to_string(d) + " " + Hex(bytes) + ", the reference's " +
                                      Hex(send.data[d]));
                }
                const uint32_t covered = static_cast<uint32_t>(bytes[8] | bytes[9] << 8);
                if (m_buffer.size() < covered) {
                    m_buffer.resize(covered);
                }
                if (covered != 0 && (!platform::dma::DeviceRead(address, m_buffer.data(), covered) ||
                                     std::memcmp(m_buffer.data(), data.data() + send.offsets[d], covered) != 0)) {
                    return Say(k, "data descriptor " + std::to_string(d) + " does not point at the packet's bytes");
                }
            }
        }
        if (slot != tail) {
            return "descriptors beyond what the packets of the advance need";
        }
        return "";
    }

private:
    static std::string Hex(const TxDescriptorBytes& bytes)
    {
        std::string text;
        char digits[4];
        for (uint8_t byte : bytes) {
            std::snprintf(digits, sizeof(digits), "%02x", byte);
            text += digits;
        }
        return text;
    }
    static std::string Say(size_t packet, const std::string& what)
    {
        return "packet " + std::to_string(packet) + " of the advance: " + what;
    }

    TxDescriptorBytes m_context{};
    // What a data descriptor's buffer holds, read as the controller reads
    // it, in storage kept from packet to packet (a large send's is 64 KiB).
    std::vector<uint8_t> m_buffer;
};

// The reference's decisions for the packets of one advance, in order (an
// ignored one has none, and is not refused), into `posted` (emptied first:
// a caller that keeps it allocates nothing from advance to advance); the
// grants change to `changed` right after the first `changeAfter` packets (0:
// before the first), and `grants` is left as the advance leaves them.
template <typename Packets>
void DecideAdvance(const Packets& packets, TxGrants& grants, unsigned changeAfter, const TxGrants& changed,
                   const TxQueueSettings& settings, TxReferenceCounts& counts,
                   std::vector<TxDescriptorCheck::Posted>& posted)
{
    posted.clear();
    posted.reserve(packets.size());
    unsigned decided = 0;
    for (const platform::netadapter::TxPacket& packet : packets) {
        if (decided++ == changeAfter) {
            grants = changed;
        }
        TxReferenceSend send;
        if (packet.ignore) {
            send.refused = false;
        } else {
            send = DecideAlone(packet, grants, settings, counts);
        }
        posted.push_back({&packet, send});
    }
    if (decided == changeAfter) {
        grants = changed;
    }
}

template <typename Packets>
std::vector<TxDescriptorCheck::Posted> DecideAdvance(const Packets& packets, TxGrants& grants, unsigned changeAfter,
                                                     const TxGrants& changed, const TxQueueSettings& settings,
                                                     TxReferenceCounts& counts)
{
    std::vector<TxDescriptorCheck::Posted> posted;
    DecideAdvance(packets, grants, changeAfter, changed, settings, counts, posted);
    return posted;
}

}  // namespace testing_support
