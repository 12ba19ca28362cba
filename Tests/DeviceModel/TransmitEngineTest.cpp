// The transmit engine against the descriptor formats as the controller reads
// them: descriptors are written here byte by byte from the format tables.
#include "DeviceModel/TransmitEngine.h"

#include <cstring>
#include <memory>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Wdf.h"
#include "Support/EthernetPackets.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

namespace reg = device_model::registers;
using device_model::WireFrame;
using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

// Command bits of dword 2.
constexpr uint32_t kData = 0x00100000;
// Bit values placed in dword 2 of a descriptor.
constexpr uint32_t kEop = 1u << 24;
constexpr uint32_t kIfcs = 1u << 25;
constexpr uint32_t kTse = 1u << 26;
constexpr uint32_t kRs = 1u << 27;
constexpr uint32_t kDext = 1u << 29;
constexpr uint32_t kVle = 1u << 30;
constexpr uint32_t kContextTcp = 1u << 24;
constexpr uint32_t kContextIpv4 = 1u << 25;
// The command of a packet's last data descriptor: it ends the packet, asks for CRC insertion and a
// status write-back, and is an extended data descriptor.
constexpr uint32_t kLast = kData | kEop | kIfcs | kRs | kDext;
// The ring holds 16 descriptors of 16 bytes each, so its byte length is 256.
constexpr uint32_t kRingLength = 16;

// Holds the fields of a context descriptor as WriteContext lays them out. Bytes 0-3 hold the IP
// checksum start, offset and inclusive end, and bytes 4-7 the same for TCP/UDP. Dword 2 holds the
// command, byte 13 the header length, and bytes 14-15 the MSS.
struct Context {
    uint8_t ipcss, ipcso;
    uint16_t ipcse;
    uint8_t tucss, tucso;
    uint16_t tucse;
    uint32_t command;  // dword 2
    uint8_t headerLength;
    uint16_t mss;
};

class TransmitEngineTest : public testing_support::FrameworkDeviceTest {
protected:
    void SetUp() override
    {
        // The DMA fault record is emptied so each test sees only its own faults.
        ASSERT_NO_FATAL_FAILURE(FrameworkDeviceTest::SetUp());
        platform::dma::ClearFaults();
        WDF_DMA_ENABLER_CONFIG config;
        // The enabler uses 64-bit scatter/gather with a maximum transfer length of 0x10000. Every
        // buffer that Buffer makes comes from it, and those buffers are the memory the controller
        // can reach by DMA.
        WDF_DMA_ENABLER_CONFIG_INIT(&config, WdfDmaProfileScatterGather64, 0x10000);
        ASSERT_EQ(WdfDmaEnablerCreate(m_device, &config, nullptr, &m_enabler), STATUS_SUCCESS);
        m_ring = Buffer(kRingLength * 16);
        // Zeroing clears every status byte, so no slot starts out looking done.
        std::memset(m_ring.virtualAddress, 0, kRingLength * 16);
        m_controller = std::make_unique<device_model::Controller>();
        auto& registers = m_controller->Registers();
        registers.BusWrite(reg::kTransmitRingBlock + reg::kRingBaseLow, static_cast<uint32_t>(m_ring.logical));
        registers.BusWrite(reg::kTransmitRingBlock + reg::kRingBaseHigh, static_cast<uint32_t>(m_ring.logical >> 32));
        // The ring length register takes bytes, not descriptors.
        registers.BusWrite(reg::kTransmitRingBlock + reg::kRingLength, kRingLength * 16);
        registers.BusWrite(reg::kTransmitRingBlock + reg::kRingHead, 0);
        registers.BusWrite(reg::kTransmitRingBlock + reg::kRingTail, 0);
        // 0x2 turns the transmitter on; writing 0 stops descriptor fetches, as the off/stalled
        // test shows.
        registers.BusWrite(reg::kTransmitControl, 0x2);
    }

    void TearDown() override
    {
        // The controller is destroyed before the DMA faults are cleared and the framework device
        // is torn down.
        m_controller.reset();
        platform::dma::ClearFaults();
        FrameworkDeviceTest::TearDown();
    }

    struct Memory {
        uint8_t* virtualAddress;
        uint64_t logical;
    };

