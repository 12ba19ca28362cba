/*
 * Builds a whole libpcap file in memory. It writes a 24-byte global header, then for each frame a
 * 16-byte record header and the frame bytes without the check sequence, cut to the snap length.
 */
#include "DeviceModel/PcapWriter.h"

#include <algorithm>

namespace device_model {

namespace {

// Writes low byte first whatever the host's byte order, so the magic number tells readers which
// order the file uses.
void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

std::vector<uint8_t> PcapWriter::Encode(const std::vector<WireFrame>& frames)
{
    std::vector<uint8_t> out;
    Put32(out, kMagic);
    Put16(out, kVersionMajor);
    Put16(out, kVersionMinor);
    Put32(out, 0);  // time zone: stamps are UTC
    Put32(out, 0);  // accuracy of the stamps
    Put32(out, kSnapLength);
    Put32(out, kLinkTypeEthernet);
    for (const WireFrame& frame : frames) {
        const std::vector<uint8_t> data = frame.WithoutCrc();
        // A frame longer than the snap length stores only its first 65535 bytes, while the
        // original-length field keeps the full size.
        const uint32_t stored = static_cast<uint32_t>(std::min<size_t>(data.size(), kSnapLength));
        // Frame times are divided by 10 into microseconds. For example, 12345678 gives 1234567 µs,
        // written as 1 second and 234567 microseconds.
        const uint64_t microseconds = frame.time / 10;
        Put32(out, static_cast<uint32_t>(microseconds / 1000000));
        Put32(out, static_cast<uint32_t>(microseconds % 1000000));
        Put32(out, stored);
        Put32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.begin() + stored);
    }
    return out;
}

}  // namespace device_model
