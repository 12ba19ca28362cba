// The transmit path through the class extension's stand-in, the adapter's
// transmit queue, the product's hardware transmit queue and the modelled
// controller: what leaves on the wire, what comes back to the class
// extension and when.
#include <iterator>
#include <optional>
#include <string>
#include <tuple>

#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Locks.h"
#include "CrowdedTxQueue.h"
#include "Support/TxKinds.h"
#include "TransmitPathTest.h"

namespace {

using netadapter_testing::TransmitPathTest;
using platform::netadapter::CompletedTxPacket;
using platform::netadapter::TxPacket;
using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;
using testing_support::ParsedFrame;
using testing_support::ParseFrame;

std::vector<uint64_t> Sequences(const std::vector<CompletedTxPacket>& completed)
{
    std::vector<uint64_t> sequences;
    for (const CompletedTxPacket& packet : completed) {
        sequences.push_back(packet.sequence);
    }
    return sequences;
}

class NetAdapterTxQueueTest : public TransmitPathTest {
protected:
    std::u16string DumpText()
    {
        testing_support::DumpRecorder dump;
        txQueue->Dump(dump);
        return dump.text;
    }
};

TEST_F(NetAdapterTxQueueTest, APlainFrameLeavesByteForByteAndComesBackWithANotification)
{
    EXPECT_EQ(testing_support::Text(txQueue->GetName()), u"Net Adapter Tx Queue 0");
    EXPECT_EQ(hardwareQueue->GetQueueLength(), 512u);  // three slots for each of 128 packets
    const TxPacket packet = Packet({PacketL3::Ipv4, PacketL4::Udp, 200});
    const uint64_t sequence = Post(packet);
    Advance();
    ASSERT_EQ(SentFrames().size(), 1u);
    EXPECT_EQ(SentFrames()[0], packet.fragments[0]);
    const std::vector<CompletedTxPacket> completed = Completed();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].sequence, sequence);
    EXPECT_FALSE(completed[0].scratch);

    // The transmit interrupt notifies the class extension, enabled or not.
    platform::executive::Pump();
    EXPECT_EQ(platform::netadapter::GetNotifications(queue).whileDisabled, 1u);
    platform::netadapter::SetNotificationEnabled(queue, true);
    Post(packet);
    Advance();
    platform::executive::Pump();
    EXPECT_EQ(platform::netadapter::GetNotifications(queue).delivered, 1u);
    EXPECT_EQ(QueueCounter(u"Transmitted Packets Count"), 2u);
    EXPECT_NE(DumpText().find(u"m_notificationCounter = 2\n"), std::u16string::npos);
    EXPECT_NE(DumpText().find(u"m_enableNotificationCounter = 1\n"), std::u16string::npos);
}

TEST_F(NetAdapterTxQueueTest, ChecksumsAskedForAreInsertedByTheController)
{
    GrantOffloads(true);
    const PacketSpec specs[] = {
        {PacketL3::Ipv4, PacketL4::Tcp, 700}, {PacketL3::Ipv4, PacketL4::Udp, 333},
        {PacketL3::Ipv6, PacketL4::Tcp, 64},  {PacketL3::Ipv6, PacketL4::Udp, 1000},
    };
    for (PacketSpec shape : specs) {
        shape.seed = PacketSpec::Seed::WithLength;
        Post(Packet(shape, true));
    }
    Advance();
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const ParsedFrame parsed = ParseFrame(frames[i]);
        EXPECT_TRUE(parsed.l4ChecksumValid) << i;
        EXPECT_EQ(parsed.ipv4ChecksumValid, specs[i].l3 == PacketL3::Ipv4) << i;
    }
    EXPECT_EQ(Completed().size(), 4u);
    EXPECT_EQ(QueueCounter(u"IP Checksum Count"), 2u);
    EXPECT_EQ(QueueCounter(u"TCP Checksum Count"), 2u);
    EXPECT_EQ(QueueCounter(u"UDP Checksum Count"), 2u);
    EXPECT_TRUE(Engine().Errors().empty());
}

TEST_F(NetAdapterTxQueueTest, WithoutTheGrantNoChecksumIsInserted)
{
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 100};
    shape.seed = PacketSpec::Seed::WithLength;
    const TxPacket packet = Packet(shape, true);
    Post(packet);
    Advance();
    ASSERT_EQ(SentFrames().size(), 1u);
    EXPECT_EQ(SentFrames()[0], packet.fragments[0]);
    EXPECT_EQ(QueueCounter(u"TCP Checksum Count"), 0u);
}