    // Each call makes a new common buffer and returns both of its addresses: the CPU writes
    // through the virtual one and descriptors carry the logical one.
    Memory Buffer(size_t length)
    {
        WDFCOMMONBUFFER buffer = nullptr;
        EXPECT_EQ(WdfCommonBufferCreate(m_enabler, length, nullptr, &buffer), STATUS_SUCCESS);
        return Memory{static_cast<uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(buffer)),
                      static_cast<uint64_t>(WdfCommonBufferGetAlignedLogicalAddress(buffer).QuadPart)};
    }

    // Copies the bytes into DMA memory; their logical address.
    uint64_t Place(const std::vector<uint8_t>& bytes)
    {
        Memory memory = Buffer(bytes.size());
        std::memcpy(memory.virtualAddress, bytes.data(), bytes.size());
        return memory.logical;
    }

    // Slot numbers wrap at the ring length, so m_next can keep growing past 16.
    uint8_t* Slot(uint32_t slot) { return m_ring.virtualAddress + 16 * (slot % kRingLength); }

    // Fills the next slot as a data descriptor. Bytes 0-7 hold the buffer address, least
    // significant byte first. Dword 2 holds the low 16 bits of the length together with the
    // command bits. Byte 12 is the status byte, cleared so the done bit starts off; byte 13 holds
    // the packet options, and bytes 14-15 the VLAN tag.
    void WriteData(uint64_t address, uint32_t length, uint32_t command, uint8_t options = 0, uint16_t vlan = 0)
    {
        uint8_t* d = Slot(m_next++);
        for (int i = 0; i < 8; ++i) {
            d[i] = static_cast<uint8_t>(address >> (8 * i));
        }
        const uint32_t dword2 = (length & 0xFFFF) | command;
        std::memcpy(d + 8, &dword2, 4);
        d[12] = 0;
        d[13] = options;
        d[14] = static_cast<uint8_t>(vlan);
        d[15] = static_cast<uint8_t>(vlan >> 8);
    }

    void WriteContext(const Context& c)
    {
        uint8_t* d = Slot(m_next++);
        d[0] = c.ipcss;
        d[1] = c.ipcso;
        d[2] = static_cast<uint8_t>(c.ipcse);
        d[3] = static_cast<uint8_t>(c.ipcse >> 8);
        d[4] = c.tucss;
        d[5] = c.tucso;
        d[6] = static_cast<uint8_t>(c.tucse);
        d[7] = static_cast<uint8_t>(c.tucse >> 8);
        // A context descriptor also carries the extended bit, without the data-descriptor command
        // bits.
        const uint32_t dword2 = c.command | kDext;
        std::memcpy(d + 8, &dword2, 4);
        d[12] = 0;
        d[13] = c.headerLength;
        d[14] = static_cast<uint8_t>(c.mss);
        d[15] = static_cast<uint8_t>(c.mss >> 8);
    }

    // The context a sender writes for a packet of `shape`.
    static Context ContextFor(const PacketSpec& shape, bool segmented)
    {
        const size_t l2 = testing_support::sc_ethernetHeaderLength;
        const size_t l3 = testing_support::L3HeaderLength(shape);
        const size_t l4 = testing_support::L4HeaderLength(shape);
        const uint8_t tucss = static_cast<uint8_t>(l2 + l3);
        Context c{};
        c.ipcss = static_cast<uint8_t>(l2);
        c.ipcso = shape.l3 == PacketL3::Ipv4 ? static_cast<uint8_t>(l2 + 10) : 0;
        c.ipcse = static_cast<uint16_t>(l2 + l3 - 1);
        c.tucss = tucss;
        c.tucso = static_cast<uint8_t>(tucss + (shape.l4 == PacketL4::Tcp ? 16 : 6));
        c.command = shape.l4 == PacketL4::Tcp ? kContextTcp : 0;
        if (segmented) {
            c.command |= kTse | static_cast<uint32_t>(shape.payload);
            if (shape.l3 == PacketL3::Ipv4) {
                c.command |= kContextIpv4;
            }
            c.headerLength = static_cast<uint8_t>(l2 + l3 + l4);
        }
        return c;
    }

    // Writing the tail hands every slot written so far to the controller. Outside stepping mode,
    // the controller processes them before the write returns.
    void Tail() { m_controller->Registers().BusWrite(reg::kTransmitRingBlock + reg::kRingTail, m_next % kRingLength); }
    uint32_t Head() { return m_controller->Registers().BusRead(reg::kTransmitRingBlock + reg::kRingHead); }
    // The done bit is bit 0 of a descriptor's status byte, which the controller writes back.
    bool Done(uint32_t slot) { return (Slot(slot)[12] & 1) != 0; }
    device_model::TransmitEngine& Engine() { return m_controller->Transmitter(0); }
    std::vector<WireFrame> Frames() { return m_controller->NetworkWire().Frames(); }

    WDFDMAENABLER m_enabler = nullptr;
    Memory m_ring{};
    std::unique_ptr<device_model::Controller> m_controller;
    uint32_t m_next = 0;
};

