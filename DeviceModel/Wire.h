#pragma once
// The simulated Ethernet wire between the controller and its link partner.
//
// Every frame put on the wire is kept, in order, with the virtual time at which
// it went out and the side it came from, so a test can read back exactly what
// crossed the link. A frame is kept as it is on the wire: with its 4-byte frame
// check sequence (CRC) at the end.
//
// Each end can attach a sink; a frame sent from one end is handed at once to
// the sink of the other (the link partner hears what the device sends, the
// device's receive side hears what the partner sends). Neither end needs a
// sink: a frame with nobody at the other end is only recorded.
#include <cstddef>
#include <cstdint>
#include <mutex>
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

// Whoever listens at one end of the wire.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Called with the wire's lock not held; the sink may send in reply.
    virtual void FrameArrived(const WireFrame& frame) = 0;
};

class Wire {
public:
    static constexpr size_t kCrcLength = 4;

    // Puts a frame, already carrying its frame check sequence, on the wire.
    void Send(WireSide from, std::vector<uint8_t> bytesWithCrc);
    // Appends the frame check sequence to `frame` and sends it.
    void SendWithCrc(WireSide from, std::vector<uint8_t> frame);

    // The sink at `side` hears what the other side sends; null detaches it.
    void Attach(WireSide side, FrameSink* sink);
    // A listener at `side` hears, after the sink, what the other side sends
    // (the PHY's own functions at the device's end, beside the MAC's receive).
    void AddListener(WireSide side, FrameSink* listener);
    void RemoveListener(WireSide side, FrameSink* listener);

    // Every frame so far, in the order sent.
    std::vector<WireFrame> Frames() const;
    // The frames sent from one side, in order.
    std::vector<WireFrame> FramesFrom(WireSide side) const;
    size_t FrameCount() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<WireFrame> m_frames;
    FrameSink* m_deviceSink = nullptr;
    FrameSink* m_partnerSink = nullptr;
    std::vector<FrameSink*> m_deviceListeners;
    std::vector<FrameSink*> m_partnerListeners;
};

// The IEEE 802.3 frame check sequence of `length` bytes (CRC-32, reflected,
// the value as a number; on the wire it goes least significant byte first).
uint32_t EthernetCrc(const uint8_t* data, size_t length);
// Appends the frame check sequence of the bytes, least significant byte first.
void AppendEthernetCrc(std::vector<uint8_t>& frame);

}  // namespace device_model
