#include "DeviceModel/PcapWriter.h"

#include <algorithm>
#include <cstdio>

namespace device_model {

namespace {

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
        const uint32_t stored = static_cast<uint32_t>(std::min<size_t>(data.size(), kSnapLength));
        const uint64_t microseconds = frame.time / 10;
        Put32(out, static_cast<uint32_t>(microseconds / 1000000));
        Put32(out, static_cast<uint32_t>(microseconds % 1000000));
        Put32(out, stored);
        Put32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.begin() + stored);
    }
    return out;
}

bool PcapWriter::WriteFile(const std::string& path, const std::vector<WireFrame>& frames)
{
    // Written beside the target and renamed only when whole, so that a failed
    // write leaves what was at the path, never a truncated capture.
    const std::vector<uint8_t> bytes = Encode(frames);
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace device_model