TEST_F(TransmitEngineTest, APlainPacketGoesOutWithItsCrcAndIsWrittenBack)
{
    std::vector<uint8_t> packet = testing_support::BuildPacket({PacketL3::Ipv4, PacketL4::Udp, 100});
    WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast);
    // The clock is moved 3 us before the tail write. The frame is stamped 30, the tick count for 3
    // us.
    platform::clock::AdvanceMicroseconds(3);
    Tail();

    const std::vector<WireFrame> frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].from, device_model::WireSide::Device);
    EXPECT_EQ(frames[0].time, 30u);
    EXPECT_EQ(frames[0].WithoutCrc(), packet);
    EXPECT_TRUE(frames[0].HasValidCrc());
    EXPECT_EQ(Head(), 1u);
    EXPECT_TRUE(Done(0));
    // Bit 0 of the interrupt causes is raised by a descriptor that asked for status and completed.
    EXPECT_EQ(m_controller->Interrupts().Causes() & 0x1, 0x1u);
    EXPECT_TRUE(Engine().Fault().empty());
}

TEST_F(TransmitEngineTest, OnlyDescriptorsThatAskForStatusGetTheDoneBitAndNoCauseWithoutOne)
{
    std::vector<uint8_t> packet(60, 0x33);
    const uint64_t address = Place(packet);
    // No report status, no CRC insertion: the bytes go out as they are.
    WriteData(address, 60, kData | kEop | kDext);
    Tail();
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0].bytes, packet);
    EXPECT_FALSE(Done(0));
    EXPECT_EQ(m_controller->Interrupts().Causes() & 0x1, 0u);
    EXPECT_EQ(Head(), 1u);
}

TEST_F(TransmitEngineTest, APacketOverSeveralDescriptorsIsOneFrameAndOnlyItsLastIsWrittenBack)
{
    std::vector<uint8_t> packet = testing_support::BuildPacket({PacketL3::Ipv6, PacketL4::Tcp, 300});
    const uint64_t address = Place(packet);
    WriteData(address, 100, kData | kIfcs | kDext);
    Tail();
    EXPECT_EQ(Frames().size(), 0u);  // the packet's end has not been handed over yet
    // The head moves past the first descriptor even though its packet is not yet complete.
    EXPECT_EQ(Head(), 1u);
    WriteData(address + 100, static_cast<uint32_t>(packet.size() - 100), kLast);
    Tail();
    ASSERT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0].WithoutCrc(), packet);
    EXPECT_FALSE(Done(0));
    EXPECT_TRUE(Done(1));
}

TEST_F(TransmitEngineTest, NothingIsFetchedWhileTheTransmitterIsOffOrTheHeadIsStalled)
{
    std::vector<uint8_t> packet(64, 0x44);
    // With the transmitter off, the tail write fetches nothing.
    m_controller->Registers().BusWrite(reg::kTransmitControl, 0);
    WriteData(Place(packet), 64, kLast);
    Tail();
    EXPECT_EQ(Frames().size(), 0u);
    EXPECT_EQ(Head(), 0u);

    m_controller->Registers().BusWrite(reg::kTransmitControl, 0x2);
    m_controller->TransmitRing(0).Stall();
    // Step returns the number of descriptors it processed; a stalled head gives 0.
    EXPECT_EQ(Engine().Step(), 0u);
    EXPECT_EQ(Head(), 0u);
    m_controller->TransmitRing(0).Stall(false);
    EXPECT_EQ(Engine().Step(), 1u);
    EXPECT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Head(), 1u);
}