TEST_F(NetAdapterTxQueueTest, SegmentedPacketsLeaveAsFramesOfAtMostMssWithEveryChecksumRight)
{
    struct Case {
        const char* name;
        PacketL3 l3;
        PacketL4 l4;
        size_t payload;
        uint32_t mss;
        net_adapter::SegmentationOffloadConfiguration grant;
    } cases[] = {
        {"LSO over IPv4", PacketL3::Ipv4, PacketL4::Tcp, 6000, 1460, {true, false, false, false}},
        {"LSO over IPv6", PacketL3::Ipv6, PacketL4::Tcp, 5000, 1440, {false, true, false, false}},
        {"USO over IPv4", PacketL3::Ipv4, PacketL4::Udp, 4000, 1472, {false, false, true, false}},
        {"LSO shorter than the first descriptor", PacketL3::Ipv4, PacketL4::Tcp, 200, 100, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->NetworkWire().Clear();
        GrantOffloads(false, c.grant);
        PacketSpec shape{c.l3, c.l4, c.payload};
        shape.seed = PacketSpec::Seed::WithoutLength;
        shape.tcpFlags = 0x19;  // FIN, PSH, ACK
        const TxPacket packet = Packet(shape, false, c.mss);
        Post(packet);
        Advance();
        ASSERT_EQ(Completed().size(), 1u);
        const std::vector<std::vector<uint8_t>> frames = SentFrames();
        const size_t headers = packet.fragments[0].size() - c.payload;
        ASSERT_EQ(frames.size(), (c.payload + c.mss - 1) / c.mss);
        std::vector<uint8_t> payload;
        for (size_t i = 0; i < frames.size(); ++i) {
            const bool last = i + 1 == frames.size();
            const ParsedFrame parsed = ParseFrame(frames[i]);
            EXPECT_EQ(frames[i].size(), headers + (last ? c.payload - i * c.mss : c.mss)) << i;
            EXPECT_TRUE(parsed.l4ChecksumValid) << i;
            if (c.l3 == PacketL3::Ipv4) {
                EXPECT_TRUE(parsed.ipv4ChecksumValid) << i;
                EXPECT_EQ(parsed.ipLengthField, frames[i].size() - 14) << i;
                EXPECT_EQ(parsed.identification, static_cast<uint16_t>(shape.identification + i)) << i;
            } else {
                EXPECT_EQ(parsed.ipLengthField, frames[i].size() - 54) << i;
            }
            if (c.l4 == PacketL4::Tcp) {
                EXPECT_EQ(parsed.sequence, shape.sequence + i * c.mss) << i;
                EXPECT_EQ(parsed.tcpFlags, last ? 0x19 : 0x10) << i;
            } else {
                EXPECT_EQ(parsed.udpLength, frames[i].size() - 34) << i;
            }
            payload.insert(payload.end(), parsed.payload.begin(), parsed.payload.end());
        }
        EXPECT_EQ(payload, std::vector<uint8_t>(packet.fragments[0].begin() + headers, packet.fragments[0].end()));
    }
    EXPECT_TRUE(Engine().Errors().empty());
}

// Both segmentations of an IP version granted: a long packet with an MSS is
// still meant for segmentation, never refused as too long.
TEST_F(NetAdapterTxQueueTest, WithLargeSendAndUdpSegmentationBothGrantedALongPacketIsSegmented)
{
    GrantOffloads(false, {true, true, true, true});
    constexpr size_t kPayload = 6000;
    constexpr uint32_t kMss = 1000;
    struct Case {
        PacketL3 l3;
        PacketL4 l4;
        const char16_t* type;
    } cases[] = {
        {PacketL3::Ipv4, PacketL4::Tcp, u"Segmentation offload Type: LSO IPv4\n"},
        {PacketL3::Ipv6, PacketL4::Tcp, u"Segmentation offload Type: LSO IPv6\n"},
        {PacketL3::Ipv4, PacketL4::Udp, u"Segmentation offload Type: USO IPv4\n"},
        {PacketL3::Ipv6, PacketL4::Udp, u"Segmentation offload Type: USO IPv6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type, c.type + std::char_traits<char16_t>::length(c.type)));
        controller->NetworkWire().Clear();
        PacketSpec shape{c.l3, c.l4, kPayload};
        shape.seed = PacketSpec::Seed::WithoutLength;
        Post(Packet(shape, false, kMss));
        Advance();
        const std::vector<CompletedTxPacket> completed = Completed();
        ASSERT_EQ(completed.size(), 1u);
        EXPECT_FALSE(completed[0].scratch);
        EXPECT_EQ(SentFrames().size(), kPayload / kMss);
        // The record the packet's context descriptor was written for.
        testing_support::DumpRecorder dump;
        hardwareQueue->Dump(dump);
        EXPECT_NE(dump.text.find(c.type), std::u16string::npos);
    }
    EXPECT_TRUE(Engine().Errors().empty());
}

TEST_F(NetAdapterTxQueueTest, AVlanTagAndPriorityAreInserted)
{
    GrantOffloads(true);
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 100};
    shape.seed = PacketSpec::Seed::WithLength;
    TxPacket packet = Packet(shape, true);
    packet.tag.PriorityCodePoint = 6;
    packet.tag.VlanIdentifier = 0xABC;
    Post(packet);
    TxPacket untagged = packet;
    untagged.tag = {};
    Post(untagged);
    Advance();
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    ASSERT_EQ(frames.size(), 2u);
    const ParsedFrame tagged = ParseFrame(frames[0]);
    EXPECT_TRUE(tagged.vlan);
    EXPECT_EQ(tagged.vlanTag, 6 << 13 | 0xABC);
    EXPECT_TRUE(tagged.l4ChecksumValid);
    EXPECT_FALSE(ParseFrame(frames[1]).vlan);
    EXPECT_EQ(QueueCounter(u"Transmitted Vlan And Priority Fragments Count"), 1u);
}

TEST_F(NetAdapterTxQueueTest, LikePacketsShareOneContextDescriptor)
{
    GrantOffloads(true);
    for (size_t payload : {100, 900, 1400, 20}) {
        PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, payload};
        shape.seed = PacketSpec::Seed::WithLength;
        Post(Packet(shape, true));
    }
    Advance();
    EXPECT_EQ(Engine().ContextsLoaded(), 1u);
    EXPECT_EQ(QueueCounter(u"Context Descriptor Changed Count"), 1u);
    for (const std::vector<uint8_t>& frame : SentFrames()) {
        EXPECT_TRUE(ParseFrame(frame).l4ChecksumValid);
    }
    PacketSpec udp{PacketL3::Ipv6, PacketL4::Udp, 100};
    udp.seed = PacketSpec::Seed::WithLength;
    Post(Packet(udp, true));
    Advance();
    EXPECT_EQ(Engine().ContextsLoaded(), 2u);
    EXPECT_TRUE(ParseFrame(SentFrames().back()).l4ChecksumValid);
}

