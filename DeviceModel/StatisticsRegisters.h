#pragma once
// The controller's statistics registers as its MAC keeps them: 32-bit counts
// that clear when read (the window defines them so) and wrap at 32 bits. The
// engines report each event here and this class adds it where the register
// table says it is counted. The octet counts are 64-bit, each a pair of
// registers, low half first.
//
// Sizes are those of frames on the wire, from the destination address through
// the frame check sequence. The size classes are 64, 65-127, 128-255,
// 256-511, 512-1023 and 1024-1522 bytes; a longer frame is in none of them.
// Broadcast (all ones) and multicast (group bit set, not broadcast) follow the
// destination address. The MAC runs full duplex only here: no collision,
// deferral or carrier count ever moves.
#include <cstddef>
#include <cstdint>

namespace device_model {

class RegisterWindow;

namespace statistics {
inline constexpr uint32_t kCrcErrors = 0x04000;
inline constexpr uint32_t kMissedPackets = 0x04010;
inline constexpr uint32_t kReceiveErrors = 0x0402C;
inline constexpr uint32_t kReceiveLengthErrors = 0x04040;
inline constexpr uint32_t kReceived64 = 0x0405C;  // then 127, 255, 511, 1023, 1522 every 4 bytes
inline constexpr uint32_t kGoodReceived = 0x04074;
inline constexpr uint32_t kBroadcastReceived = 0x04078;
inline constexpr uint32_t kMulticastReceived = 0x0407C;
inline constexpr uint32_t kGoodTransmitted = 0x04080;
inline constexpr uint32_t kGoodOctetsReceivedLow = 0x04088;
inline constexpr uint32_t kGoodOctetsTransmittedLow = 0x04090;
inline constexpr uint32_t kReceiveNoBuffers = 0x040A0;
inline constexpr uint32_t kReceiveFragments = 0x040A8;
inline constexpr uint32_t kReceiveOversize = 0x040AC;
inline constexpr uint32_t kTotalOctetsReceivedLow = 0x040C0;
inline constexpr uint32_t kTotalOctetsTransmittedLow = 0x040C8;
inline constexpr uint32_t kTotalReceived = 0x040D0;
inline constexpr uint32_t kTotalTransmitted = 0x040D4;
inline constexpr uint32_t kTransmitted64 = 0x040D8;  // then 127, 255, 511, 1023, 1522 every 4 bytes
inline constexpr uint32_t kMulticastTransmitted = 0x040F0;
inline constexpr uint32_t kBroadcastTransmitted = 0x040F4;
inline constexpr uint32_t kSegmentationContexts = 0x040F8;
// The shortest frame that is no fragment.
inline constexpr size_t kMinimumFrame = 64;
}  // namespace statistics

class StatisticsRegisters {
public:
    explicit StatisticsRegisters(RegisterWindow& window) : m_window(window) {}

    // ---- Receive: every frame that reaches the MAC while the receiver is on
    // is counted once as received (total packets and octets), then by what
    // became of it.
    void FrameArrived(size_t length);
    // Taken into a buffer: a good packet, by size and destination.
    void GoodFrameReceived(const uint8_t* frame, size_t length);
    // No descriptor to put it in: missed, and no buffers.
    void FrameMissed();
    // A wrong frame check sequence: a CRC error, or a fragment when shorter
    // than the shortest frame.
    void BadCrc(size_t length);
    // Errors the PHY signalled with the frame.
    void ReceiveError();
    // Longer than the buffer that would take it: oversize, and a length error.
    void Oversize();

    // ---- Transmit: every frame the MAC put on the wire.
    void FrameTransmitted(const uint8_t* frame, size_t length);
    // A packet the MAC segmented, however many frames it became.
    void SegmentationContext();

private:
    void Add(uint32_t offset, uint32_t amount = 1);
    void AddOctets(uint32_t lowOffset, uint64_t octets);
    void CountBySize(uint32_t first64, size_t length);
    void CountByDestination(uint32_t broadcast, uint32_t multicast, const uint8_t* frame, size_t length);

    RegisterWindow& m_window;
};

}  // namespace device_model
