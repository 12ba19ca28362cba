/*
 * Runs one transmit ring's descriptor fetching. A tail write (or Step, when a per-step count is
 * set) calls Fetch, which repeats FetchOne while the engine has no fault, the device is present,
 * the ring is not stalled, transmit is enabled and descriptors lie between head and tail. FetchOne
 * decodes each little-endian descriptor, then either loads the context or appends the data to the
 * packet being gathered, and advances the head. On the descriptor that ends a packet it calls
 * SendPacket, which builds frames through TransmitOffload and puts them on the wire, and then the
 * pending status write-backs run. The public accessors read this state under the window's
 * recursive mutex.
 */
#include "DeviceModel/TransmitEngine.h"

#include <cstdio>

#include "DeviceModel/Registers.h"
#include "Platform/Testing/Dma.h"

namespace device_model {

namespace {

// A data descriptor carries its buffer length in bits 0-15 of dword 2; a context descriptor
// carries the segmented payload length in bits 0-19.
constexpr uint32_t kLengthBits = 0x0000FFFF;
constexpr uint32_t kContextPayloadLengthBits = 0x000FFFFF;
// The descriptor type is bits 20-23 of dword 2.
constexpr uint32_t kTypeShift = 20;
constexpr uint32_t kTypeBits = 0xF;
constexpr uint32_t kTypeContext = 0;
constexpr uint32_t kTypeData = 1;
constexpr uint32_t kEndOfPacket = 1u << 24;
constexpr uint32_t kInsertCrc = 1u << 25;
constexpr uint32_t kSegmentation = 1u << 26;
constexpr uint32_t kReportStatus = 1u << 27;
constexpr uint32_t kExtended = 1u << 29;
constexpr uint32_t kInsertVlan = 1u << 30;
// These share bit positions with kEndOfPacket and kInsertCrc; they mean TCP and IPv4 only in a
// context descriptor's dword 2.
constexpr uint32_t kContextTcp = 1u << 24;
constexpr uint32_t kContextIpv4 = 1u << 25;
// kDone is bit 0 of the status byte, which is descriptor byte 12; the option bits are read from
// byte 13.
constexpr uint8_t kDone = 0x1;
constexpr uint8_t kOptionIpChecksum = 0x1;
constexpr uint8_t kOptionL4Checksum = 0x2;
constexpr size_t kStatusByte = 12;
// Longest packet the engine gathers (a segmented packet of the largest size the length fields allow).
constexpr size_t kMaximumPacket = 256 * 1024;

}  // namespace

TransmitEngine::TransmitEngine(RegisterWindow& window, InterruptUnit& interrupts, DescriptorRing& ring, Wire& wire)
    : m_window(window), m_interrupts(interrupts), m_ring(ring), m_wire(wire)
{
    // From here on the ring calls TailWritten on this engine; the destructor sets the ring's
    // engine back to null.
    m_ring.SetEngine(this);
}

TransmitEngine::~TransmitEngine() { m_ring.SetEngine(nullptr); }

void TransmitEngine::TailWritten(DescriptorRing&)
{
    // With a per-step count set, tail writes leave all fetching to Step; otherwise ~0u lets Fetch
    // run until one of its conditions ends the loop.
    if (m_descriptorsPerStep == 0) {
        (void)Fetch(~0u);
    }
}

void TransmitEngine::SetDescriptorsPerStep(uint32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_descriptorsPerStep = count;
}

uint32_t TransmitEngine::Step()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // A count of 0 means no per-step limit, so Step then fetches everything a tail write would,
    // for example after a stall is lifted.
    return Fetch(m_descriptorsPerStep == 0 ? ~0u : m_descriptorsPerStep);
}

void TransmitEngine::SetDoneBitDelay(uint64_t delay)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_doneBitDelay = delay;
}

uint64_t TransmitEngine::DescriptorsFetched()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_descriptorsFetched;
}

uint64_t TransmitEngine::FramesSent()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_framesSent;
}

uint64_t TransmitEngine::ContextsLoaded()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_contextsLoaded;
}

std::string TransmitEngine::Fault()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_fault;
}

std::vector<std::string> TransmitEngine::Errors()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_errors;
}

std::vector<std::string> TransmitEngine::TakeErrors()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    std::vector<std::string> errors;
    // The swap hands back the collected list and leaves m_errors empty.
    errors.swap(m_errors);
    return errors;
}

uint32_t TransmitEngine::Fetch(uint32_t limit)
{
    uint32_t fetched = 0;
    // Every condition is checked again before each descriptor, because FetchOne can set a fault or
    // bring the head to the tail. A tail at or past the descriptor count fetches nothing at all.
    while (fetched < limit && m_fault.empty() && !m_window.IsRemoved() && !m_ring.IsStalled() &&
           (m_window.Peek(registers::kTransmitControl) & kTransmitEnable) != 0 && m_ring.DescriptorCount() != 0 &&
           m_ring.Head() != m_ring.Tail() && m_ring.Tail() < m_ring.DescriptorCount()) {
        // FetchOne returns false only after Stop, so the fault it sets also blocks every later
        // Fetch.
        if (!FetchOne()) {
            break;
        }
        ++fetched;
    }
    return fetched;
}