TEST_F(NetAdapterTxQueueTest, BadPacketsAreRefusedReturnedInOrderAndNeverSent)
{
    GrantOffloads(true, {true, true, false, false});
    const PacketSpec tcp{PacketL3::Ipv4, PacketL4::Tcp, 100};
    struct Case {
        const char* name;
        std::function<void(TxPacket&)> spoil;
    } cases[] = {
        {"longer than the largest frame", [](TxPacket& p) { p.fragments[0].resize(1515); }},
        {"segmented without a layer-3 header", [](TxPacket& p) { p.mss = 500, p.layout.Layer3HeaderLength = 0; }},
        {"segmented without a layer-4 header", [](TxPacket& p) { p.mss = 500, p.layout.Layer4HeaderLength = 0; }},
        {"an MSS that nothing covers",
         [](TxPacket& p) {
             p.mss = 500;
             p.layout.Layer3Type = NetPacketLayer3TypeUnspecified;
             p.checksum.Layer4 = 0;
         }},
        {"two fragments", [](TxPacket& p) { p.fragments.push_back(std::vector<uint8_t>(40, 1)); }},
        {"headers longer than the packet", [](TxPacket& p) { p.fragments[0].resize(40); }},
        {"longer than a descriptor can say",
         [](TxPacket& p) {
             p.mss = 1460;
             p.fragments[0].resize(65536);
         }},
    };
    uint64_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TxPacket bad = Packet(tcp, true);
        c.spoil(bad);
        controller->NetworkWire().Clear();
        const uint64_t before = Post(Packet(tcp, true));
        const uint64_t badSequence = Post(bad);
        const uint64_t after = Post(Packet(tcp, true));
        Advance();
        EXPECT_EQ(SentFrames().size(), 2u);
        const std::vector<CompletedTxPacket> completed = Completed();
        ASSERT_EQ(completed.size(), 3u);
        EXPECT_EQ(Sequences(completed), (std::vector<uint64_t>{before, badSequence, after}));
        EXPECT_FALSE(completed[0].scratch);
        EXPECT_TRUE(completed[1].scratch);
        EXPECT_FALSE(completed[2].scratch);
        EXPECT_EQ(QueueCounter(u"Discarded packets count"), ++refused);
    }
    EXPECT_NE(DumpText().find(u"m_disabledChecksumAndLsoOffloadWithConfiguredMss = 1\n"), std::u16string::npos);
    EXPECT_TRUE(Engine().Errors().empty());
    EXPECT_TRUE(Engine().Fault().empty());
}

