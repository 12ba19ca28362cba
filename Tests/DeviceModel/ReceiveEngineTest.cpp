// The receive engine against the descriptor and register tables: what a
// frame does to the posted buffers, the written-back descriptors, the head,
// the counters and the causes.
#include "DeviceModel/ReceiveEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestFrames.h"

namespace {

namespace reg = device_model::registers;
using device_model::ReceiveEngine;
using device_model::ReceivedFrame;
using testing_support::FrameKind;
using testing_support::FrameSpec;
using testing_support::MakeFrame;

// Ring 0 holds eight 16-byte descriptors, and descriptor i owns buffer i of kBufferSize bytes.
constexpr uint32_t kDescriptors = 8;
constexpr uint32_t kBufferSize = 2048;
constexpr uint32_t kRing0 = reg::kReceiveRingBlock;
constexpr uint32_t kReceiveEnable = 0x2;
// Receive control bit that strips the four frame check bytes before the copy and before the length
// is written back.
constexpr uint32_t kStripCrc = 1u << 26;
// Device control bits: one strips a VLAN tag into the descriptor, the other starts the receive DMA
// reset.
constexpr uint32_t kVlanMode = 1u << 30;
constexpr uint32_t kDmaReset = 1u << 21;

// The written-back descriptor as the tests read it. Bytes 0-7 keep what was posted, the status
// word sits at byte 8, the length at byte 12 and the tag at byte 14.
struct WriteBack {
    uint64_t notExamined;
    uint32_t status;
    uint16_t length;
    uint16_t vlanTag;
};
static_assert(sizeof(WriteBack) == 16, "the descriptor is 16 bytes");

class ReceiveEngineTest : public testing_support::PoolCheckedTest {
protected:
    // Every buffer is filled with 0xEE so that any byte the engine did not write stays visible.
    // All eight descriptors are posted, but the tail is set to 7 with head 0, so the hardware owns
    // descriptors 0 to 6.
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
        WDF_DMA_ENABLER_CONFIG config;
        WDF_DMA_ENABLER_CONFIG_INIT(&config, WdfDmaProfileScatterGather64, 0x100000);
        ASSERT_EQ(WdfDmaEnablerCreate(device, &config, nullptr, &enabler), STATUS_SUCCESS);
        ring = MakeBuffer(kDescriptors * 16);
        buffers = MakeBuffer(kDescriptors * kBufferSize);
        ProgramRing(0);
        Registers().BusWrite(reg::kReceiveControl, kReceiveEnable);
        for (uint32_t i = 0; i < kDescriptors; ++i) {
            Post(i, BufferAddress(i));
        }
        Tail(kDescriptors - 1);
    }

    // DMA faults are recorded outside the fixture and are cleared here so they cannot reach the
    // next test. The null check covers a SetUp that failed before the device was created.
    void TearDown() override
    {
        platform::dma::ClearFaults();
        if (device != nullptr) {
            platform::device::Delete(device);
        }
        PoolCheckedTest::TearDown();
    }

    WDFCOMMONBUFFER MakeBuffer(size_t length)
    {
        WDFCOMMONBUFFER buffer = nullptr;
        EXPECT_EQ(WdfCommonBufferCreate(enabler, length, nullptr, &buffer), STATUS_SUCCESS);
        // The 0xEE fill also makes each posted descriptor's status nonzero until Post zeroes bytes
        // 8-15.
        std::memset(WdfCommonBufferGetAlignedVirtualAddress(buffer), 0xEE, length);
        return buffer;
    }

    device_model::RegisterWindow& Registers() { return controller.Registers(); }

    // Writes the ring's 64-bit logical base as two halves and its length in bytes. Head and tail
    // both start at 0, so the ring owns nothing until Tail is written.
    void ProgramRing(uint32_t n)
    {
        const uint64_t base = static_cast<uint64_t>(WdfCommonBufferGetAlignedLogicalAddress(ring).QuadPart);
        const uint32_t block = reg::kReceiveRingBlock + reg::kRingBlockStride * n;
        Registers().BusWrite(block + reg::kRingBaseLow, static_cast<uint32_t>(base));
        Registers().BusWrite(block + reg::kRingBaseHigh, static_cast<uint32_t>(base >> 32));
        Registers().BusWrite(block + reg::kRingLength, kDescriptors * 16);
        Registers().BusWrite(block + reg::kRingHead, 0);
        Registers().BusWrite(block + reg::kRingTail, 0);
    }