TEST_F(TransmitEngineTest, InStepsTheHeadMovesByTheGivenNumberOfDescriptors)
{
    // In stepping mode the tail write processes nothing, and each Step takes at most two
    // descriptors: 5 pending give 2, 2, 1, then 0.
    Engine().SetDescriptorsPerStep(2);
    std::vector<uint8_t> packet(64, 0x55);
    const uint64_t address = Place(packet);
    for (int i = 0; i < 5; ++i) {
        WriteData(address, 64, kLast);
    }
    Tail();
    EXPECT_EQ(Head(), 0u);
    EXPECT_EQ(Engine().Step(), 2u);
    EXPECT_EQ(Head(), 2u);
    EXPECT_EQ(Frames().size(), 2u);
    EXPECT_EQ(Engine().Step(), 2u);
    EXPECT_EQ(Engine().Step(), 1u);
    EXPECT_EQ(Engine().Step(), 0u);
    EXPECT_EQ(Head(), 5u);
    EXPECT_EQ(Engine().DescriptorsFetched(), 5u);
}

TEST_F(TransmitEngineTest, ALateDoneBitFollowsTheFrameAndTheHead)
{
    // The done bit, and with it the interrupt cause, arrives 500 ticks after the frame and the
    // head move. 499 ticks are not enough.
    Engine().SetDoneBitDelay(500);
    std::vector<uint8_t> packet(64, 0x66);
    WriteData(Place(packet), 64, kLast);
    Tail();
    EXPECT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Head(), 1u);
    EXPECT_FALSE(Done(0));
    EXPECT_EQ(m_controller->Interrupts().Causes() & 0x1, 0u);
    platform::clock::Advance(499);
    EXPECT_EQ(m_controller->Interrupts().Causes() & 0x1, 0u);
    platform::clock::Advance(1);
    EXPECT_EQ(m_controller->Interrupts().Causes() & 0x1, 0x1u);
    EXPECT_TRUE(Done(0));
}

// A controller that has left the bus writes nothing back, however late the
// write-back was due.
TEST_F(TransmitEngineTest, ADoneBitDueAfterTheRemovalIsNeverWritten)
{
    Engine().SetDoneBitDelay(500);
    std::vector<uint8_t> packet(64, 0x66);
    WriteData(Place(packet), 64, kLast);
    Tail();
    // Removal comes after the frame went out but before the delayed write-back was due.
    m_controller->SurpriseRemove();
    platform::clock::Advance(500);
    EXPECT_FALSE(Done(0));
    EXPECT_EQ(m_controller->DmaAccessesSinceRemoval(), 0u);
}

TEST_F(TransmitEngineTest, ChecksumsAreInsertedWhereTheContextSays)
{
    struct Case {
        PacketL3 l3;
        PacketL4 l4;
        uint8_t options;
    } cases[] = {
        {PacketL3::Ipv4, PacketL4::Tcp, 3},
        {PacketL3::Ipv4, PacketL4::Udp, 3},
        {PacketL3::Ipv6, PacketL4::Tcp, 2},
        {PacketL3::Ipv6, PacketL4::Udp, 2},
    };
    for (const Case& c : cases) {
        PacketSpec shape{c.l3, c.l4, 333};
        shape.seed = PacketSpec::Seed::WithLength;
        const std::vector<uint8_t> packet = testing_support::BuildPacket(shape);
        // Each packet gets its own context ahead of its data descriptor.
        WriteContext(ContextFor(shape, false));
        WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast, c.options);
        Tail();
        const WireFrame frame = Frames().back();
        const testing_support::ParsedFrame parsed = testing_support::ParseFrame(frame.WithoutCrc());
        EXPECT_TRUE(parsed.l4ChecksumValid) << int(c.l3) << int(c.l4);
        EXPECT_EQ(parsed.ipv4ChecksumValid, c.l3 == PacketL3::Ipv4);
        EXPECT_EQ(frame.WithoutCrc().size(), packet.size());
        EXPECT_TRUE(frame.HasValidCrc());
    }
    EXPECT_EQ(Frames().size(), 4u);
    EXPECT_TRUE(Engine().Errors().empty());
}

TEST_F(TransmitEngineTest, AContextHoldsForLaterPacketsAndAPlainOneAsksForNothing)
{
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 80};
    shape.seed = PacketSpec::Seed::WithLength;
    const std::vector<uint8_t> packet = testing_support::BuildPacket(shape);
    WriteContext(ContextFor(shape, false));
    WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast, 3);
    WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast, 3);
    // No packet options: the bytes go out unchanged under the same context.
    WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast, 0);
    Tail();
    const std::vector<WireFrame> frames = Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(testing_support::ParseFrame(frames[1].WithoutCrc()).l4ChecksumValid);
    EXPECT_EQ(frames[2].WithoutCrc(), packet);
    // One context descriptor serves all three packets; the third asks for no offload with options
    // 0.
    EXPECT_EQ(Engine().ContextsLoaded(), 1u);
}