bool TransmitEngine::FetchOne()
{
    const uint32_t slot = m_ring.Head();
    // For example, slot 3 of a ring of 16-byte descriptors is read at base + 48.
    const uint64_t slotAddress = m_ring.BaseAddress() + uint64_t(slot) * registers::kDescriptorSize;
    uint8_t raw[registers::kDescriptorSize];
    if (!platform::dma::DeviceRead(slotAddress, raw, sizeof(raw))) {
        char text[80];
        std::snprintf(text, sizeof(text), "descriptor %u unreadable at 0x%llx", slot,
                      static_cast<unsigned long long>(slotAddress));
        Stop(text);
        return false;
    }
    Descriptor descriptor{};
    // Bytes 0-7 are the buffer address, little-endian; bytes 8-11 are dword 2, byte 12 the status,
    // byte 13 the options, and bytes 14-15 the special field used as the VLAN tag.
    for (int i = 0; i < 8; ++i) {
        descriptor.address |= uint64_t(raw[i]) << (8 * i);
    }
    descriptor.command = uint32_t(raw[8]) | uint32_t(raw[9]) << 8 | uint32_t(raw[10]) << 16 | uint32_t(raw[11]) << 24;
    descriptor.status = raw[12];
    descriptor.options = raw[13];
    descriptor.special = static_cast<uint16_t>(raw[14] | raw[15] << 8);

    const uint32_t type = (descriptor.command >> kTypeShift) & kTypeBits;
    // Only extended descriptors of type 0 or 1 are accepted; the raw dword 2 goes into the fault
    // text.
    if ((descriptor.command & kExtended) == 0 || (type != kTypeContext && type != kTypeData)) {
        char text[80];
        std::snprintf(text, sizeof(text), "descriptor %u of unknown kind (dword 2 0x%08x)", slot, descriptor.command);
        Stop(text);
        return false;
    }
    if (type == kTypeContext) {
        // A context descriptor arriving between the data descriptors of one packet is refused and
        // stops the engine.
        if (m_packetStarted) {
            Stop("context descriptor inside a packet");
            return false;
        }
        LoadContext(raw, descriptor);
    } else if (!GatherData(descriptor, slot)) {
        return false;
    }
    // The head moves only after the descriptor has been taken in, so a stop leaves the head on the
    // descriptor that caused it.
    ++m_descriptorsFetched;
    (void)m_ring.AdvanceHead(1);
    // Status slots collect across the packet's descriptors and all get their done bit after the
    // packet is sent.
    if ((descriptor.command & kReportStatus) != 0) {
        m_statusSlots.push_back(slotAddress);
    }
    // A context descriptor flushes its own status slot at once. Because a context inside a packet
    // is refused, no data slots are pending at that point.
    if (type == kTypeContext || (descriptor.command & kEndOfPacket) != 0) {
        if (type == kTypeData) {
            SendPacket();
        }
        for (uint64_t address : m_statusSlots) {
            WriteBack(address);
        }
        m_statusSlots.clear();
    }
    return true;
}

void TransmitEngine::LoadContext(const uint8_t* raw, const Descriptor& descriptor)
{
    m_context = TransmitContext{};
    // Bytes 0-7 of a context descriptor hold the checksum offsets; byte 13 holds the header length
    // and bytes 14-15 the MSS, in the places of a data descriptor's options and special field.
    m_context.ipcss = raw[0];
    m_context.ipcso = raw[1];
    m_context.ipcse = static_cast<uint16_t>(raw[2] | raw[3] << 8);
    m_context.tucss = raw[4];
    m_context.tucso = raw[5];
    m_context.tucse = static_cast<uint16_t>(raw[6] | raw[7] << 8);
    m_context.headerLength = raw[13];
    m_context.mss = static_cast<uint16_t>(raw[14] | raw[15] << 8);
    m_context.payloadLength = descriptor.command & kContextPayloadLengthBits;
    m_context.tcp = (descriptor.command & kContextTcp) != 0;
    m_context.ipv4 = (descriptor.command & kContextIpv4) != 0;
    m_context.segmentation = (descriptor.command & kSegmentation) != 0;
    m_contextLoaded = true;
    // The ring's base and length are kept so that SendPacket ignores a context loaded before the
    // ring was set up again.
    m_contextRingBase = m_ring.BaseAddress();
    m_contextRingLength = m_ring.LengthBytes();
    ++m_contextsLoaded;
}

