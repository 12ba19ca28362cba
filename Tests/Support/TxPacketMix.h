#pragma once
// Random transmit packets and grants for the transmit path's differential
// checks, drawn from any source of choices: `below(n)` gives a number under n
// (a seeded generator in a test, the fuzzer's input in a fuzz target). The
// packets are of every kind the stack sends, and some it should not: layer
// kinds, lengths up to a large send, TCP options, header lengths right or
// not, checksum actions, MSS values, VLAN and priority, more than one
// fragment, a buffer offset.
#include <cstdint>
#include <vector>

#include "Support/TxDecisionReference.h"
#include "Support/TxPackets.h"

namespace testing_support {

template <typename Below>
TxGrants MixedTxGrants(Below&& below)
{
    const unsigned bits = below(128);
    return TxGrants{(bits & 1) != 0,  (bits & 2) != 0,  (bits & 4) != 0, (bits & 8) != 0,
                    (bits & 16) != 0, (bits & 32) != 0, (bits & 64) != 0};
}

// Into `packet`, whose fragment storage it reuses.
template <typename Below>
void MixedTxPacket(Below&& below, platform::netadapter::TxPacket& packet)
{
    auto oneIn = [&below](unsigned n) { return below(n) == 0; };
    PacketSpec shape;
    shape.l3 = static_cast<PacketL3>(below(3));
    shape.l4 = static_cast<PacketL4>(below(3));
    shape.tcpOptions = 4 * below(11);
    const unsigned size = below(10);
    shape.payload = size < 6 ? below(200) : size < 9 ? below(1600) : 1000 + below(66000);
    shape.payloadSeed = static_cast<uint8_t>(below(256));
    // Segment sizes the model cuts a large send at in a few dozen frames at most.
    const uint32_t msses[] = {0, 0, 0, 536, 1448, 1460, 8000, 0x10000 | 1000};
    const bool checksums = !oneIn(4);
    MakeTxPacket(shape, checksums, msses[below(8)], packet);
    if (oneIn(6)) {
        packet.layout.Layer2HeaderLength = oneIn(3) ? 0 : below(128);
        packet.layout.Layer3HeaderLength = oneIn(3) ? 0 : below(512);
        packet.layout.Layer4HeaderLength = oneIn(3) ? 0 : below(256);
    }
    if (oneIn(8)) {
        packet.layout.Layer3Type = below(16);
        packet.layout.Layer4Type = below(16);
    }
    if (oneIn(5)) {
        const unsigned checksum = below(64);
        packet.checksum.Layer2 = checksum & 3;
        packet.checksum.Layer3 = (checksum >> 2) & 3;
        packet.checksum.Layer4 = (checksum >> 4) & 3;
    }
    if (oneIn(4)) {
        packet.tag.PriorityCodePoint = below(8);
        packet.tag.VlanIdentifier = below(4096);
    }
    if (oneIn(20)) {
        SetFragmentCount(packet, 2);
        packet.fragments[1].assign(1 + below(100), 0x33);
    }
    packet.offset = static_cast<uint16_t>(oneIn(2) ? 0 : below(1024));
}

template <typename Below>
platform::netadapter::TxPacket MixedTxPacket(Below&& below)
{
    platform::netadapter::TxPacket packet;
    MixedTxPacket(below, packet);
    return packet;
}

}  // namespace testing_support