    uint64_t BufferAddress(uint32_t i)
    {
        // Logical address of buffer i, the value a descriptor must carry for the engine to DMA
        // into it.
        return static_cast<uint64_t>(WdfCommonBufferGetAlignedLogicalAddress(buffers).QuadPart) + i * kBufferSize;
    }
    uint8_t* BufferBytes(uint32_t i)
    {
        return static_cast<uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(buffers)) + i * kBufferSize;
    }
    // Typed view of descriptor i in the ring's memory, through which the tests read what the
    // engine wrote back.
    WriteBack& Descriptor(uint32_t i) { return static_cast<WriteBack*>(WdfCommonBufferGetAlignedVirtualAddress(ring))[i]; }

    // The posted form: the address in bytes 0-7, zero in 8-15.
    void Post(uint32_t i, uint64_t address)
    {
        // The address is written byte by byte, low byte first, so the layout does not depend on
        // the host's byte order.
        auto* bytes = reinterpret_cast<uint8_t*>(&Descriptor(i));
        for (int b = 0; b < 8; ++b) {
            bytes[b] = static_cast<uint8_t>(address >> (8 * b));
        }
        // Zeroing bytes 8-15 clears any status left by an earlier frame, so a stale done bit
        // cannot pass for a new write-back.
        std::memset(bytes + 8, 0, 8);
    }
    void Tail(uint32_t tail) { Registers().BusWrite(kRing0 + reg::kRingTail, tail); }

    // The engine checks the frame check sequence, so every offered frame gets a correct CRC here
    // unless a test corrupts it afterwards.
    static ReceivedFrame WithCrc(std::vector<uint8_t> frame)
    {
        device_model::AppendEthernetCrc(frame);
        ReceivedFrame received;
        received.bytes = std::move(frame);
        return received;
    }

    device_model::Controller controller;
    // It is initialised from controller, which is declared just above it and is therefore
    // constructed first.
    ReceiveEngine& engine = controller.Receiver();
    WDFDEVICE device = nullptr;
    WDFDMAENABLER enabler = nullptr;
    WDFCOMMONBUFFER ring = nullptr;
    WDFCOMMONBUFFER buffers = nullptr;
};

TEST_F(ReceiveEngineTest, AFrameFillsTheHeadBufferAndIsWrittenBackWithTheDoneBit)
{
    const std::vector<uint8_t> frame = MakeFrame(FrameSpec{FrameKind::Plain, 46});
    const ReceivedFrame received = WithCrc(frame);
    // Bytes 0-7 are recorded before the frame so the test can show the write-back leaves them
    // unchanged.
    const uint64_t untouched = Descriptor(0).notExamined;

    ASSERT_EQ(engine.Receive(received), ReceiveEngine::Outcome::Written);

    // The frame check sequence is kept: RCTL bit 26 is clear.
    EXPECT_EQ(std::vector<uint8_t>(BufferBytes(0), BufferBytes(0) + received.bytes.size()), received.bytes);
    // The first byte past the frame still holds the fill, so the copy did not run long.
    EXPECT_EQ(BufferBytes(0)[received.bytes.size()], 0xEE);
    EXPECT_EQ(Descriptor(0).notExamined, untouched);
    EXPECT_EQ(Descriptor(0).status, 0x00000003u);  // done, end of packet, packet type 0
    // 64 = 14 header bytes + 46 payload bytes + 4 frame check bytes, all kept.
    EXPECT_EQ(Descriptor(0).length, 64u);
    EXPECT_EQ(Descriptor(0).vlanTag, 0u);
    EXPECT_EQ(Descriptor(1).status, 0u);
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 1u);
    // Cause 0x80 is raised for a frame that was written.
    EXPECT_EQ(controller.Interrupts().Causes() & 0x80, 0x80u);
    EXPECT_TRUE(platform::dma::Faults().empty());
}

