#pragma once
// What the controller's transmit offload does to one packet gathered from its
// data descriptors: the IPv4 header checksum and the TCP or UDP checksum
// inserted where the loaded context says, or the packet cut into segments of
// at most MSS payload bytes with its headers replicated and fixed up for each,
// then the 802.1Q tag inserted and short frames padded.
//
// Checksums are as a segmentation engine computes them: the IPv4 header
// checksum over the header with its checksum field taken as 0; the TCP or UDP
// checksum over the bytes from the checksum start to the checksum end (or the
// packet's end), with the checksum field as the sender left it: the sender
// seeds it with the pseudo-header sum, and for a segmented packet that sum
// leaves out the length, which the engine adds for each segment.
#include <cstdint>
#include <string>
#include <vector>

namespace device_model {

// The fields of the last context descriptor the controller loaded.
struct TransmitContext {
    uint8_t ipcss = 0;    // IP header start
    uint8_t ipcso = 0;    // where the IPv4 header checksum goes
    uint16_t ipcse = 0;   // last byte of the IP header; 0: to the packet's end
    uint8_t tucss = 0;    // TCP or UDP header start
    uint8_t tucso = 0;    // where the TCP or UDP checksum goes
    uint16_t tucse = 0;   // last byte the checksum covers; 0: to the packet's end
    uint32_t payloadLength = 0;  // bits 0-19 of dword 2: bytes after the headers of a segmented packet
    bool tcp = false;     // layer 4 is TCP (else UDP)
    bool ipv4 = false;    // IPv4 (else IPv6), for segmentation
    bool segmentation = false;
    uint8_t headerLength = 0;
    uint16_t mss = 0;
};

// What the packet's data descriptors ask for.
struct TransmitRequest {
    bool insertIpChecksum = false;   // packet options bit 0
    bool insertL4Checksum = false;   // packet options bit 1
    bool segmentation = false;       // command bit 26
    bool insertVlan = false;         // command bit 30, on the last descriptor
    uint16_t vlanTag = 0;            // bytes 14-15 of the last descriptor
    bool padShortFrames = false;     // the transmit control register's pad bit
};

class TransmitOffload {
public:
    static constexpr size_t kMinimumFrameLength = 60;  // without the CRC
    static constexpr uint16_t kVlanEthertype = 0x8100;

    // The frames (without CRC) the packet becomes, in the first entries of
    // `frames`, whose storage is reused (an engine sends many packets, a
    // large send in dozens of frames), each with room behind it for a tag and
    // a frame check sequence; returns how many. None, with `error` set, when
    // the request cannot be carried out (a context that does not fit the
    // packet, segmentation without a loaded context or MSS).
    static size_t Frames(const std::vector<uint8_t>& packet, const TransmitContext* context,
                         const TransmitRequest& request, std::vector<std::vector<uint8_t>>& frames,
                         std::string& error);
};

}  // namespace device_model
