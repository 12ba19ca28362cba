#pragma once
// How long a frame the MAC takes, by the long-packet enable of the receive
// control register (bit 5): without it a frame of more than 1522 bytes with
// its frame check sequence (a tagged standard frame) is a long packet and is
// discarded; with it frames of up to 16384 bytes are taken. A discarded long
// packet with a good check sequence counts in the receive-oversize register.
#include <cstddef>
#include <cstdint>

namespace device_model {

inline constexpr uint32_t kLongPacketEnable = 1u << 5;
inline constexpr size_t kStandardFrameLimit = 1522;
inline constexpr size_t kLongFrameLimit = 16384;

// The largest frame, check sequence included, that the receive control value lets through.
inline size_t LongestFrameAccepted(uint32_t receiveControl)
{
    return (receiveControl & kLongPacketEnable) != 0 ? kLongFrameLimit : kStandardFrameLimit;
}

}  // namespace device_model