// A packet takes the decision of the one sent before it only while all it is
// decided on is the same: in a stream where each packet differs from the one
// before in one respect, each is sent, refused and counted on its own.
TEST_F(NetAdapterTxQueueTest, EachPacketOfAStreamIsDecidedOnWhatItAsksFor)
{
    GrantOffloads(true);
    PacketSpec tcp{PacketL3::Ipv4, PacketL4::Tcp, 100};
    tcp.seed = PacketSpec::Seed::WithLength;
    PacketSpec udp{PacketL3::Ipv4, PacketL4::Udp, 100};
    udp.seed = PacketSpec::Seed::WithLength;
    TxPacket unchecked = Packet(tcp);
    TxPacket mssWithoutLayer4 = Packet(tcp, true, 500);
    mssWithoutLayer4.checksum.Layer4 = 0;
    TxPacket longer = Packet(tcp, true);
    longer.fragments[0].resize(1515);
    TxPacket tagged = Packet(tcp, true);
    tagged.tag.VlanIdentifier = 7;
    const struct {
        const char* name;
        TxPacket packet;
        bool refused;
    } stream[] = {
        {"TCP", Packet(tcp, true), false},
        {"no checksum asked for", unchecked, false},
        {"an MSS without a layer-4 request", mssWithoutLayer4, true},
        {"TCP", Packet(tcp, true), false},
        {"longer than the largest frame", longer, true},
        {"TCP", Packet(tcp, true), false},
        {"tagged", tagged, false},
        {"UDP", Packet(udp, true), false},
        {"TCP", Packet(tcp, true), false},
    };
    for (const auto& step : stream) {
        Post(step.packet);
    }
    Advance();
    const std::vector<CompletedTxPacket> completed = Completed();
    ASSERT_EQ(completed.size(), std::size(stream));
    for (size_t k = 0; k < completed.size(); ++k) {
        EXPECT_EQ(completed[k].scratch, stream[k].refused) << stream[k].name;
    }
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_TRUE(ParseFrame(frames[0]).l4ChecksumValid);
    EXPECT_TRUE(ParseFrame(frames[4]).vlan);
    EXPECT_TRUE(ParseFrame(frames[5]).l4ChecksumValid);
    EXPECT_EQ(QueueCounter(u"Transmitted Packets Count"), 7u);
    // The MSS packet counts its IPv4 request before it is refused; the long one is refused first.
    EXPECT_EQ(QueueCounter(u"IP Checksum Count"), 7u);
    EXPECT_EQ(QueueCounter(u"TCP Checksum Count"), 5u);
    EXPECT_EQ(QueueCounter(u"UDP Checksum Count"), 1u);
    EXPECT_EQ(QueueCounter(u"Transmitted Vlan And Priority Fragments Count"), 1u);
    EXPECT_EQ(QueueCounter(u"Discarded packets count"), 2u);
    EXPECT_NE(DumpText().find(u"m_disabledChecksumAndLsoOffloadWithConfiguredMss = 1\n"), std::u16string::npos);

    // Without the grants the same packet asks for nothing the hardware inserts.
    GrantOffloads(false);
    Post(Packet(tcp, true));
    Advance();
    EXPECT_EQ(Completed().size(), 1u);
    EXPECT_EQ(QueueCounter(u"Transmitted Packets Count"), 8u);
    EXPECT_EQ(QueueCounter(u"TCP Checksum Count"), 5u);
}

TEST_F(NetAdapterTxQueueTest, AnMssWithALayer4ChecksumRequestGoesOutUnsegmented)
{
    GrantOffloads(true);
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 1000};
    shape.seed = PacketSpec::Seed::WithLength;
    Post(Packet(shape, true, 500));
    Advance();
    ASSERT_EQ(SentFrames().size(), 1u);
    EXPECT_TRUE(ParseFrame(SentFrames()[0]).l4ChecksumValid);
}

TEST_F(NetAdapterTxQueueTest, CompletionIsInRingOrderWithRefusedAndIgnoredPacketsAmongPostedOnes)
{
    controller->TransmitRing(0).Stall();
    TxPacket ignored;
    ignored.ignore = true;
    TxPacket tooLong = Packet({PacketL3::Ipv4, PacketL4::Udp, 1500});
    const uint64_t first = Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 100}));
    const uint64_t refused = Post(tooLong);
    const uint64_t skipped = Post(ignored);
    const uint64_t second = Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 100}));
    Advance();
    // The first is still with the controller: nothing behind it goes back.
    EXPECT_TRUE(Completed().empty());
    EXPECT_TRUE(SentFrames().empty());
    controller->TransmitRing(0).Stall(false);
    Engine().SetDescriptorsPerStep(2);  // context and first packet
    Engine().Step();
    Advance();
    EXPECT_EQ(Sequences(Completed()), (std::vector<uint64_t>{first, refused, skipped}));
    Engine().Step();
    Advance();
    EXPECT_EQ(Sequences(Completed()), (std::vector<uint64_t>{second}));
    EXPECT_EQ(SentFrames().size(), 2u);
    EXPECT_NE(DumpText().find(u"m_ignoredPacketsCount = 1\n"), std::u16string::npos);
}

TEST_F(NetAdapterTxQueueTest, RefusedAndIgnoredPacketsAtTheHeadGoBackOnAnIdleLink)
{
    TxPacket ignored;
    ignored.ignore = true;
    const uint64_t refused = Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 1600}));
    const uint64_t skipped = Post(ignored);
    Advance();
    // The hardware has finished nothing (it was given nothing), yet both go back at once.
    EXPECT_EQ(Sequences(Completed()), (std::vector<uint64_t>{refused, skipped}));
    EXPECT_EQ(Engine().DescriptorsFetched(), 0u);
    EXPECT_EQ(controller->TransmitRing(0).Tail(), 0u);  // a batch with nothing sent rings no doorbell
}