TEST_F(ReceiveEngineTest, TheStatusWordReportsPacketTypeChecksumsAndTheStrippedTag)
{
    const struct {
        const char* name;
        FrameSpec shape;
        bool vlanMode;
        uint32_t status;
        uint16_t vlanTag;
        uint16_t length;  // without the frame check sequence, which is stripped here
    } cases[] = {
        {"plain", {FrameKind::Plain, 46}, false, 0x00000003, 0, 60},
        {"IPv4 TCP", {FrameKind::Ipv4Tcp, 20}, false, 0x00020063, 0, 74},
        {"IPv4 UDP", {FrameKind::Ipv4Udp, 20}, false, 0x00020073, 0, 62},
        {"IPv6 TCP", {FrameKind::Ipv6Tcp, 20}, false, 0x00060023, 0, 94},
        {"IPv6 UDP", {FrameKind::Ipv6Udp, 20}, false, 0x00060033, 0, 82},
        {"bad IPv4 header", {FrameKind::Ipv4Tcp, 20, 0, true}, false, 0x40020063, 0, 74},
        {"bad TCP", {FrameKind::Ipv4Tcp, 20, 0, false, true}, false, 0x20020063, 0, 74},
        {"bad IPv6 UDP", {FrameKind::Ipv6Udp, 20, 0, false, true}, false, 0x20060033, 0, 82},
        {"tagged, stripped", {FrameKind::Ipv4Udp, 20, 0xA00A}, true, 0x0002007B, 0xA00A, 62},
        {"tagged, kept", {FrameKind::Ipv4Udp, 20, 0xA00A}, false, 0x00020073, 0, 66},
    };
    // Stripping stays on for every case, so each length excludes the check bytes. IPv4 TCP is 14 +
    // 20 + 20 + 20 = 74, and the kept tag adds 4 bytes to the 62 of plain UDP, giving 66.
    Registers().BusWrite(reg::kReceiveControl, kReceiveEnable | kStripCrc);
    uint32_t slot = 0;
    for (const auto& c : cases) {
        // Only the tagged cases switch VLAN mode on. It is written in every case so that no mode
        // carries over into the next one.
        Registers().BusWrite(reg::kDeviceControl, c.vlanMode ? kVlanMode : 0);
        const std::vector<uint8_t> frame = MakeFrame(c.shape);
        // The tail moves two past the current slot so the ring always owns the slot being filled.
        // With a fixed tail of 7, the head would reach the tail at slot 7 and the frame would be
        // missed. The ring wraps after eight of the ten cases.
        Tail((slot + 2) % kDescriptors);
        ASSERT_EQ(engine.Receive(WithCrc(frame)), ReceiveEngine::Outcome::Written) << c.name;
        EXPECT_EQ(Descriptor(slot).status, c.status) << c.name;
        EXPECT_EQ(Descriptor(slot).vlanTag, c.vlanTag) << c.name;
        EXPECT_EQ(Descriptor(slot).length, c.length) << c.name;
        std::vector<uint8_t> expected = frame;
        if (c.vlanMode) {
            // When the tag is stripped, its four bytes after the two MAC addresses are missing
            // from the buffer.
            expected.erase(expected.begin() + 12, expected.begin() + 16);
        }
        EXPECT_EQ(std::vector<uint8_t>(BufferBytes(slot), BufferBytes(slot) + expected.size()), expected) << c.name;
        slot = (slot + 1) % kDescriptors;
        // The next slot is reposted so its status reads zero again when the cases wrap back onto
        // used descriptors.
        Post(slot, BufferAddress(slot));
    }
}