bool TransmitEngine::GatherData(const Descriptor& descriptor, uint32_t slot)
{
    // Checksum and segmentation requests come from the packet's first data descriptor only; the
    // options and segmentation bit of later descriptors are ignored.
    if (!m_packetStarted) {
        m_packetStarted = true;
        m_packet.clear();
        m_request = TransmitRequest{};
        m_request.insertIpChecksum = (descriptor.options & kOptionIpChecksum) != 0;
        m_request.insertL4Checksum = (descriptor.options & kOptionL4Checksum) != 0;
        m_request.segmentation = (descriptor.command & kSegmentation) != 0;
    }
    const size_t length = descriptor.command & kLengthBits;
    // The limit is checked before resizing. Each descriptor adds at most 65535 bytes, so four fit
    // within 262144 bytes and a fifth full one stops the engine.
    if (m_packet.size() + length > kMaximumPacket) {
        Stop("packet longer than the engine gathers");
        return false;
    }
    const size_t start = m_packet.size();
    m_packet.resize(start + length);
    // A zero-length descriptor adds nothing and is not read.
    if (length != 0 && !platform::dma::DeviceRead(descriptor.address, m_packet.data() + start, length)) {
        char text[96];
        std::snprintf(text, sizeof(text), "data of descriptor %u unreadable at 0x%llx, %zu bytes", slot,
                      static_cast<unsigned long long>(descriptor.address), length);
        Stop(text);
        return false;
    }
    // What goes on the wire is settled by the descriptor that ends the packet.
    m_request.insertVlan = (descriptor.command & kInsertVlan) != 0;
    m_request.vlanTag = descriptor.special;
    m_insertCrc = (descriptor.command & kInsertCrc) != 0;
    return true;
}

void TransmitEngine::SendPacket()
{
    m_packetStarted = false;
    // The pad bit is sampled when the packet is sent, not when its descriptors were fetched.
    m_request.padShortFrames = (m_window.Peek(registers::kTransmitControl) & kPadShortPackets) != 0;
    // Without a valid context, Frames receives null, so a packet that asks for any offload is
    // dropped with an error.
    const bool contextValid = m_contextLoaded && m_contextRingBase == m_ring.BaseAddress() &&
                              m_contextRingLength == m_ring.LengthBytes();
    std::string error;
    const size_t count = TransmitOffload::Frames(m_packet, contextValid ? &m_context : nullptr, m_request, m_frames, error);
    // A failed offload drops the whole packet (Frames returns 0) while the engine keeps running,
    // and the packet's descriptors still get their done bits.
    if (!error.empty()) {
        m_errors.push_back(error);
    }
    // The segmentation count moves only for a packet that was actually cut into frames.
    if (m_request.segmentation && error.empty() && count != 0) {
        m_statistics.SegmentationContext();
    }
    for (size_t k = 0; k < count; ++k) {
        // The frame goes out in the engine's own wire frame, and its buffer comes back for the next packet.
        m_outgoing.from = WireSide::Device;
        m_outgoing.bytes.swap(m_frames[k]);
        // The length is taken before the CRC is appended, so the statistics count 4 more bytes
        // only when the engine adds the CRC.
        const size_t length = m_outgoing.bytes.size();
        if (m_insertCrc) {
            AppendEthernetCrc(m_outgoing.bytes);
        }
        m_wire.Send(m_outgoing);
        ++m_framesSent;
        m_statistics.FrameTransmitted(m_outgoing.bytes.data(), length + (m_insertCrc ? Wire::kCrcLength : 0));
        m_outgoing.bytes.swap(m_frames[k]);
    }
}

void TransmitEngine::WriteBack(uint64_t slotAddress)
{
    // The lambda reads the status byte back and ORs in the done bit, which keeps any other status
    // bits, and raises the cause only after the write.
    auto writeDone = [this, slotAddress]() {
        if (m_window.IsRemoved()) {
            return;  // a write-back that fell due after the device went never happens
        }
        uint8_t status = 0;
        if (!platform::dma::DeviceRead(slotAddress + kStatusByte, &status, 1)) {
            return;  // the ring's memory is gone; the platform recorded the fault
        }
        status |= kDone;
        (void)platform::dma::DeviceWrite(slotAddress + kStatusByte, &status, 1);
        m_interrupts.RaiseCauses(kDescriptorWrittenBackCause);
    };
    if (m_doneBitDelay == 0) {
        writeDone();
    } else {
        // Each delayed write-back is scheduled separately, so each slot of a packet raises the
        // cause on its own.
        m_window.ScheduleAfter(m_doneBitDelay, writeDone);
    }
}

void TransmitEngine::Stop(const std::string& reason)
{
    // Only the latest reason is kept; it is also printed to stderr with the ring index.
    m_fault = reason;
    std::fprintf(stderr, "device model: transmit ring %u stopped: %s\n", m_ring.Index(), reason.c_str());
}

}  // namespace device_model