TEST_F(NetAdapterTxQueueTest, APacketWaitsForItsLateDoneBit)
{
    Engine().SetDoneBitDelay(1000);
    const uint64_t sequence = Post(Packet({PacketL3::Ipv6, PacketL4::Tcp, 300}));
    Advance();
    EXPECT_EQ(SentFrames().size(), 1u);  // out on the wire, not yet written back
    EXPECT_TRUE(Completed().empty());
    platform::executive::RunFor(1000);
    EXPECT_EQ(platform::netadapter::GetNotifications(queue).whileDisabled, 1u);
    Advance();
    EXPECT_EQ(Sequences(Completed()), (std::vector<uint64_t>{sequence}));
}

TEST_F(NetAdapterTxQueueTest, CancelReturnsEveryPacketOnceWhetherSentOrNot)
{
    Engine().SetDoneBitDelay(1000);
    std::vector<uint64_t> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 100})));
    }
    Advance();  // all five sent, none written back yet
    for (int i = 0; i < 3; ++i) {
        held.push_back(Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 100})));  // never advanced
    }
    platform::netadapter::Cancel(queue);
    const std::vector<CompletedTxPacket> cancelled = Completed();
    EXPECT_EQ(Sequences(cancelled), held);
    for (const CompletedTxPacket& packet : cancelled) {
        EXPECT_TRUE(packet.scratch);
    }
    EXPECT_EQ(platform::netadapter::HeldPacketCount(queue), 0u);

    // The done bits land after the cancel, into the ring's own memory.
    platform::executive::RunFor(1000);
    EXPECT_EQ(SentFrames().size(), 5u);
    EXPECT_TRUE(platform::dma::Faults().empty());
}

TEST_F(NetAdapterTxQueueTest, CancelOnAHungTransmitterStillReturnsEverything)
{
    controller->TransmitRing(0).Stall();
    const uint64_t sequence = Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 100}));
    Advance();
    platform::netadapter::Cancel(queue);
    EXPECT_EQ(Sequences(Completed()), (std::vector<uint64_t>{sequence}));
    bool reported = false;
    for (const std::u16string& message : LogMessages()) {
        reported |= message.find(u"m_hardwareTxQueue->Drain() Failed with status 0xC00000B5") != std::u16string::npos;
    }
    EXPECT_TRUE(reported);
}

TEST_F(NetAdapterTxQueueTest, TheFragmentRingWrapsSeveralTimes)
{
    uint8_t seed = 0;
    std::vector<std::vector<uint8_t>> sent;
    for (int round = 0; round < 4; ++round) {
        std::vector<uint64_t> posted;
        for (;;) {
            PacketSpec shape{PacketL3::Ipv4, PacketL4::Udp, size_t{60} + seed % 7u};
            shape.payloadSeed = seed;
            const TxPacket packet = Packet(shape);
            const uint64_t sequence = platform::netadapter::PostTxPacket(queue, packet);
            if (sequence == 0) {
                break;  // the ring is full
            }
            posted.push_back(sequence);
            sent.push_back(packet.fragments[0]);
            ++seed;
        }
        EXPECT_EQ(posted.size(), 127u);
        Advance();
        EXPECT_EQ(Sequences(Completed()), posted);
    }
    EXPECT_EQ(SentFrames(), sent);
}

TEST_F(NetAdapterTxQueueTest, ASteadyAdvanceOf64PacketsAllocatesNothingAndTakesNoLock)
{
    GrantOffloads(true, {true, true, false, false});
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 400};
    shape.seed = PacketSpec::Seed::WithLength;
    const TxPacket packet = Packet(shape, true);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 64; ++i) {
            Post(packet);
        }
        int locksBefore = 0;
        for (const testing_support::CountingLock* lock : lockFactory->locks) {
            locksBefore += lock->acquires;
        }
        const uint64_t allocations = platform::pool::AllocationSequence();
        const uint64_t platformLocks = platform::locks::AcquisitionCount();
        const uint64_t tailWrites = controller->Log().CountWrites(controller->TransmitRing(0).TailOffset());
        Advance();
        int locksAfter = 0;
        for (const testing_support::CountingLock* lock : lockFactory->locks) {
            locksAfter += lock->acquires;
        }
        EXPECT_EQ(platform::pool::AllocationSequence(), allocations);
        EXPECT_EQ(platform::locks::AcquisitionCount(), platformLocks);
        EXPECT_EQ(locksAfter, locksBefore);
        EXPECT_EQ(controller->Log().CountWrites(controller->TransmitRing(0).TailOffset()), tailWrites + 1);
        EXPECT_EQ(Completed().size(), 64u);
    }
}

TEST_F(NetAdapterTxQueueTest, TheDumpShowsCountersRingsAndOffloads)
{
    GrantOffloads(true, {true, false, false, false});
    Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 100}));
    Advance();
    const std::u16string text = DumpText();
    for (const char16_t* line :
         {u"m_transmittedPacketsCount = 1\n", u"m_queueId = 0\n", u"Packet Ring:\n", u"Checksum Configuration:\n",
          u"ipv4: Enabled\n", u"Segmentation Offload Configuration:\n", u"m_segmentationOffloadEnabled: Enabled\n",
          u"lsoIpv4: Enabled\n", u"lsoIpv6: Disabled\n"}) {
        EXPECT_NE(text.find(line), std::u16string::npos) << std::string(line, line + std::char_traits<char16_t>::length(line));
    }
    txQueue->ResetStatistics();
    EXPECT_EQ(QueueCounter(u"Transmitted Packets Count"), 0u);
}