TEST_F(ReceiveEngineTest, AnIpv4HeaderOfKnownChecksumIsJudgedGoodAndItsFlipIsJudgedBad)
{
    // A header whose checksum (0xB861) is worked out by hand, UDP with no checksum.
    std::vector<uint8_t> frame = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01, 0x02, 0, 0, 0, 0, 2, 0x08, 0x00,
                                  0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0xB8, 0x61,
                                  0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    // The frame is padded to 14 + the IPv4 total length (0x73) in header bytes 16-17, so the
    // header's length matches the bytes present. The zero padding also leaves the UDP checksum at
    // 0.
    frame.resize(14 + 0x73, 0);
    ASSERT_EQ(engine.Receive(WithCrc(frame)), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(Descriptor(0).status, 0x00020043u);  // IPv4 evaluated and good; a UDP checksum of 0 is none
    // Byte 25 is the low byte of the IPv4 header checksum (header at 14, checksum at header offset
    // 10). The only change in status is 0x40000000.
    frame[25] = 0x62;
    ASSERT_EQ(engine.Receive(WithCrc(frame)), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(Descriptor(1).status, 0x40020043u);
}

TEST_F(ReceiveEngineTest, AWrongFrameCheckSequenceIsDroppedUnlessBadFramesAreStored)
{
    ReceivedFrame received = WithCrc(MakeFrame(FrameSpec{}));
    // Flipping the last byte breaks the frame check sequence.
    received.bytes.back() ^= 0xFF;
    EXPECT_EQ(engine.Receive(received), ReceiveEngine::Outcome::BadCrc);
    // A dropped bad frame uses no descriptor, so the head does not move.
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 0u);
    // 0x4000 counts the frame dropped for its check sequence.
    EXPECT_EQ(Registers().BusRead(0x4000), 1u);

    Registers().BusWrite(reg::kReceiveControl, kReceiveEnable | 0x4);  // store bad packets
    EXPECT_EQ(engine.Receive(received), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(Descriptor(0).status, 0x01000003u);
    // A bad frame that is stored does not add to that count, and its status gains 0x01000000.
    EXPECT_EQ(Registers().BusRead(0x4000), 1u);
}

TEST_F(ReceiveEngineTest, TestControlsInjectErrorBitsAndACorruptedLength)
{
    ReceivedFrame received = WithCrc(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 20}));
    // Injected error bits are ORed into the normal status 0x00020063.
    received.errorBits = 0x80000000;
    ASSERT_EQ(engine.Receive(received), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(Descriptor(0).status, 0x80020063u);

    received.errorBits = 0;
    // The reported length overrides only the written-back length field; the copy still uses the
    // frame's real size.
    received.reportedLength = 4000;
    ASSERT_EQ(engine.Receive(received), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(Descriptor(1).length, 4000u);
    EXPECT_EQ(BufferBytes(1)[received.bytes.size()], 0xEE);  // only the frame itself was written
}

TEST_F(ReceiveEngineTest, WithoutPostedBuffersTheFrameIsMissedAndCounted)
{
    Tail(0);  // head = tail: the hardware owns no descriptor
    // Causes are cleared first, so the exact comparison below sees only what the missed frame
    // raises.
    Registers().BusWrite(reg::kInterruptCause, 0xFFFFFFFF);
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{}))), ReceiveEngine::Outcome::Missed);
    EXPECT_EQ(Descriptor(0).status, 0u);
    // 0x4010 counts frames missed for want of a descriptor.
    EXPECT_EQ(Registers().BusRead(0x4010), 1u);
    EXPECT_EQ(controller.Interrupts().Causes(), 0x40u);

    // The ring fills up: the last posted descriptor is taken, then nothing.
    Tail(2);
    // With head 0 and tail 2, the ring owns descriptors 0 and 1.
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{}))), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{}))), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{}))), ReceiveEngine::Outcome::Missed);
    // Missed counts the earlier miss plus this one.
    EXPECT_EQ(engine.GetCounts().missed, 2u);

    // With the receiver off, newly posted descriptors are not used, and the head stays at 2.
    Registers().BusWrite(reg::kReceiveControl, 0);
    Tail(5);
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{}))), ReceiveEngine::Outcome::ReceiverOff);
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 2u);
}

TEST_F(ReceiveEngineTest, TheBufferSizeComesFromTheReceiveControlRegisterAndLongerFramesAreDropped)
{
    const struct {
        uint32_t control;
        uint32_t size;
    } sizes[] = {{0, 2048}, {1u << 16, 1024}, {2u << 16, 512}, {3u << 16, 256},
                 {(1u << 16) | (1u << 25), 16384}, {2u << 27, 2048}, {9u << 27, 9216}};
    for (const auto& s : sizes) {
        Registers().BusWrite(reg::kReceiveControl, kReceiveEnable | s.control);
        EXPECT_EQ(engine.BufferSize(), s.size) << std::hex << s.control;
    }
    Registers().BusWrite(reg::kReceiveControl, kReceiveEnable | (2u << 16));  // 512-byte buffers
    // A payload of 494 bytes gives 14 + 494 + 4 = 512, which exactly fills the buffer. One more
    // byte is Oversize.
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{FrameKind::Plain, 494}))), ReceiveEngine::Outcome::Written);
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{FrameKind::Plain, 495}))), ReceiveEngine::Outcome::Oversize);
    // 0x40AC counts the oversize frame, and the head moved only for the frame that fit.
    EXPECT_EQ(Registers().BusRead(0x40AC), 1u);
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 1u);
}

