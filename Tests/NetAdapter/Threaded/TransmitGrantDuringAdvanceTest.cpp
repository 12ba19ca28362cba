// The class extension's grant from another processor, landing in the middle
// of an advance of the adapter's transmit queue over the product's ring and
// the model, at the two worst moments for like packets: before the first of
// them read the grants (as the packet of another kind before them, decided
// afresh, has its record's dispatch prepared), and after the first of them
// read the grants but before its decision is remembered (as its own dispatch
// is prepared). The grant thread runs beside the advance and the advance's
// hook waits until it has granted. Every like packet that reads the grants
// after the grant must take it, whichever way the grants changed, and not
// the decision of the one before it; the packet decided during it takes the
// grants it read.
#include <cstddef>
#include <string>
#include <vector>

#include "../CrowdedTxQueue.h"
#include "../TransmitPathTest.h"
#include "OtherProcessor.h"

namespace {

using net_adapter::SegmentationOffloadConfiguration;
using netadapter_testing::OtherProcessor;
using platform::netadapter::TxPacket;
using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

using TransmitGrantDuringAdvanceTest = netadapter_testing::OnACrowdedRing<netadapter_testing::TransmitPathTest>;

struct Grants {
    bool checksums;
    SegmentationOffloadConfiguration segmentation;
};

enum class Landing { BeforeTheGrantsAreRead, AfterTheGrantsWereRead };

constexpr size_t kPayload = 1000;

// The frames of one TCP/IPv4 packet of kPayload bytes (checksums asked for,
// an MSS when not 0) from `next` on, as the grants send it: cut at the MSS
// under large send, or one frame with both checksums inserted, or the packet
// as the stack wrote it. Where its frames end.
size_t ExpectFramesUnder(const Grants& grants, const TxPacket& packet, uint32_t mss,
                         const std::vector<std::vector<uint8_t>>& frames, size_t next)
{
    const bool segmented = mss != 0 && grants.segmentation.lsoIpv4;
    const size_t count = segmented ? (kPayload + mss - 1) / mss : 1;
    for (size_t end = next + count; next < end; ++next) {
        if (next >= frames.size()) {
            ADD_FAILURE() << "frame " << next << " never left";
            return next;
        }
        const testing_support::ParsedFrame parsed = testing_support::ParseFrame(frames[next]);
        if (segmented) {
            // The packet's seed is for a checksum request: only the cut shows.
            EXPECT_EQ(parsed.payload.size(), mss) << "frame " << next;
        } else if (grants.checksums) {
            EXPECT_TRUE(parsed.l4ChecksumValid) << "frame " << next;
            EXPECT_TRUE(parsed.ipv4ChecksumValid) << "frame " << next;
        } else {
            EXPECT_EQ(frames[next], packet.fragments[0]) << "frame " << next << ": offloads it was not granted";
        }
    }
    return next;
}

TEST_F(TransmitGrantDuringAdvanceTest, EveryLikePacketDecidedAfterTheGrantTakesIt)
{
    PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, kPayload};
    shape.seed = PacketSpec::Seed::WithLength;
    const SegmentationOffloadConfiguration none{};
    const SegmentationOffloadConfiguration largeSend{true, false, false, false};
    struct Change {
        const char* name;
        Grants before;
        Grants after;
        uint32_t mss;
    } changes[] = {
        {"checksums granted", {false, none}, {true, none}, 0},
        {"checksums withdrawn", {true, none}, {false, none}, 0},
        {"large send granted", {true, none}, {true, largeSend}, 500},
        {"large send withdrawn", {true, largeSend}, {true, none}, 500},
    };
    // A decision is kept under the grants it was made under, and grants come
    // back: each round's kinds are its own (TCP options of their own), so
    // that they are decided afresh.
    uint16_t round = 0;
    for (const Landing landing : {Landing::BeforeTheGrantsAreRead, Landing::AfterTheGrantsWereRead}) {
        for (const Change& c : changes) {
            const bool early = landing == Landing::BeforeTheGrantsAreRead;
            SCOPED_TRACE(std::string(c.name) + (early ? ", before the grants are read" : ", after they were read"));
            ++round;
            GrantOffloads(c.before.checksums, c.before.segmentation);
            shape.tcpOptions = 4u * round;
            const TxPacket like = Packet(shape, true, c.mss);
            PacketSpec otherShape{PacketL3::Ipv6, PacketL4::Tcp, 100};
            otherShape.tcpOptions = 4u * round;
            const TxPacket other = Packet(otherShape, true);
            controller->NetworkWire().Clear();
            // One advance: a packet of another kind, then four like ones, each
            // kind decided afresh (the grants just changed): the other kind's
            // dispatch is the advance's first to be prepared, the first like
            // one's its second.
            OtherProcessor classExtension([this, &c] { GrantOffloads(c.after.checksums, c.after.segmentation); });
            bool landed = false;
            crowded->onPrepareDispatchNumber = crowded->preparedDispatches + (early ? 1 : 2);
            crowded->onPrepareDispatch = [&] { landed = classExtension.RunNow(); };
            Post(other);
            for (int i = 0; i < 4; ++i) {
                Post(like);
            }
            Advance();
            crowded->onPrepareDispatch = nullptr;
            ASSERT_TRUE(landed) << "the grant did not land in the advance";
            EXPECT_EQ(Completed().size(), 5u);

            const std::vector<std::vector<uint8_t>> frames = SentFrames();
            // The other kind's one frame, the like packet decided across the
            // grant, then the three decided after it.
            size_t next = ExpectFramesUnder(early ? c.after : c.before, like, c.mss, frames, 1);
            for (int i = 0; i < 3; ++i) {
                next = ExpectFramesUnder(c.after, like, c.mss, frames, next);
            }
            EXPECT_EQ(next, frames.size());
        }
    }
    EXPECT_TRUE(Engine().Errors().empty());
}

}  // namespace
