#pragma once
// Checks what the driver indicated to the class extension against what the
// link partner sent: every frame indicated once, on some receive queue, with
// the bytes the partner sent (a VLAN tag the controller took out given back
// in the packet's tag), and no checksum of a good frame called invalid. A
// tagged frame's outcome says where its tag went: handed over in the
// packet's 802.1Q extension, or left in the frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PartnerTraffic.h"
#include "Platform/Testing/NetAdapter.h"

namespace simulator {

struct IndicatedPacket {
    uint32_t queue;
    platform::netadapter::ReceivedPacket packet;
};

struct ReceiveOutcome {
    std::string name;
    // The queue it was indicated on; -1 when it never was.
    int queue = -1;
    bool ok = false;
    std::string detail;
};

struct ReceiveReport {
    std::vector<ReceiveOutcome> frames;
    // Indicated packets that are none of the partner's frames (corrupted).
    size_t strayPackets = 0;
    // Packets indicated per queue (ignored ones not counted).
    std::vector<size_t> perQueue;

    bool Passed() const;
    size_t Delivered() const;
};

ReceiveReport CheckReceive(const std::vector<PartnerFrame>& sent, const std::vector<IndicatedPacket>& indicated,
                           uint32_t queueCount);

}  // namespace simulator