TEST_F(ReceiveEngineTest, AFrameLongerThanTheLongPacketSettingAllowsIsDroppedAndCounted)
{
    constexpr uint32_t kLongPackets = 1u << 5;
    struct Case {
        uint32_t control;
        size_t length;  // with the frame check sequence
        uint16_t vlanTag;
        ReceiveEngine::Outcome outcome;
    };
    // Without the long packet bit, 1522 bytes including the check sequence is the limit, tagged or
    // not. With it, only the 2048-byte buffer limits the frame.
    const Case cases[] = {
        {0, 1522, 0, ReceiveEngine::Outcome::Written},
        {0, 1523, 0, ReceiveEngine::Outcome::TooLong},
        {0, 1522, 5, ReceiveEngine::Outcome::Written},  // a tagged standard frame
        {0, 2048, 0, ReceiveEngine::Outcome::TooLong},
        {kLongPackets, 1523, 0, ReceiveEngine::Outcome::Written},
        {kLongPackets, 2048, 0, ReceiveEngine::Outcome::Written},
        {kLongPackets, 2049, 0, ReceiveEngine::Outcome::Oversize},  // past the 2048-byte buffer
    };
    uint32_t counted = 0;
    for (const Case& c : cases) {
        Registers().BusWrite(reg::kReceiveControl, kReceiveEnable | c.control);
        // The payload is chosen so the whole frame, header (4 bytes longer when tagged) and check
        // sequence included, equals c.length.
        const size_t headers = c.vlanTag != 0 ? 18 : 14;
        EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{FrameKind::Plain, c.length - 4 - headers, c.vlanTag}))),
                  c.outcome)
            << c.length << " control 0x" << std::hex << c.control;
        // Every outcome except Written counts here: two TooLong and one Oversize give 3.
        counted += c.outcome == ReceiveEngine::Outcome::Written ? 0 : 1;
    }
    // tooLong counts only the two TooLong drops, while 0x40AC counts the Oversize drop as well.
    EXPECT_EQ(engine.GetCounts().tooLong, 2u);
    EXPECT_EQ(Registers().BusRead(0x40AC), counted);
    // Four of the seven frames were written, one descriptor each.
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 4u);
}

TEST_F(ReceiveEngineTest, ABufferOutsideEveryLiveDmaBufferIsAFaultAndTheDescriptorStays)
{
    // This address lies inside no buffer the enabler created.
    Post(0, 0x1234567000ull);
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{}))), ReceiveEngine::Outcome::DmaFault);
    ASSERT_EQ(platform::dma::Faults().size(), 1u);
    EXPECT_EQ(platform::dma::Faults()[0].logicalAddress, 0x1234567000ull);
    // The fault is recorded as a write, because receiving stores into the buffer.
    EXPECT_TRUE(platform::dma::Faults()[0].write);
    // After the fault the descriptor is neither written back nor consumed.
    EXPECT_EQ(Descriptor(0).status, 0u);
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 0u);
}