TEST_F(TransmitEngineTest, OffloadsWithNoContextSinceTheRingWasSetUpAreNotCarriedOut)
{
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 80};
    shape.seed = PacketSpec::Seed::WithLength;
    const std::vector<uint8_t> packet = testing_support::BuildPacket(shape);
    WriteContext(ContextFor(shape, false));
    WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast, 3);
    Tail();
    ASSERT_EQ(Frames().size(), 1u);

    // The ring is set up anew (another buffer): the controller has no context.
    Memory ring = Buffer(kRingLength * 16);
    std::memset(ring.virtualAddress, 0, kRingLength * 16);
    auto& registers = m_controller->Registers();
    registers.BusWrite(reg::kTransmitRingBlock + reg::kRingBaseLow, static_cast<uint32_t>(ring.logical));
    registers.BusWrite(reg::kTransmitRingBlock + reg::kRingBaseHigh, static_cast<uint32_t>(ring.logical >> 32));
    registers.BusWrite(reg::kTransmitRingBlock + reg::kRingHead, 0);
    registers.BusWrite(reg::kTransmitRingBlock + reg::kRingTail, 0);
    // From here, Slot and Tail address the new ring from slot 0.
    m_ring = ring;
    m_next = 0;
    WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast, 3);
    Tail();
    EXPECT_EQ(Frames().size(), 1u);
    ASSERT_EQ(Engine().Errors().size(), 1u);
    EXPECT_EQ(Engine().Errors()[0], "offloads asked for with no context loaded");
    EXPECT_TRUE(Done(0));  // the descriptor is still finished and written back
    // Taken, the reasons are forgotten.
    EXPECT_EQ(Engine().TakeErrors(), std::vector<std::string>{"offloads asked for with no context loaded"});
    EXPECT_TRUE(Engine().Errors().empty());
}

TEST_F(TransmitEngineTest, ASegmentedPacketBecomesFramesOfAtMostMssPayloadWithFixedUpHeaders)
{
    struct Case {
        PacketL3 l3;
        PacketL4 l4;
        size_t payload;
        uint16_t mss;
        size_t tcpOptions;
    } cases[] = {
        {PacketL3::Ipv4, PacketL4::Tcp, 4000, 1460, 0},
        {PacketL3::Ipv4, PacketL4::Tcp, 2920, 1460, 12},  // an exact multiple, with options
        {PacketL3::Ipv6, PacketL4::Tcp, 3001, 1440, 0},
        {PacketL3::Ipv4, PacketL4::Udp, 2500, 1000, 0},
        {PacketL3::Ipv6, PacketL4::Udp, 1000, 1000, 0},   // a single segment
    };
    for (const Case& c : cases) {
        m_controller->NetworkWire().Clear();
        PacketSpec shape{c.l3, c.l4, c.payload};
        shape.seed = PacketSpec::Seed::WithoutLength;
        shape.tcpFlags = 0x19;  // FIN, PSH, ACK
        shape.tcpOptions = c.tcpOptions;
        const std::vector<uint8_t> packet = testing_support::BuildPacket(shape);
        Context context = ContextFor(shape, true);
        context.mss = c.mss;
        WriteContext(context);
        WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast | kTse,
                  c.l3 == PacketL3::Ipv4 ? 3 : 2);
        Tail();

        const std::vector<WireFrame> frames = Frames();
        // The frame count is the payload divided by the MSS, rounded up. For example, 4000 at 1460
        // gives 3 frames carrying 1460, 1460 and 1080. The exact multiple 2920 gives 2, and 1000
        // at 1000 gives 1.
        const size_t expected = (c.payload + c.mss - 1) / c.mss;
        ASSERT_EQ(frames.size(), expected) << c.payload;
        // Each frame repeats the first headerLength bytes of the packet, with some fields
        // adjusted.
        const size_t headers = context.headerLength;
        std::vector<uint8_t> payload;
        for (size_t i = 0; i < frames.size(); ++i) {
            const bool last = i + 1 == frames.size();
            const size_t chunk = last ? c.payload - i * c.mss : c.mss;
            ASSERT_TRUE(frames[i].HasValidCrc());
            const std::vector<uint8_t> bytes = frames[i].WithoutCrc();
            ASSERT_EQ(bytes.size(), headers + chunk);
            const testing_support::ParsedFrame parsed = testing_support::ParseFrame(bytes);
            EXPECT_TRUE(parsed.l4ChecksumValid) << i;
            if (c.l3 == PacketL3::Ipv4) {
                EXPECT_TRUE(parsed.ipv4ChecksumValid) << i;
                // The IPv4 length field counts everything after the 14-byte Ethernet header, IP
                // header included. The IPv6 one leaves out the 40-byte fixed header.
                EXPECT_EQ(parsed.ipLengthField, bytes.size() - 14);
                // The IPv4 identification rises by one per segment, and the TCP sequence by the
                // MSS per segment.
                EXPECT_EQ(parsed.identification, static_cast<uint16_t>(shape.identification + i));
            } else {
                EXPECT_EQ(parsed.ipLengthField, bytes.size() - 14 - 40);
            }
            if (c.l4 == PacketL4::Tcp) {
                EXPECT_EQ(parsed.sequence, shape.sequence + i * c.mss);
                // FIN and PSH are kept only on the last segment; the segments before it carry ACK
                // alone.
                EXPECT_EQ(parsed.tcpFlags, last ? 0x19 : 0x10) << i;
            } else {
                EXPECT_EQ(parsed.udpLength, 8 + chunk);
            }
            // Everything but the fixed-up fields is the packet's own header.
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 14, packet.begin()));
            payload.insert(payload.end(), parsed.payload.begin(), parsed.payload.end());
        }
        // The frames' payloads, joined in order, give back the packet's payload with nothing lost
        // or repeated.
        EXPECT_EQ(payload, std::vector<uint8_t>(packet.begin() + headers, packet.end()));
    }
    EXPECT_TRUE(Engine().Errors().empty());
}

