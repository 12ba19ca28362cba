#pragma once
// One descriptor ring's registers: base (low, high), length in bytes, head and
// tail. The driver writes base, length and tail (and the head while the ring is
// idle); the hardware moves the head as it finishes descriptors.
//
// The DMA engine that processes descriptors attaches as the ring's engine: it
// hears every tail write and moves the head with AdvanceHead. A test may stall
// the head (the engine then cannot move it) or put it anywhere with SetHead.
#include <cstdint>

#include "DeviceModel/RegisterWindow.h"

namespace device_model {

class DescriptorRing;

// The seam for the transmit and receive engines.
class RingEngine {
public:
    virtual ~RingEngine() = default;
    // The driver wrote the tail register (the new tail is already stored).
    virtual void TailWritten(DescriptorRing& ring) = 0;
};

class DescriptorRing final : public RegisterHook {
public:
    enum class Direction { Transmit, Receive };

    // Takes over the head and tail registers of ring `index` of the direction.
    DescriptorRing(RegisterWindow& window, Direction direction, uint32_t index);

    Direction GetDirection() const { return m_direction; }
    uint32_t Index() const { return m_index; }
    uint32_t HeadOffset() const;
    uint32_t TailOffset() const;

    // What the driver programmed.
    uint64_t BaseAddress();
    uint32_t LengthBytes();
    // Descriptors the ring holds (length / 16).
    uint32_t DescriptorCount();
    uint32_t Head();
    uint32_t Tail();

    // ---- Engine side ---------------------------------------------------------
    void SetEngine(RingEngine* engine);
    // Moves the head forward by `count` descriptors, wrapping at the ring's end.
    // Returns false, and leaves the head, when it is stalled or the ring has no length.
    bool AdvanceHead(uint32_t count = 1);

    // ---- Test controls ---------------------------------------------------------
    void SetHead(uint32_t head);
    void Stall(bool stalled = true);
    bool IsStalled();

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

private:
    uint32_t BlockOffset() const;

    RegisterWindow& m_window;
    const Direction m_direction;
    const uint32_t m_index;
    RingEngine* m_engine = nullptr;
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
    bool m_stalled = false;
};

}  // namespace device_model
