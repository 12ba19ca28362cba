#pragma once
// What the link partner sends the device: frames addressed to the device's
// station address, of every kind the receive path tells apart, from several
// flows so that receive scaling has something to spread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

struct PartnerFrame {
    std::string name;
    // Without the CRC: the wire appends it.
    std::vector<uint8_t> bytes;
    // The 802.1Q tag control word it carries; 0 when untagged.
    uint16_t vlanTag = 0;
};

using MacAddress = std::array<uint8_t, 6>;

// The link partner's own address: the source of its frames.
constexpr MacAddress sc_partnerAddress = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

std::vector<PartnerFrame> MakePartnerTraffic(const MacAddress& deviceAddress);

}  // namespace simulator
