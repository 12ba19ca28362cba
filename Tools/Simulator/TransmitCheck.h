#pragma once
// Checks what the link partner saw against what the class extension posted:
// every packet back exactly once, sent or refused as expected, and each sent
// packet on the wire uncorrupted (a valid CRC, the bytes the stack wrote, a
// short one padded to the minimum frame, the checksums it asked for right,
// the VLAN tag it asked for inserted, and a large send's segments putting its
// payload together again).
#include <cstddef>
#include <string>
#include <vector>

#include "DeviceModel/Wire.h"
#include "TrafficMix.h"

namespace simulator {

// What the class extension got back for one posted packet.
enum class Returned { No, Sent, Scratch };

struct TransmitOutcome {
    std::string name;
    Returned returned = Returned::No;
    size_t framesExpected = 0;
    // Frames the partner saw for it.
    size_t framesSeen = 0;
    bool ok = false;
    std::string detail;
};

struct TransmitReport {
    std::vector<TransmitOutcome> cases;
    // Frames the partner saw beyond those the cases account for.
    size_t extraFrames = 0;

    bool Passed() const;
    size_t Count(Returned returned) const;
    size_t FramesExpected() const;
    size_t FramesSeen() const;
};

// `returned[i]` is what came back for `mix[i]`; `partnerSaw` is every frame
// the device sent, in order.
TransmitReport CheckTransmit(const std::vector<TransmitCase>& mix, const std::vector<Returned>& returned,
                             const std::vector<device_model::WireFrame>& partnerSaw);

}  // namespace simulator
