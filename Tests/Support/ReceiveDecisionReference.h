#pragma once
// What the receive path must make of one written-back descriptor, worked out
// afresh for it alone, plainly, from the descriptor and packet rules: whether
// the packet is handed back ignored, its layout, checksum results and 802.1Q
// tag, and what it adds to each counter. The differential property test and
// fuzz target compare every packet the real queues indicate with it, so that a
// decision the driver shares wrongly between frames (a field it leaves out of
// what it decides from, an enable it reads stale) shows on the packet where
// it went wrong. Nothing here reads the driver's own tables.
#include <cstdint>
#include <cstdio>
#include <string>

#include "NetAdapter/NetAdapterRxQueue.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/Dma.h"

namespace testing_support {

// One descriptor as the controller writes it back.
struct ReceiveWriteBack {
    uint32_t status;
    uint16_t length;
    uint16_t vlanTag;
};

// The receive checksum enables the class extension granted.
struct ReceiveGrant {
    bool ipv4;
    bool tcp;
    bool udp;
};

// The counters of the adapter's receive queue that a packet moves, and the
// ring's dropped-packet counter.
struct ReceiveCounts {
    uint64_t counters[net_adapter::NetAdapterRxQueue::CounterCount] = {};
    uint64_t dropped = 0;

    void Add(net_adapter::NetAdapterRxQueue::Counter counter) { ++counters[counter]; }
};

struct ReceiveExpectation {
    bool ignore = false;
    uint16_t length = 0;
    UINT32 layer3 = 0;
    UINT32 layer4 = 0;
    // Zero where the queue has no checksum extension.
    NET_PACKET_CHECKSUM checksum{};
    // Zero where the frame has no stripped tag or the queue no 802.1Q extension.
    uint16_t priority = 0;
    uint16_t vlanId = 0;
};

inline ReceiveExpectation ExpectedReceive(const ReceiveWriteBack& writeBack, uint32_t bufferCapacity,
                                          const ReceiveGrant& grant, bool checksumExtension, bool ieee8021qExtension,
                                          ReceiveCounts& counts)
{
    using Q = net_adapter::NetAdapterRxQueue;
    const uint32_t status = writeBack.status;
    ReceiveExpectation expected;
    counts.Add(Q::ReceivedFrames);

    // The record of the descriptor.
    const bool error = (status & 0x81000000u) != 0;
    if (error) {
        ++counts.dropped;
    }
    if (error || writeBack.length == 0 || writeBack.length > bufferCapacity) {
        expected.ignore = true;
        counts.Add(Q::IgnoredFragments);
        if (writeBack.length == 0) {
            counts.Add(Q::FragmentValidLengthZero);
        }
        if (!error && writeBack.length > bufferCapacity) {
            counts.Add(Q::FragmentLengthBeyondCapacity);
        }
        return expected;
    }
    expected.length = writeBack.length;
    const uint32_t packetType = (status >> 16) & 0xF;
    const bool layer2Only = packetType == 0;
    bool ipv4 = false;
    bool ipv6 = false;
    switch (packetType) {
    case 1: case 2: case 7: case 8: ipv4 = true; break;
    case 3: case 4: case 9: case 10: ipv4 = true; ipv6 = true; break;
    case 5: case 6: case 11: case 12: ipv6 = true; break;
    default: break;
    }
    const bool layer4Evaluated = !layer2Only && (status & 0x20) != 0;
    const bool tcp = layer4Evaluated && (status & 0x10) == 0;
    const bool udp = layer4Evaluated && (status & 0x10) != 0;
    const bool ipv4Good = !layer2Only && (status & 0x40) != 0 && (status & (1u << 30)) == 0;
    const bool layer4Good = layer4Evaluated && (status & (1u << 29)) == 0;
    const bool tagged = (status & 0x8) != 0;

    // The packet's layout.
    if (layer2Only) {
        counts.Add(Q::Layer2RawPackets);
    } else {
        expected.layer3 = ipv4 && !ipv6 ? NetPacketLayer3TypeIPv4UnspecifiedOptions
                          : ipv6 && !ipv4 ? NetPacketLayer3TypeIPv6UnspecifiedExtensions
                                          : NetPacketLayer3TypeUnspecified;
        expected.layer4 = tcp && !udp ? NetPacketLayer4TypeTcp : udp && !tcp ? NetPacketLayer4TypeUdp
                                                                            : NetPacketLayer4TypeUnspecified;
        if (ipv4) {
            counts.Add(Q::Layer3Ipv4Packets);
        }
        if (ipv6) {
            counts.Add(Q::Layer3Ipv6Packets);
        }
        if (!ipv4 && !ipv6) {
            counts.Add(Q::Layer3UnspecifiedPackets);
        }
        if (ipv4 && ipv6) {
            counts.Add(Q::Layer3BothIpv4Ipv6);
        }
        if (tcp) {
            counts.Add(Q::Layer4TcpPackets);
        }
        if (udp) {
            counts.Add(Q::Layer4UdpPackets);
        }
        if (!tcp && !udp) {
            counts.Add(Q::Layer4UnspecifiedPackets);
        }
    }

    // The checksum results, under the enables granted when the packet is indicated.
    if (checksumExtension) {
        expected.checksum.Layer2 = NetPacketRxChecksumEvaluationValid;
        if (grant.ipv4 && ipv4) {
            expected.checksum.Layer3 = ipv4Good ? NetPacketRxChecksumEvaluationValid : NetPacketRxChecksumEvaluationInvalid;
        }
        if ((ipv4 || ipv6) && ((tcp && grant.tcp) || (udp && grant.udp))) {
            expected.checksum.Layer4 =
                layer4Good ? NetPacketRxChecksumEvaluationValid : NetPacketRxChecksumEvaluationInvalid;
        }
        if (ipv4 && !ipv4Good) {
            counts.Add(Q::Layer3Ipv4ChecksumErrors);
        }
        if (tcp && !layer4Good) {
            counts.Add(Q::Layer4TcpChecksumErrors);
        }
        if (udp && !layer4Good) {
            counts.Add(Q::Layer4UdpChecksumErrors);
        }
    }

    if (tagged && ieee8021qExtension) {
        expected.priority = writeBack.vlanTag >> 13;
        expected.vlanId = writeBack.vlanTag & 0xFFF;
        counts.Add(Q::ReceivedVlanPriorityFrames);
    }
    return expected;
}

// The differences between an indicated packet and what was expected of it,
// empty when there are none.
inline std::string ReceiveMismatch(const ReceiveExpectation& expected, bool ignore, uint16_t fragmentCount,
                                   size_t bytes, const NET_PACKET_LAYOUT& layout, const NET_PACKET_CHECKSUM& checksum,
                                   const NET_PACKET_IEEE8021Q& tag)
{
    char text[256];
    if (ignore != expected.ignore) {
        std::snprintf(text, sizeof(text), "ignore %d, expected %d", ignore, expected.ignore);
        return text;
    }
    if (ignore) {
        return {};
    }
    if (fragmentCount != 1 || bytes != expected.length || layout.Layer2Type != NetPacketLayer2TypeEthernet ||
        layout.Layer3Type != expected.layer3 || layout.Layer4Type != expected.layer4 ||
        layout.Layer2HeaderLength != 0 || layout.Layer3HeaderLength != 0 || layout.Layer4HeaderLength != 0 ||
        checksum.Layer2 != expected.checksum.Layer2 || checksum.Layer3 != expected.checksum.Layer3 ||
        checksum.Layer4 != expected.checksum.Layer4 || tag.PriorityCodePoint != expected.priority ||
        tag.VlanIdentifier != expected.vlanId) {
        std::snprintf(text, sizeof(text),
                      "fragments %u, %zu bytes, layout %u/%u/%u, checksum %u/%u/%u, tag %u/%u; expected %u bytes, "
                      "layout 2/%u/%u, checksum %u/%u/%u, tag %u/%u",
                      fragmentCount, bytes, unsigned(layout.Layer2Type), unsigned(layout.Layer3Type),
                      unsigned(layout.Layer4Type), unsigned(checksum.Layer2), unsigned(checksum.Layer3),
                      unsigned(checksum.Layer4), unsigned(tag.PriorityCodePoint), unsigned(tag.VlanIdentifier),
                      unsigned(expected.length), unsigned(expected.layer3), unsigned(expected.layer4),
                      unsigned(expected.checksum.Layer2), unsigned(expected.checksum.Layer3),
                      unsigned(expected.checksum.Layer4), unsigned(expected.priority), unsigned(expected.vlanId));
        return text;
    }
    return {};
}

// The grant as the checksum offload hands it to the queue, through the
// queue's receive-configuration callback (as from another processor, when a
// test calls it during an advance).
inline void HandGrantToQueue(net_adapter::NetAdapterRxQueue& queue, const ReceiveGrant& grant)
{
    net_adapter::ChecksumOffloadConfiguration configuration;
    configuration.ipv4 = grant.ipv4;
    configuration.tcp = grant.tcp;
    configuration.udp = grant.udp;
    queue.EvtChecksumOffloadConfigurationChanged(configuration);
}

// Writes descriptor `slot` of the receive ring at `ringBase` back as the
// controller does: length and tag, then the status word last.
inline bool WriteBackReceiveDescriptor(uint64_t ringBase, uint32_t slot, const ReceiveWriteBack& writeBack)
{
    const uint64_t address = ringBase + uint64_t(slot) * 16;
    const uint8_t lengthAndTag[4] = {uint8_t(writeBack.length), uint8_t(writeBack.length >> 8),
                                     uint8_t(writeBack.vlanTag), uint8_t(writeBack.vlanTag >> 8)};
    const uint8_t status[4] = {uint8_t(writeBack.status), uint8_t(writeBack.status >> 8),
                               uint8_t(writeBack.status >> 16), uint8_t(writeBack.status >> 24)};
    return platform::dma::DeviceWrite(address + 12, lengthAndTag, sizeof(lengthAndTag)) &&
           platform::dma::DeviceWrite(address + 8, status, sizeof(status));
}

}  // namespace testing_support