// A queue the class extension gives one packet extension fewer: its packets
// read as asking nothing of that extension, whatever the extension's storage
// holds, and are decided on the others as ever.
struct AbsentExtensionCase {
    const char* name;
    platform::netadapter::PacketExtension absent;
    bool lsoGranted;
    size_t frames;
    bool tagged;
    ULONG64 tcpChecksums;
};

class AbsentExtensionTest : public NetAdapterTxQueueTest, public ::testing::WithParamInterface<AbsentExtensionCase> {
protected:
    void SetUp() override
    {
        // After the platform's reset, before the class extension makes the queues.
        beforeStart = [absent = GetParam().absent] { platform::netadapter::SetPacketExtensionAvailable(absent, false); };
        ASSERT_NO_FATAL_FAILURE(NetAdapterTxQueueTest::SetUp());
    }
    void TearDown() override
    {
        NetAdapterTxQueueTest::TearDown();
        platform::netadapter::SetPacketExtensionAvailable(GetParam().absent, true);
    }
};

TEST_P(AbsentExtensionTest, APacketAsksNothingOfAnExtensionTheQueueDoesNotCarry)
{
    const AbsentExtensionCase& c = GetParam();
    GrantOffloads(true, {c.lsoGranted, false, false, false});
    // TCP over IPv4 asking for every checksum, a tag and segments of 500 bytes.
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, 1000};
    shape.seed = PacketSpec::Seed::WithoutLength;
    TxPacket packet = Packet(shape, true, 500);
    packet.tag.PriorityCodePoint = 6;
    packet.tag.VlanIdentifier = 0xABC;
    Post(packet);
    Advance();
    const std::vector<CompletedTxPacket> completed = Completed();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].scratch);
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    ASSERT_EQ(frames.size(), c.frames);
    for (const std::vector<uint8_t>& frame : frames) {
        EXPECT_EQ(ParseFrame(frame).vlan, c.tagged);
    }
    EXPECT_EQ(QueueCounter(u"TCP Checksum Count"), c.tcpChecksums);
    EXPECT_EQ(QueueCounter(u"Transmitted Vlan And Priority Fragments Count"), c.tagged ? 1u : 0u);
    EXPECT_EQ(QueueCounter(u"Discarded packets count"), 0u);
}

// Without the checksum extension an MSS the large send was not granted for
// is no reason to refuse the packet: only a packet that could have asked for
// a layer-4 checksum and did not is refused for it.
INSTANTIATE_TEST_SUITE_P(
    EachPacketExtension, AbsentExtensionTest,
    ::testing::Values(
        AbsentExtensionCase{"Ieee8021q", platform::netadapter::PacketExtension::Ieee8021q, true, 2, false, 0},
        AbsentExtensionCase{"Segmentation", platform::netadapter::PacketExtension::Segmentation, true, 1, true, 1},
        AbsentExtensionCase{"Checksum", platform::netadapter::PacketExtension::Checksum, false, 1, true, 0}),
    [](const ::testing::TestParamInfo<AbsentExtensionCase>& info) { return std::string(info.param.name); });

using CrowdedRingTest = netadapter_testing::OnACrowdedRing<NetAdapterTxQueueTest>;

// Packets an advance finds and the free slots the hardware ring shows: the
// first packet takes a context and a data slot, each after it of the same
// kind one slot, and a packet that finds fewer than a packet may need waits,
// with those after it, untouched in the ring.
struct CrowdedAdvance {
    const char* name;
    int packets;
    ULONG freeSlots;
    int handedOver;
};

void PrintTo(const CrowdedAdvance& advance, std::ostream* out) { *out << advance.name; }

class CrowdedRingRoomTest : public CrowdedRingTest, public ::testing::WithParamInterface<CrowdedAdvance> {};