// Each frame of a tagged send is the frame of the same send untagged with
// the tag after the addresses, and nothing else changed: over segment lengths
// that leave each of the four remainders of what follows the addresses
// after the tag's four bytes.
TEST_F(TransmitEngineTest, TheVlanTagIsInsertedIntoEveryFrameAfterTheAddresses)
{
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 2000};
    shape.seed = PacketSpec::Seed::WithoutLength;
    const std::vector<uint8_t> packet = testing_support::BuildPacket(shape);
    const uint64_t placed = Place(packet);
    // The tag is 0xA123: priority 5 in the top three bits and ID 0x123. It appears big-endian
    // after the 0x8100 tag type at bytes 12-15.
    const uint16_t tag = 5 << 13 | 0x123;
    size_t sent = 0;
    // With 2000 bytes of payload, an MSS of 1000 gives 2 frames and the others give 3 each.
    for (const uint16_t mss : {1000, 999, 998, 997}) {
        SCOPED_TRACE(testing::Message() << "MSS " << mss);
        Context context = ContextFor(shape, true);
        context.mss = mss;
        // The untagged send goes first, so its frames come before the tagged ones; frame k pairs
        // with frame k + count.
        for (const uint32_t vlan : {0u, kVle}) {
            WriteContext(context);
            WriteData(placed, static_cast<uint32_t>(packet.size()), kLast | kTse | vlan, 3, tag);
        }
        Tail();
        const size_t count = (shape.payload + mss - 1) / mss;
        const std::vector<WireFrame> frames = Frames();
        ASSERT_EQ(frames.size(), sent + 2 * count);
        for (size_t k = sent; k < sent + count; ++k) {
            const std::vector<uint8_t> untagged = frames[k].WithoutCrc();
            std::vector<uint8_t> bytes = frames[k + count].WithoutCrc();
            ASSERT_EQ(bytes.size(), untagged.size() + 4);
            EXPECT_EQ(bytes[12], 0x81);
            EXPECT_EQ(bytes[13], 0x00);
            EXPECT_EQ(bytes[14], 0xA1);
            EXPECT_EQ(bytes[15], 0x23);
            const testing_support::ParsedFrame parsed = testing_support::ParseFrame(bytes);
            EXPECT_TRUE(parsed.vlan);
            EXPECT_TRUE(parsed.l4ChecksumValid);
            EXPECT_TRUE(parsed.ipv4ChecksumValid);
            // With the 4 tag bytes removed, the tagged frame must match the untagged one byte for
            // byte.
            bytes.erase(bytes.begin() + 12, bytes.begin() + 16);
            EXPECT_EQ(bytes, untagged) << "frame " << k - sent;
        }
        sent += 2 * count;
    }
    EXPECT_TRUE(Engine().Errors().empty());
}

