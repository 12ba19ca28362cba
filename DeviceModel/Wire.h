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
#include <memory>
#include <mutex>
#include <vector>

#include "DeviceModel/KeptFrames.h"
#include "DeviceModel/WireFrame.h"

namespace device_model {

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
    // Puts the sender's frame on the wire as it is (`from`, and `bytes` with
    // the frame check sequence), stamped with the time: the sinks hear that
    // frame, the wire keeps a copy, and the sender may fill the frame again
    // once the call returns (an engine sends many without an allocation).
    void Send(WireFrame& frame);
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
    // Whether the wire keeps a copy of each frame for Frames() (it does until
    // told not to): a test that only listens, and reads nothing back, spares
    // the copy of every frame. The sinks and listeners hear each frame either way.
    void KeepFrames(bool keep);

private:
    // Replaced whole when a listener comes or goes, so that a frame sent
    // takes the list as it is without a copy of its own.
    using Listeners = std::shared_ptr<const std::vector<FrameSink*>>;
    Listeners& ListenersAt(WireSide side) { return side == WireSide::Device ? m_deviceListeners : m_partnerListeners; }

    mutable std::mutex m_lock;
    KeptFrames m_frames;
    bool m_keepFrames = true;
    FrameSink* m_deviceSink = nullptr;
    FrameSink* m_partnerSink = nullptr;
    Listeners m_deviceListeners;
    Listeners m_partnerListeners;
};

// The IEEE 802.3 frame check sequence of `length` bytes (CRC-32, reflected,
// the value as a number; on the wire it goes least significant byte first).
uint32_t EthernetCrc(const uint8_t* data, size_t length);
// Appends the frame check sequence of the bytes, least significant byte first.
void AppendEthernetCrc(std::vector<uint8_t>& frame);

}  // namespace device_model