TEST_P(CrowdedRingRoomTest, PacketsBeyondTheFreeDescriptorSlotsWaitInTheRingUntouched)
{
    const CrowdedAdvance& advance = GetParam();
    crowded->heldBack = hardwareQueue->GetFreeDescriptorCount() - advance.freeSlots;
    controller->TransmitRing(0).Stall();
    std::vector<uint64_t> posted;
    for (int i = 0; i < advance.packets; ++i) {
        posted.push_back(Post(Packet({PacketL3::Ipv4, PacketL4::Udp, 100})));
    }
    Advance();
    EXPECT_EQ(crowded->dispatched, advance.handedOver);
    EXPECT_EQ(crowded->tailUpdates, advance.handedOver != 0 ? 1 : 0);
    EXPECT_EQ(hardwareQueue->GetRingPosition(), advance.handedOver != 0 ? ULONG(advance.handedOver) + 1 : 0u);
    EXPECT_EQ(platform::netadapter::HeldPacketCount(queue), ULONG(advance.packets));
    // Both cursors stop at the first packet not handed over.
    const std::u16string dump = DumpText();
    const size_t packetRing = dump.find(u"Packet Ring:\n");
    const size_t fragmentRing = dump.find(u"Fragment Ring:\n");
    ASSERT_NE(fragmentRing, std::u16string::npos);
    const std::string next = "NextIndex = " + std::to_string(advance.handedOver) + "\n";
    const std::u16string nextLine(next.begin(), next.end());
    EXPECT_NE(dump.substr(packetRing, fragmentRing - packetRing).find(nextLine), std::u16string::npos);
    EXPECT_NE(dump.substr(fragmentRing).find(nextLine), std::u16string::npos);

    crowded->heldBack = 0;
    controller->TransmitRing(0).Stall(false);
    Engine().Step();
    Advance();
    EXPECT_EQ(crowded->dispatched, advance.packets);
    EXPECT_EQ(Sequences(Completed()), posted);
    EXPECT_EQ(SentFrames().size(), size_t(advance.packets));
    EXPECT_EQ(QueueCounter(u"Discarded packets count"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Advances, CrowdedRingRoomTest,
                         ::testing::Values(CrowdedAdvance{"ABurstStopsWhereTheSlotsRunOut", 4, 5, 2},
                                           CrowdedAdvance{"ALonePacketWithoutRoomWaits", 1, 2, 0}),
                         [](const ::testing::TestParamInfo<CrowdedAdvance>& info) { return info.param.name; });

// Kinds in turn in one advance, each packet of a kind like the one before of
// it: eight of one set of the decision table (as many as it holds), and
// a pair that once took one entry (a 44-byte TCP header, UDP without a UDP
// checksum). Each kind is decided once, and every packet leaves.
TEST_F(CrowdedRingTest, KindsInTurnAreEachDecidedOnce)
{
    // Large sends of one segment among them.
    GrantOffloads(true, {true, true, false, false});
    auto kindNamed = [](const char* name) {
        const std::optional<testing_support::TxKind> found = testing_support::TxKindNamed(name);
        EXPECT_TRUE(found.has_value()) << name;
        return found.value_or(testing_support::TxKind{});
    };
    std::vector<std::string> ofOneSet;
    for (const testing_support::TxKind& kind : testing_support::TxKindsOfTheFullestSet()) {
        if (ofOneSet.size() < net_adapter::TxDecisionTable<testing_support::TxKindEntry>::sc_ways) {
            ofOneSet.push_back(kind.name);
        }
    }
    const std::vector<std::vector<std::string>> cases = {
        ofOneSet,
        {"TCP/IPv4, 44-byte header", "UDP/IPv4 without a UDP checksum"},
    };
    constexpr int sc_rounds = 8;
    for (const std::vector<std::string>& names : cases) {
        SCOPED_TRACE(names.front());
        std::vector<TxPacket> packets;
        for (const std::string& name : names) {
            packets.push_back(testing_support::MakeKindPacket(kindNamed(name.c_str()), 100));
        }
        controller->NetworkWire().Clear();
        crowded->preparedDispatches = 0;
        for (int round = 0; round < sc_rounds; ++round) {
            for (const TxPacket& packet : packets) {
                Post(packet);
            }
        }
        Advance();
        EXPECT_EQ(crowded->preparedDispatches, static_cast<int>(names.size()));
        EXPECT_EQ(SentFrames().size(), sc_rounds * names.size());
        EXPECT_EQ(Completed().size(), sc_rounds * names.size());
    }
    EXPECT_EQ(QueueCounter(u"Discarded packets count"), 0u);
    EXPECT_TRUE(Engine().Errors().empty());
}

// Packets of one kind on a tag of their own each, untagged ones among them,
// a plain kind and a large send: each kind is decided once tagged and once
// untagged, whatever the tags, and every frame leaves with its own packet's
// tag (every segment of a large send with its send's).
TEST_F(CrowdedRingTest, PacketsOnManyTagsTakeTheirKindsDecisionAndLeaveWithTheirOwnTags)
{
    GrantOffloads(true, {true, true, false, false});
    const struct {
        UINT16 priority;
        UINT16 vlan;
    } tags[] = {{0, 1}, {0, 2}, {5, 100}, {0, 0}, {7, 0xFFF}, {3, 0}, {0, 0}, {1, 0xFFE}, {5, 100}, {6, 0xABC}};
    const struct {
        const char* kind;
        size_t payload;
        size_t segments;
    } cases[] = {{"TCP/IPv4, 32-byte header", 100, 1}, {"large send over TCP/IPv6, 20-byte header, MSS 1448", 4000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::optional<testing_support::TxKind> kind = testing_support::TxKindNamed(c.kind);
        ASSERT_TRUE(kind.has_value());
        controller->NetworkWire().Clear();
        crowded->preparedDispatches = 0;
        for (const auto& tag : tags) {
            TxPacket packet = testing_support::MakeKindPacket(*kind, c.payload);
            packet.tag.PriorityCodePoint = tag.priority;
            packet.tag.VlanIdentifier = tag.vlan;
            Post(packet);
        }
        Advance();
        EXPECT_EQ(crowded->preparedDispatches, 2);
        const std::vector<std::vector<uint8_t>> frames = SentFrames();
        ASSERT_EQ(frames.size(), std::size(tags) * c.segments);
        for (size_t f = 0; f < frames.size(); ++f) {
            const auto& tag = tags[f / c.segments];
            const ParsedFrame frame = ParseFrame(frames[f]);
            EXPECT_EQ(frame.vlan, tag.priority != 0 || tag.vlan != 0) << f;
            EXPECT_EQ(frame.vlanTag, frame.vlan ? tag.priority << 13 | tag.vlan : 0) << f;
            EXPECT_TRUE(frame.l4ChecksumValid) << f;
        }
        EXPECT_EQ(Completed().size(), std::size(tags));
    }
    EXPECT_EQ(QueueCounter(u"Transmitted Vlan And Priority Fragments Count"), 16u);
    EXPECT_TRUE(Engine().Errors().empty());
}

// Nine kinds of one set, twice in one advance: one more than its ways, so
// every packet is decided afresh into the entry of the kind eight before it,
// whose send is still queued. Each packet must leave as its own kind (its
// tag, its checksums where its own headers put them), not as the kind that
// took its entry after it.
TEST_F(CrowdedRingTest, AnEntryAQueuedSendStandsOnIsNotRewrittenUnderIt)
{
    // Large sends of one segment among them.
    GrantOffloads(true, {true, true, false, false});
    std::vector<testing_support::TxKind> kinds;
    for (const testing_support::TxKind& kind : testing_support::TxKindsOfTheFullestSet()) {
        if (kinds.size() <= testing_support::TxKindTable::sc_ways) {
            kinds.push_back(kind);
        }
    }
    ASSERT_EQ(kinds.size(), testing_support::TxKindTable::sc_ways + 1);
    // A kind's decision goes into the entry of the kind after it: a send left
    // to the rewritten entry shows only where the two differ in what its
    // frame shows (its tag, its IP version, its checksums, a large send's
    // headers, which its one segment repeats).
    const auto shown = [](const testing_support::TxKind& kind) {
        return std::make_tuple(kind.priority, kind.vlan, kind.l3, kind.l4, kind.l4Checksum, kind.mss != 0,
                               kind.mss != 0 ? kind.tcpOptions : 0);
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_NE(shown(kinds[k]), shown(kinds[(k + 1) % kinds.size()]))
            << kinds[k].name << " and " << kinds[(k + 1) % kinds.size()].name << " leave alike";
    }
    controller->NetworkWire().Clear();
    crowded->preparedDispatches = 0;
    constexpr size_t sc_rounds = 2;
    for (size_t round = 0; round < sc_rounds; ++round) {
        for (const testing_support::TxKind& kind : kinds) {
            Post(testing_support::MakeKindPacket(kind, 100));
        }
    }
    Advance();
    EXPECT_EQ(crowded->preparedDispatches, static_cast<int>(sc_rounds * kinds.size()));
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    ASSERT_EQ(frames.size(), sc_rounds * kinds.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        const testing_support::TxKind& kind = kinds[k % kinds.size()];
        SCOPED_TRACE("frame " + std::to_string(k) + ", " + kind.name);
        const testing_support::ParsedFrame parsed = testing_support::ParseFrame(frames[k]);
        const bool tagged = kind.Tagged();
        EXPECT_EQ(parsed.vlan, tagged);
        if (tagged) {
            EXPECT_EQ(parsed.vlanTag, (kind.priority << 13) | kind.vlan);
        }
        EXPECT_EQ(parsed.ipv6, kind.l3 == testing_support::PacketL3::Ipv6);
        EXPECT_TRUE(parsed.ipv6 || parsed.ipv4ChecksumValid);
        // ICMP asks for no layer-4 checksum, and its bytes are not parsed as
        // a payload.
        if (kind.l4 != testing_support::PacketL4::None) {
            EXPECT_EQ(parsed.l4ChecksumValid, kind.l4Checksum);
            EXPECT_EQ(parsed.payload.size(), 100u);
        }
    }
    EXPECT_EQ(Completed().size(), frames.size());
    EXPECT_TRUE(Engine().Errors().empty());
}

TEST(NetAdapterTxQueueRingTest, TheHardwareRingHoldsThreeSlotsForEveryPacket)
{
    EXPECT_EQ(net_adapter::NetAdapterTxQueue::HardwareQueueLength(128), 512u);
    EXPECT_EQ(net_adapter::NetAdapterTxQueue::HardwareQueueLength(16), 64u);
    EXPECT_EQ(net_adapter::NetAdapterTxQueue::HardwareQueueLength(1), 4u);
    EXPECT_EQ(net_adapter::NetAdapterTxQueue::HardwareQueueLength(100000), 32768u);
}

}  // namespace
