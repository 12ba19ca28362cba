#pragma once
// The controller's receive DMA: frames that reach the device go into the
// buffers the driver posted on a receive ring, and the descriptors are written
// back as the hardware writes them.
//
// Descriptor (16 bytes, little-endian). Posted by the driver: bytes 0-7 the
// buffer's DMA address, 8-15 zero. Written back: bytes 0-7 untouched
// (unless the receive-scaling hash goes there, below); 8-11
// status and errors; 12-13 the length; 14-15 the VLAN tag. The length and tag
// are written first and the status word, whose bit 0 says done, last.
//
// Status: bit 0 done, 1 end of packet (every frame here fits one buffer), 3
// the VLAN tag was stripped into bytes 14-15, 5 the TCP or UDP checksum was
// evaluated (4 with it: UDP), 6 the IPv4 header checksum was evaluated,
// 16-19 the packet type, 29 layer-4 checksum error, 30 IPv4 checksum error;
// 24 and 31 are receive errors, which only a test injects. Packet types:
// 0 not IP, 1 IPv4, 2 IPv4 with TCP or UDP, 3 IPv6 carried in IPv4, 5 IPv6,
// 6 IPv6 with TCP or UDP.
//
// A frame is taken while the receiver is on (RCTL bit 1). A long packet (see
// LongPacketLimit.h) with a good frame check sequence is dropped and counted
// in the oversize register (0x40AC). The ring owns the
// descriptors from its head up to its tail: with none (or a ring without a
// length, or a stalled head) the frame is missed, counted in the
// missed-packets register (0x4010) and the receiver-overrun cause (0x40) is
// raised. A frame longer than the buffer (RCTL: bits 27-30 in KB when set,
// else the size of bits 16-17 and 25) is dropped and counted in the oversize
// register (0x40AC). Otherwise it is written through the DMA map into the
// buffer of the descriptor at the head; an address outside a live buffer is a
// DMA fault the platform records, the descriptor then stays as it is. Then the
// write-back, the head moves one on and the receive-timer cause (0x80) rises.
//
// Frames come with their frame check sequence, from the wire (the engine
// listens at the device's end) or from a test. One whose sequence is wrong is
// counted in the CRC error register (0x4000) and dropped, unless RCTL bit 2
// (store bad packets) keeps it with error bit 24. On the way the tag of an
// 802.1Q frame is stripped while VLAN mode is on (CTRL bit 30), and the frame
// check sequence stays in the buffer (and the length) unless RCTL bit 26
// strips it. Before any of that the destination address decides whether the
// frame is taken at all (ReceiveAddressFilter: a frame it drops is counted
// only in the model's counts, not in the statistics registers), and
// receive-side scaling decides its ring (ReceiveSteering); with the hash asked into the descriptor, the write-back
// carries it in bytes 4-7 and its type in bits 0-3 of bytes 0-3.
//
// Each frame is counted in the statistics registers by what became of it
// (StatisticsRegisters.h).
//
// Receive DMA reset: a one written to CTRL bit 21 resets every receive ring
// after a time (a test sets it, or makes the reset never end): base, length,
// head and tail become 0, then bit 21 reads 0 again. While a reset is under
// way each read of a ring's length register takes a microsecond of virtual
// bus time, so a driver polling for the end sees time pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "DeviceModel/DescriptorRing.h"
#include "DeviceModel/DeviceControl.h"
#include "DeviceModel/InterruptUnit.h"
#include "DeviceModel/ReceiveAddressFilter.h"
#include "DeviceModel/ReceiveSteering.h"
#include "DeviceModel/RegisterWindow.h"
#include "DeviceModel/Registers.h"
#include "DeviceModel/StatisticsRegisters.h"
#include "DeviceModel/Wire.h"

namespace device_model {

// One frame as it reaches the device.
struct ReceivedFrame {
    // As on the wire: the frame check sequence at the end.
    std::vector<uint8_t> bytes;
    // Test control: status bits the MAC reports with the frame (24, 31: receive errors).
    uint32_t errorBits = 0;
    // Test control: the write-back claims this length instead (a corrupted descriptor); 0 keeps the true one.
    uint16_t reportedLength = 0;
};

class ReceiveEngine final : public FrameSink {
public:
    enum class Outcome { Written, ReceiverOff, Filtered, Missed, Oversize, BadCrc, DmaFault, Removed, TooLong };

    // Takes over the receive rings' length registers.
    ReceiveEngine(RegisterWindow& window, DeviceControl& deviceControl, InterruptUnit& interrupts,
                  DescriptorRing* const (&rings)[registers::kRingsPerDirection]);
    ~ReceiveEngine() override;
    ReceiveEngine(const ReceiveEngine&) = delete;
    ReceiveEngine& operator=(const ReceiveEngine&) = delete;

    // A frame reaches the device; receive-side scaling picks its ring.
    Outcome Receive(const ReceivedFrame& frame);
    // Test control: a frame for receive ring `ring`, whatever the steering says.
    Outcome Receive(const ReceivedFrame& frame, uint32_t ring);
    // A frame from the link partner.
    void FrameArrived(const WireFrame& frame) override;

    // ---- Test controls ----------------------------------------------------------
    // How long a receive DMA reset takes, in 100-ns units (1 µs by default).
    void SetDmaResetDuration(uint64_t duration);
    // A reset that never ends: bit 21 stays set and the rings keep their registers.
    void SetDmaResetNeverCompletes(bool never = true);
    bool IsDmaResetPending();
    uint64_t DmaResetCount();

    struct Counts {
        uint64_t written = 0;
        uint64_t receiverOff = 0;
        uint64_t filtered = 0;
        uint64_t missed = 0;
        uint64_t oversize = 0;
        uint64_t badCrc = 0;
        uint64_t dmaFaults = 0;
        uint64_t tooLong = 0;
    };
    Counts GetCounts();

    // The size of every receive buffer as the receive control register sets it.
    uint32_t BufferSize();

private:
    class RingLengthRegister final : public RegisterHook {
    public:
        RingLengthRegister(ReceiveEngine& engine, uint32_t offset);
        uint32_t Read(uint32_t offset) override;
        void Write(uint32_t offset, uint32_t value) override;

    private:
        ReceiveEngine& m_engine;
    };

    // forcedRing: the test control's ring, or null to steer.
    Outcome Take(const ReceivedFrame& frame, const uint32_t* forcedRing);
    void StartDmaReset();
    void CompleteDmaReset();

    RegisterWindow& m_window;
    DeviceControl& m_deviceControl;
    InterruptUnit& m_interrupts;
    DescriptorRing* m_rings[registers::kRingsPerDirection];
    std::vector<std::unique_ptr<RingLengthRegister>> m_lengthRegisters;
    uint64_t m_resetDuration = 10;
    bool m_resetNeverCompletes = false;
    bool m_resetPending = false;
    uint64_t m_resetCount = 0;
    Counts m_counts;
    ReceiveAddressFilter m_addressFilter{m_window};
    ReceiveSteering m_steering{m_window};
    StatisticsRegisters m_statistics{m_window};
};

}  // namespace device_model
