#pragma once
// One frame as it crossed the simulated wire (DeviceModel/Wire.h).
#include <cstdint>
#include <vector>

namespace device_model {

enum class WireSide { Device, Partner };

struct WireFrame {
    // Where the frame came from.
    WireSide from;
    // When it went out, in 100-ns units of the virtual clock.
    uint64_t time;
    // The frame as sent, frame check sequence included.
    std::vector<uint8_t> bytes;

    // The frame without its frame check sequence (what a capture stores).
    std::vector<uint8_t> WithoutCrc() const;
    // Whether the last four bytes are the CRC of the rest.
    bool HasValidCrc() const;
};

}  // namespace device_model
