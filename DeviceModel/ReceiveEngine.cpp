/*
 * Takes each frame through a fixed sequence, all under the register window's mutex: receiver
 * check, address filter, steering, ring room, frame check sequence, long-packet limit, VLAN strip
 * and CRC keep, buffer size, buffer DMA and descriptor write-back. Each refusal returns its
 * Outcome and bumps the matching model count, and for most refusals a statistics register too. The
 * receive DMA reset is scheduled on the window's timer when CTRL bit 21 is written. It is finished
 * by CompleteDmaReset, which zeroes every ring. While the reset is pending, reads of the ring
 * length registers advance virtual time so the completion can come due.
 */
#include "DeviceModel/ReceiveEngine.h"

#include <algorithm>
#include <mutex>

#include "DeviceModel/FrameInspection.h"
#include "DeviceModel/LongPacketLimit.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Dma.h"

namespace device_model {

namespace {

constexpr uint32_t kReceiveEnable = 1u << 1;
constexpr uint32_t kStoreBadPackets = 1u << 2;
constexpr uint32_t kStripCrc = 1u << 26;
constexpr uint32_t kBufferSizeExtension = 1u << 25;
constexpr uint32_t kVlanMode = 1u << 30;
constexpr uint32_t kDmaReset = 1u << 21;

constexpr uint32_t kCauseReceiverOverrun = 0x40;
constexpr uint32_t kCauseReceiveTimer = 0x80;

constexpr uint32_t kStatusDone = 1u << 0;
constexpr uint32_t kStatusEndOfPacket = 1u << 1;
constexpr uint32_t kStatusVlanStripped = 1u << 3;
constexpr uint32_t kStatusUdp = 1u << 4;
constexpr uint32_t kStatusLayer4Evaluated = 1u << 5;
constexpr uint32_t kStatusIpv4Evaluated = 1u << 6;
constexpr uint32_t kErrorCrc = 1u << 24;
constexpr uint32_t kErrorReceive = 1u << 31;
constexpr uint32_t kErrorLayer4Checksum = 1u << 29;
constexpr uint32_t kErrorIpv4Checksum = 1u << 30;

constexpr uint64_t kBusReadTime = 10;  // 1 µs in 100-ns units

// Tunnelled IPv6 is tested before plain IPv4, so it reports type 3 whatever the other flags say.
uint32_t PacketType(const FrameInspection& frame)
{
    const bool layer4 = frame.tcp || frame.udp;
    if (frame.ipv6InIpv4) {
        return 3;
    }
    if (frame.ipv4) {
        return layer4 ? 2 : 1;
    }
    if (frame.ipv6) {
        return layer4 ? 6 : 5;
    }
    return 0;
}

uint32_t StatusOf(const FrameInspection& frame, bool stripped)
{
    // The packet type sits in status bits 16-19.
    uint32_t status = kStatusDone | kStatusEndOfPacket | (PacketType(frame) << 16);
    if (stripped) {
        status |= kStatusVlanStripped;
    }
    if (frame.ipv4) {
        status |= kStatusIpv4Evaluated;
        if (!frame.ipv4ChecksumGood) {
            status |= kErrorIpv4Checksum;
        }
    }
    if (frame.layer4Evaluated) {
        status |= kStatusLayer4Evaluated | (frame.udp ? kStatusUdp : 0);
        if (!frame.layer4ChecksumGood) {
            status |= kErrorLayer4Checksum;
        }
    }
    return status;
}

// Writes the low `count` bytes of value, lowest first.
void PutLittleEndian(uint8_t* bytes, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

ReceiveEngine::RingLengthRegister::RingLengthRegister(ReceiveEngine& engine, uint32_t offset) : m_engine(engine)
{
    // Registering as the hook routes reads and writes of this ring length register through Read
    // and Write below.
    m_engine.m_window.Attach(offset, *this);
}

uint32_t ReceiveEngine::RingLengthRegister::Read(uint32_t offset)
{
    // Only while a reset is pending: advancing the clock and running due work lets a scheduled
    // completion zero the registers before the value is returned.
    if (m_engine.m_resetPending) {
        platform::clock::Advance(kBusReadTime);
        m_engine.m_window.RunDue();
    }
    return m_engine.m_window.Peek(offset);
}

void ReceiveEngine::RingLengthRegister::Write(uint32_t offset, uint32_t value) { m_engine.m_window.Poke(offset, value); }

ReceiveEngine::ReceiveEngine(RegisterWindow& window, DeviceControl& deviceControl, InterruptUnit& interrupts,
                             DescriptorRing* const (&rings)[registers::kRingsPerDirection])
    : m_window(window), m_deviceControl(deviceControl), m_interrupts(interrupts)
{
    for (uint32_t i = 0; i < registers::kRingsPerDirection; ++i) {
        m_rings[i] = rings[i];
        const uint32_t lengthOffset =
            registers::kReceiveRingBlock + registers::kRingBlockStride * i + registers::kRingLength;
        m_lengthRegisters.push_back(std::make_unique<RingLengthRegister>(*this, lengthOffset));
    }
    // Every one written to CTRL bit 21 starts, or re-counts, a receive DMA reset.
    m_deviceControl.OnBitsWritten(kDmaReset, [this](uint32_t) { StartDmaReset(); });
}

ReceiveEngine::~ReceiveEngine() = default;

uint32_t ReceiveEngine::BufferSize()
{
    const uint32_t control = m_window.Peek(registers::kReceiveControl);
    // A nonzero value in bits 27-30 wins. For example, 4 gives 4096. Otherwise bits 16-17 index
    // the table, so 1 gives 1024, or 16384 with bit 25.
    const uint32_t kilobytes = (control >> 27) & 0xF;
    if (kilobytes != 0) {
        return kilobytes * 1024;
    }
    const uint32_t sizes[4] = {2048, 1024, 512, 256};
    const uint32_t size = sizes[(control >> 16) & 3];
    // The extension multiplies the smaller sizes by 16 (it has no meaning for 2048).
    return (control & kBufferSizeExtension) != 0 && size != 2048 ? size * 16 : size;
}

ReceiveEngine::Outcome ReceiveEngine::Receive(const ReceivedFrame& frame) { return Take(frame, nullptr); }

ReceiveEngine::Outcome ReceiveEngine::Receive(const ReceivedFrame& frame, uint32_t ring) { return Take(frame, &ring); }

ReceiveEngine::Outcome ReceiveEngine::Take(const ReceivedFrame& frame, const uint32_t* forcedRing)
{
    // The lock is held for the whole frame, as the address filter requires.
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // Due work runs first, so a reset that has completed is seen before ring state is read.
    m_window.RunDue();
    if (m_window.IsRemoved()) {
        return Outcome::Removed;
    }
    if ((m_window.Peek(registers::kReceiveControl) & kReceiveEnable) == 0) {
        ++m_counts.receiverOff;
        return Outcome::ReceiverOff;
    }
    uint8_t destination[6] = {};
    // A frame shorter than six bytes leaves the rest of the destination zero.
    std::copy_n(frame.bytes.begin(), std::min<size_t>(frame.bytes.size(), sizeof(destination)), destination);
    if (!m_addressFilter.Accepts(destination)) {
        ++m_counts.filtered;
        return Outcome::Filtered;
    }
    const ReceiveSteering::Decision steering = m_steering.Steer(frame.bytes);
    // Steering runs even for a forced ring, because its hash decision is still used for the
    // write-back.
    const uint32_t ringIndex = forcedRing != nullptr ? *forcedRing : steering.queue;
    m_statistics.FrameArrived(frame.bytes.size());
    // The modulo keeps a forced ring index in range.
    DescriptorRing& ring = *m_rings[ringIndex % registers::kRingsPerDirection];
    const uint32_t descriptors = ring.DescriptorCount();
    const uint32_t head = ring.Head();
    // Head equal to tail means the ring owns no descriptor. A head at or past the count, or a zero
    // count, counts as no room.
    if (descriptors == 0 || head >= descriptors || head == ring.Tail() || ring.IsStalled()) {
        ++m_counts.missed;
        m_statistics.FrameMissed();
        m_interrupts.RaiseCauses(kCauseReceiverOverrun);
        return Outcome::Missed;
    }

    const size_t crcLength = Wire::kCrcLength;
    // A frame too short to carry a frame check sequence is dropped as a CRC error.
    if (frame.bytes.size() < crcLength) {
        ++m_counts.badCrc;
        m_statistics.BadCrc(frame.bytes.size());
        return Outcome::BadCrc;
    }
    std::vector<uint8_t> data(frame.bytes.begin(), frame.bytes.end() - crcLength);
    uint32_t errorBits = frame.errorBits;
    uint32_t carried = 0;
    // The carried sequence is read with its first byte lowest.
    for (size_t i = 0; i < crcLength; ++i) {
        carried |= uint32_t(frame.bytes[data.size() + i]) << (8 * i);
    }
    if (carried != EthernetCrc(data.data(), data.size())) {
        m_statistics.BadCrc(frame.bytes.size());
        // The statistics register counts every bad sequence, but the model count only counts those
        // that are dropped.
        if ((m_window.Peek(registers::kReceiveControl) & kStoreBadPackets) == 0) {
            ++m_counts.badCrc;
            return Outcome::BadCrc;
        }
        errorBits |= kErrorCrc;
    }
    // Only the injected bit 31 counts as a receive error here. An injected bit 24 still reaches
    // the status word.
    if ((frame.errorBits & kErrorReceive) != 0) {
        m_statistics.ReceiveError();
    }

    // The limit is checked against the full frame, frame check sequence included.
    if (frame.bytes.size() > LongestFrameAccepted(m_window.Peek(registers::kReceiveControl))) {
        ++m_counts.tooLong;
        m_statistics.Oversize();
        return Outcome::TooLong;
    }

    const FrameInspection inspection = InspectFrame(data);
    const bool strip = inspection.vlanTagged && (m_deviceControl.Value() & kVlanMode) != 0;
    if (strip) {
        // Bytes 12-15, after the two addresses, are the 802.1Q tag.
        data.erase(data.begin() + 12, data.begin() + 16);
    }
    if ((m_window.Peek(registers::kReceiveControl) & kStripCrc) == 0) {
        // The sequence is appended after any strip, so the buffer ends with the carried sequence
        // unchanged.
        data.insert(data.end(), frame.bytes.end() - crcLength, frame.bytes.end());
    }
    // The buffer size is checked against the bytes actually to be written, after the strip and the
    // CRC choice.
    if (data.size() > BufferSize()) {
        ++m_counts.oversize;
        m_statistics.Oversize();
        return Outcome::Oversize;
    }

    // Each descriptor is 16 bytes, so head 3 lies 48 bytes past the ring base.
    const uint64_t descriptorAddress = ring.BaseAddress() + uint64_t(head) * registers::kDescriptorSize;
    uint8_t posted[registers::kDescriptorSize];
    if (!platform::dma::DeviceRead(descriptorAddress, posted, sizeof(posted))) {
        ++m_counts.dmaFaults;
        return Outcome::DmaFault;
    }
    uint64_t bufferAddress = 0;
    // Bytes 0-7 of the posted descriptor give the buffer address, little-endian.
    for (int i = 7; i >= 0; --i) {
        bufferAddress = (bufferAddress << 8) | posted[i];
    }
    // An empty payload, such as a bare four-byte frame with the CRC stripped, skips the buffer
    // write.
    if (!data.empty() && !platform::dma::DeviceWrite(bufferAddress, data.data(), data.size())) {
        ++m_counts.dmaFaults;
        return Outcome::DmaFault;
    }

    uint8_t lengthAndTag[4];
    // A nonzero reportedLength replaces the true length in the write-back.
    PutLittleEndian(lengthAndTag, frame.reportedLength != 0 ? frame.reportedLength : data.size(), 2);
    PutLittleEndian(lengthAndTag + 2, strip ? inspection.vlanTag : 0, 2);
    uint8_t status[4];
    PutLittleEndian(status, StatusOf(inspection, strip) | errorBits, 4);
    // The hash overwrites bytes 0-7, where the buffer address was posted.
    if (steering.hashInDescriptor) {
        uint8_t hash[8];
        PutLittleEndian(hash, steering.type, 4);
        PutLittleEndian(hash + 4, steering.hash, 4);
        if (!platform::dma::DeviceWrite(descriptorAddress, hash, sizeof(hash))) {
            ++m_counts.dmaFaults;
            return Outcome::DmaFault;
        }
    }
    // Length and tag are written before the status word, so the done bit appears last.
    if (!platform::dma::DeviceWrite(descriptorAddress + 12, lengthAndTag, sizeof(lengthAndTag)) ||
        !platform::dma::DeviceWrite(descriptorAddress + 8, status, sizeof(status))) {
        ++m_counts.dmaFaults;
        return Outcome::DmaFault;
    }
    // Any error bit, injected or from a bad CRC, keeps the frame out of the good-frame statistics.
    if (errorBits == 0) {
        m_statistics.GoodFrameReceived(frame.bytes.data(), frame.bytes.size());
    }
    // The head moves only after every write succeeds. After a DMA fault the same descriptor is
    // used for the next frame.
    ring.AdvanceHead(1);
    ++m_counts.written;
    m_interrupts.RaiseCauses(kCauseReceiveTimer);
    return Outcome::Written;
}

void ReceiveEngine::FrameArrived(const WireFrame& frame)
{
    ReceivedFrame received;
    // Wire frames carry no injected error bits and no reported length.
    received.bytes = frame.bytes;
    (void)Receive(received);
}

void ReceiveEngine::StartDmaReset()
{
    // Every write is counted, but one made while a reset is pending schedules nothing new.
    ++m_resetCount;
    if (m_resetPending) {
        return;
    }
    m_resetPending = true;
    // With never-completes set, nothing is scheduled and the reset stays pending.
    if (!m_resetNeverCompletes) {
        m_window.ScheduleAfter(m_resetDuration, [this] { CompleteDmaReset(); });
    }
}

void ReceiveEngine::CompleteDmaReset()
{
    // The flag is checked again because it can be set after the completion was scheduled.
    if (m_resetNeverCompletes) {
        return;
    }
    for (DescriptorRing* ring : m_rings) {
        const uint32_t block = registers::kReceiveRingBlock + registers::kRingBlockStride * ring->Index();
        m_window.Poke(block + registers::kRingBaseLow, 0);
        m_window.Poke(block + registers::kRingBaseHigh, 0);
        m_window.Poke(block + registers::kRingLength, 0);
        ring->SetHead(0);
        ring->Write(ring->TailOffset(), 0);
    }
    // Pending is cleared before bit 21, so a reader that sees bit 21 at 0 also finds the reset
    // over.
    m_resetPending = false;
    m_deviceControl.Clear(kDmaReset);
}

void ReceiveEngine::SetDmaResetDuration(uint64_t duration)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_resetDuration = duration;
}

void ReceiveEngine::SetDmaResetNeverCompletes(bool never)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_resetNeverCompletes = never;
}

bool ReceiveEngine::IsDmaResetPending()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // Due work runs first, so a completion that has come due is reported as done.
    m_window.RunDue();
    return m_resetPending;
}

uint64_t ReceiveEngine::DmaResetCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_resetCount;
}

ReceiveEngine::Counts ReceiveEngine::GetCounts()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_counts;
}

}  // namespace device_model
