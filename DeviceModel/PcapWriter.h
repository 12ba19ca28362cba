#pragma once
// Writes the frames of a wire as a standard capture file (libpcap format,
// microsecond time stamps, Ethernet link type) that common network analysers
// read. Frames are stored without their frame check sequence, as a capture
// taken at a host's interface stores them; time stamps are the frames' virtual
// times.
#include <cstdint>
#include <vector>

#include "DeviceModel/Wire.h"

namespace device_model {

class PcapWriter {
public:
    static constexpr uint32_t kMagic = 0xA1B2C3D4;
    static constexpr uint16_t kVersionMajor = 2;
    static constexpr uint16_t kVersionMinor = 4;
    static constexpr uint32_t kSnapLength = 65535;
    static constexpr uint32_t kLinkTypeEthernet = 1;

    // The whole file as bytes (little-endian, as written on this machine);
    // the simulator writes them whole or not at all (its OutputFile).
    static std::vector<uint8_t> Encode(const std::vector<WireFrame>& frames);
};

}  // namespace device_model