TEST_F(ReceiveEngineTest, TheDmaResetClearsEveryReceiveRingAfterItsTimeThenBit21ReadsZero)
{
    engine.SetDmaResetDuration(5000);  // 500 µs
    const uint64_t start = platform::clock::Now();
    Registers().BusWrite(reg::kDeviceControl, kVlanMode | kDmaReset);
    EXPECT_TRUE(engine.IsDmaResetPending());
    // While the reset is pending, bit 21 reads back set beside the kept VLAN bit, and the ring
    // keeps its length.
    EXPECT_EQ(Registers().BusRead(reg::kDeviceControl), kVlanMode | kDmaReset);
    EXPECT_EQ(Registers().BusRead(kRing0 + reg::kRingLength), kDescriptors * 16);

    // A driver polling the length register sees bus time pass until the reset ends.
    int reads = 1;
    // Each bus read lets model time pass, so polling the length alone ends the reset. The bound
    // keeps a reset that never ends from hanging the test.
    while (Registers().BusRead(kRing0 + reg::kRingLength) != 0) {
        ++reads;
        ASSERT_LT(reads, 1000);
    }
    EXPECT_GE(platform::clock::Now() - start, 5000u);
    // Only bit 21 clears; the other device control bits stay.
    EXPECT_EQ(Registers().BusRead(reg::kDeviceControl), kVlanMode);
    EXPECT_EQ(Registers().BusRead(kRing0 + reg::kRingBaseLow), 0u);
    EXPECT_EQ(controller.ReceiveRing(0).Tail(), 0u);
    // Ring 1 is cleared too, although this fixture never programmed it.
    EXPECT_EQ(controller.ReceiveRing(1).DescriptorCount(), 0u);
    // With the ring cleared there is no descriptor, so the frame is missed.
    EXPECT_EQ(engine.Receive(WithCrc(MakeFrame(FrameSpec{}))), ReceiveEngine::Outcome::Missed);
}

TEST_F(ReceiveEngineTest, AResetThatNeverCompletesKeepsBit21AndTheRing)
{
    engine.SetDmaResetNeverCompletes();
    Registers().BusWrite(reg::kDeviceControl, kDmaReset);
    // 100 ms of clock time passes without the reset finishing.
    platform::clock::AdvanceMilliseconds(100);
    EXPECT_TRUE(engine.IsDmaResetPending());
    EXPECT_EQ(Registers().BusRead(reg::kDeviceControl), kDmaReset);
    EXPECT_EQ(Registers().BusRead(kRing0 + reg::kRingLength), kDescriptors * 16);
    // The single write counts as one reset, even though it never finished.
    EXPECT_EQ(engine.DmaResetCount(), 1u);
}

TEST_F(ReceiveEngineTest, TheLinkPartnersFramesReachRingZeroAndTheDevicesFramesReachThePartner)
{
    // The frame comes from the link partner instead of being handed to the engine directly.
    std::vector<uint8_t> frame = MakeFrame(FrameSpec{FrameKind::Ipv6Tcp, 100, 0, false, false, 3});
    controller.Partner().Send(frame);
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 1u);
    // The partner's path adds the check sequence, and stripping is off, so the buffer holds the
    // frame plus its CRC.
    device_model::AppendEthernetCrc(frame);
    EXPECT_EQ(std::vector<uint8_t>(BufferBytes(0), BufferBytes(0) + frame.size()), frame);
    EXPECT_EQ(Descriptor(0).status, 0x00060023u);

    controller.NetworkWire().SendWithCrc(device_model::WireSide::Device, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    // TakeReceived hands over the frames and empties the partner's list, as the next check shows.
    const auto received = controller.Partner().TakeReceived();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].WithoutCrc(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(controller.Partner().Received().empty());
    // The wire counts frames in both directions: one from the partner and one from the device.
    EXPECT_EQ(controller.NetworkWire().FrameCount(), 2u);
}

TEST_F(ReceiveEngineTest, InLoopbackWhatTheDeviceSendsComesBackIntoItsReceiveRing)
{
    const std::vector<uint8_t> frame = MakeFrame(FrameSpec{FrameKind::Ipv4Udp, 30});
    controller.SetLoopback(true);
    // In loopback the frame the device sends goes to ring 0 and the partner receives nothing.
    controller.NetworkWire().SendWithCrc(device_model::WireSide::Device, frame);
    EXPECT_TRUE(controller.Partner().Received().empty());
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(BufferBytes(0), BufferBytes(0) + frame.size()), frame);
    EXPECT_EQ(Descriptor(0).status, 0x00020073u);

    controller.SetLoopback(false);
    controller.NetworkWire().SendWithCrc(device_model::WireSide::Device, frame);
    EXPECT_EQ(controller.Partner().Received().size(), 1u);
    // With loopback off the frame reaches the partner, and ring 0's head stays where it was.
    EXPECT_EQ(controller.ReceiveRing(0).Head(), 1u);
}

}  // namespace
