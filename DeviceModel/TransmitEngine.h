#pragma once
// The DMA engine of one transmit ring, acting on the ring as the controller
// does.
//
// When the driver moves the tail, and the transmitter is enabled (bit 1 of the
// transmit control register), the engine fetches the 16-byte descriptors from
// the head up to the tail out of DMA memory through the platform's map. A
// context descriptor (extended, type 0) loads the offload context; data
// descriptors (extended, type 1) gather the packet's bytes up to the one that
// ends the packet, which then goes onto the wire as one frame or, segmented,
// as several (TransmitOffload), with the CRC appended when the descriptor asks
// for it. The head moves past each descriptor fetched; a descriptor that asks
// for status gets its done bit once its packet is out, and then the transmit
// cause (descriptor written back) is raised.
//
// The offload context lives in the controller: it holds until the next
// context descriptor, and is lost when the ring is set up again (a new base or
// length), as after the reset that comes with it.
//
// A descriptor the engine cannot read (outside every live buffer: a DMA fault
// the platform records) or cannot make sense of stops the engine where it is,
// with the reason kept for the test.
//
// Test controls: the ring's stalled head (the engine fetches nothing), a
// number of descriptors per step (the engine then fetches only when Step is
// called), and a delay of the done bit behind the frame.
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceModel/DescriptorRing.h"
#include "DeviceModel/InterruptUnit.h"
#include "DeviceModel/RegisterWindow.h"
#include "DeviceModel/StatisticsRegisters.h"
#include "DeviceModel/TransmitOffload.h"
#include "DeviceModel/Wire.h"

namespace device_model {

class TransmitEngine final : public RingEngine {
public:
    // Cause bit 0: a transmit descriptor was written back.
    static constexpr uint32_t kDescriptorWrittenBackCause = 0x1;
    static constexpr uint32_t kTransmitEnable = 0x2;   // transmit control bit 1
    static constexpr uint32_t kPadShortPackets = 0x8;  // transmit control bit 3

    // Attaches itself as the ring's engine.
    TransmitEngine(RegisterWindow& window, InterruptUnit& interrupts, DescriptorRing& ring, Wire& wire);
    ~TransmitEngine() override;

    void TailWritten(DescriptorRing& ring) override;

    // ---- Test controls ---------------------------------------------------------
    // 0 (the default): every tail write fetches all it can at once. N: tail
    // writes fetch nothing, each Step fetches at most N descriptors.
    void SetDescriptorsPerStep(uint32_t count);
    // Fetches what the mode allows now (after a stall is lifted, or per step).
    // Returns the descriptors fetched.
    uint32_t Step();
    // The done bit (and its cause) follows the frame after this many 100-ns units.
    void SetDoneBitDelay(uint64_t delay);

    // ---- What the engine did ---------------------------------------------------
    // Descriptors fetched and frames sent since construction.
    uint64_t DescriptorsFetched();
    uint64_t FramesSent();
    uint64_t ContextsLoaded();
    // Why the engine stopped; empty while it runs.
    std::string Fault();
    // Packets dropped because their offloads could not be carried out, with the reason.
    std::vector<std::string> Errors();
    // The same, and forgotten from then on.
    std::vector<std::string> TakeErrors();

private:
    struct Descriptor {
        uint64_t address;
        uint32_t command;  // dword 2
        uint8_t status;
        uint8_t options;
        uint16_t special;
    };

    uint32_t Fetch(uint32_t limit);
    bool FetchOne();
    void LoadContext(const uint8_t* raw, const Descriptor& descriptor);
    bool GatherData(const Descriptor& descriptor, uint32_t slot);
    void SendPacket();
    void WriteBack(uint64_t slotAddress);
    void Stop(const std::string& reason);

    RegisterWindow& m_window;
    InterruptUnit& m_interrupts;
    DescriptorRing& m_ring;
    Wire& m_wire;
    uint32_t m_descriptorsPerStep = 0;
    uint64_t m_doneBitDelay = 0;
    // The loaded context and the ring set-up it was loaded under.
    bool m_contextLoaded = false;
    TransmitContext m_context;
    uint64_t m_contextRingBase = 0;
    uint32_t m_contextRingLength = 0;
    // The packet being gathered: its bytes, what its first and last descriptor
    // asked for, and the slots that want their done bit.
    std::vector<uint8_t> m_packet;
    bool m_packetStarted = false;
    TransmitRequest m_request;
    bool m_insertCrc = false;
    std::vector<uint64_t> m_statusSlots;
    // The frames of the packet sent last and the one on the wire, whose
    // buffers the next packets reuse.
    std::vector<std::vector<uint8_t>> m_frames;
    WireFrame m_outgoing{WireSide::Device, 0, {}};
    uint64_t m_descriptorsFetched = 0;
    uint64_t m_framesSent = 0;
    uint64_t m_contextsLoaded = 0;
    std::string m_fault;
    std::vector<std::string> m_errors;
    // Every frame put on the wire is counted there.
    StatisticsRegisters m_statistics{m_window};
};

}  // namespace device_model