// Bit 3 of the transmit control register pads a short frame with zeros to 60
// bytes before its CRC; without it the frame leaves as it was gathered.
TEST_F(TransmitEngineTest, ShortFramesArePaddedOnlyWhenTheTransmitControlAsks)
{
    const struct {
        uint32_t transmitControl;
        size_t packetLength;
        size_t frameLength;
    } cases[] = {
        {0x2 | 0x8, 42, 60}, {0x2 | 0x8, 14, 60}, {0x2 | 0x8, 60, 60}, {0x2 | 0x8, 61, 61},
        {0x2, 42, 42},       {0x2, 14, 14},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << c.transmitControl << std::dec << ", "
                                        << c.packetLength << " bytes");
        const std::vector<uint8_t> packet(c.packetLength, 0x77);
        m_controller->Registers().BusWrite(reg::kTransmitControl, c.transmitControl);
        WriteData(Place(packet), static_cast<uint32_t>(packet.size()), kLast);
        Tail();
        ASSERT_EQ(Frames().size(), ++sent);
        std::vector<uint8_t> expected = packet;
        expected.resize(c.frameLength, 0);
        EXPECT_EQ(Frames().back().WithoutCrc(), expected);
        EXPECT_TRUE(Frames().back().HasValidCrc());
    }
}

TEST_F(TransmitEngineTest, AnAddressOutsideEveryBufferIsADmaFaultThatStopsTheEngine)
{
    const std::vector<uint8_t> packet(64, 0x11);
    const uint64_t address = Place(packet);
    // The first descriptor points 1 MiB past the placed packet, outside every buffer. The engine
    // stops there, so the valid second descriptor is never reached and the head stays at 0.
    WriteData(address + 0x100000, 64, kLast);
    WriteData(address, 64, kLast);
    Tail();
    EXPECT_EQ(Frames().size(), 0u);
    EXPECT_EQ(Head(), 0u);
    EXPECT_FALSE(Engine().Fault().empty());
    const std::vector<platform::dma::Fault> faults = platform::dma::Faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].logicalAddress, address + 0x100000);
    // The fault is a read: the controller was fetching packet data.
    EXPECT_FALSE(faults[0].write);
    // Once faulted, the engine takes no more descriptors, even when stepped.
    EXPECT_EQ(Engine().Step(), 0u);  // stopped for good
}

TEST_F(TransmitEngineTest, ARingOutsideEveryBufferFaultsAtTheFirstDescriptor)
{
    // The ring base 0x1000 lies outside every buffer, so fetching the first descriptor itself
    // faults at that address.
    m_controller->Registers().BusWrite(reg::kTransmitRingBlock + reg::kRingBaseLow, 0x1000);
    m_controller->Registers().BusWrite(reg::kTransmitRingBlock + reg::kRingBaseHigh, 0);
    // Setting m_next to 1 makes the tail 1, leaving one descriptor pending.
    m_next = 1;
    Tail();
    EXPECT_EQ(platform::dma::Faults().size(), 1u);
    EXPECT_EQ(platform::dma::Faults()[0].logicalAddress, 0x1000u);
    EXPECT_FALSE(Engine().Fault().empty());
}

TEST_F(TransmitEngineTest, ADescriptorOfUnknownKindStopsTheEngine)
{
    const std::vector<uint8_t> packet(64, 0x11);
    // Without kDext the descriptor is of the legacy kind, which the engine rejects.
    WriteData(Place(packet), 64, kEop | kIfcs | kRs);  // a legacy descriptor: no extended bit
    Tail();
    EXPECT_EQ(Frames().size(), 0u);
    EXPECT_NE(Engine().Fault().find("unknown kind"), std::string::npos);
}

TEST_F(TransmitEngineTest, TheRingWrapsAtItsEnd)
{
    const std::vector<uint8_t> packet(64, 0x22);
    const uint64_t address = Place(packet);
    // Three rounds of 10 descriptors over 16 slots. The head ends each round at the tail, at 10, 4
    // and then 14, so the ring never holds more than 10 pending.
    for (uint32_t round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < 10; ++i) {
            WriteData(address, 64, kLast);
        }
        Tail();
        EXPECT_EQ(Head(), m_next % kRingLength);
    }
    EXPECT_EQ(Frames().size(), 30u);
    EXPECT_EQ(Engine().FramesSent(), 30u);
}

}  // namespace
