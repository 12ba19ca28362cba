// Every packet's descriptors against a decision worked out afresh for it
// alone (Support/TxDecisionReference.h): random sequences of packets of every
// kind (layer kinds, lengths, header lengths, VLAN and priority, MSS,
// segmentation, fragment counts, ignored ones), through the class extension's
// stand-in, the adapter's transmit queue and the product's ring, with the
// grants changed between advances and, from another thread running beside
// one, in the middle of it: right after a packet decided afresh had its
// record's dispatch prepared (it and the packets before it read the grants
// before the change, every packet after it reads them after), the advance
// waiting until the grant is made. Each advance's descriptors are
// read from the ring as the controller reads them; the packets that come back
// and the counters must agree with the reference too.
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../CrowdedTxQueue.h"
#include "../TransmitPathTest.h"
#include "OtherProcessor.h"
#include "Platform/Testing/Executive.h"
#include "Support/TxDecisionReference.h"
#include "Support/TxPacketMix.h"

namespace {

using netadapter_testing::OtherProcessor;
using platform::netadapter::TxPacket;
using testing_support::TxGrants;
using testing_support::TxReferenceCounts;

struct DifferentialCase {
    unsigned seed;
    ULONG firstDescriptorLength;
};

class TransmitDecisionDifferentialTest
    : public netadapter_testing::OnACrowdedRing<netadapter_testing::TransmitPathTest>,
      public ::testing::WithParamInterface<DifferentialCase> {
protected:
    void SetUp() override
    {
        firstDescriptorLength = GetParam().firstDescriptorLength;
        // Room for the long advances' packets, of several fragments each.
        fragmentRingHint = 512;
        ASSERT_NO_FATAL_FAILURE(OnACrowdedRing::SetUp());
    }

    void Grant(const TxGrants& grants)
    {
        checksumOffload->SetTxConfiguration({grants.ipv4, grants.tcp, grants.udp});
        segmentationOffload->SetConfiguration({grants.lsoIpv4, grants.lsoIpv6, grants.usoIpv4, grants.usoIpv6});
    }

    unsigned Below(unsigned bound) { return std::uniform_int_distribution<unsigned>(0, bound - 1)(random); }
    bool OneIn(unsigned n) { return Below(n) == 0; }
    TxGrants RandomGrants()
    {
        return testing_support::MixedTxGrants([this](unsigned bound) { return Below(bound); });
    }
    TxPacket RandomPacket()
    {
        return testing_support::MixedTxPacket([this](unsigned bound) { return Below(bound); });
    }

    std::mt19937 random{GetParam().seed};
};

TEST_P(TransmitDecisionDifferentialTest, EveryPacketsDescriptorsAreThoseOfItsOwnDecision)
{
    const testing_support::TxQueueSettings settings{maxPacketLength, static_cast<uint16_t>(firstDescriptorLength)};
    device_model::DescriptorRing& descriptorRing = controller->TransmitRing(0);
    TxGrants grants = RandomGrants();
    Grant(grants);
    TxReferenceCounts reference;
    TxReferenceCounts seen;
    testing_support::TxDescriptorCheck check;
    constexpr int kAdvances = 60;
    // The advances a grant landed in the middle of.
    int landed = 0;
    // The fragments of the packets posted so far: the class extension's ring
    // gives each packet's first fragment the next index.
    uint32_t fragmentsPosted = 0;
    for (int advance = 0; advance < kAdvances; ++advance) {
        SCOPED_TRACE("advance " + std::to_string(advance));
        if (OneIn(4)) {
            grants = RandomGrants();
            Grant(grants);
        }
        // Stable storage: the check reads the packets it was given.
        std::deque<TxPacket> packets;
        // Now and then more than the transmit queue hands over at once.
        const unsigned count = OneIn(6) ? 65 + Below(56) : 1 + Below(24);
        // A like run, now and then: the same packet again and again, half
        // of the runs each packet on a tag of its own (or none).
        const bool run = OneIn(3);
        const bool retagged = run && OneIn(2);
        for (unsigned n = 0; n < count; ++n) {
            if (n > 0 && run) {
                packets.push_back(packets.back());
                if (retagged) {
                    packets.back().tag.PriorityCodePoint = OneIn(2) ? 0 : Below(8);
                    packets.back().tag.VlanIdentifier = OneIn(4) ? 0 : Below(4096);
                }
            } else if (OneIn(12)) {
                TxPacket ignored;
                ignored.ignore = true;
                packets.push_back(ignored);
            } else {
                packets.push_back(RandomPacket());
            }
        }
        // The grants change on another processor, the advance held until
        // they have: right after the k-th fresh decision of the advance
        // prepared its record's dispatch (in a like run the first packet is
        // the one decided afresh, unless refused). The packet it was for is
        // found by its first fragment, as the class extension's ring numbers
        // them.
        std::vector<uint32_t> firstFragments;
        for (const TxPacket& packet : packets) {
            firstFragments.push_back(fragmentsPosted & (fragmentRingHint - 1));
            fragmentsPosted += static_cast<uint32_t>(packet.fragments.size());
        }
        const unsigned changeAt = OneIn(3) ? 1 + Below(run ? 1 : count) : 0;
        const TxGrants changed = RandomGrants();
        unsigned changeAfter = 0;
        bool landedHere = false;
        // The class extension's thread, only for an advance a grant lands in.
        std::optional<OtherProcessor> classExtension;
        if (changeAt != 0) {
            classExtension.emplace([this, changed] { Grant(changed); });
            const auto holdOpen = [&classExtension, &landedHere, &landed] {
                EXPECT_TRUE(classExtension->RunNow()) << "the grant did not come";
                landedHere = true;
                ++landed;
            };
            crowded->onPrepareDispatchNumber = crowded->preparedDispatches + static_cast<int>(changeAt);
            crowded->onPrepareDispatch = holdOpen;
        }
        for (const TxPacket& packet : packets) {
            ASSERT_NE(platform::netadapter::PostTxPacket(queue, packet), 0u);
        }
        // Held by the class extension until the check has read the buffers.
        descriptorRing.Stall();
        const uint32_t tailBefore = descriptorRing.Tail();
        Advance();
        crowded->onPrepareDispatch = nullptr;
        if (landedHere) {
            for (size_t k = 0; k < packets.size(); ++k) {
                if (!packets[k].ignore && firstFragments[k] == crowded->hookedFragmentIndex) {
                    changeAfter = static_cast<unsigned>(k + 1);
                }
            }
        }
        const std::vector<testing_support::TxDescriptorCheck::Posted> posted =
            testing_support::DecideAdvance(packets, grants, changeAfter, landedHere ? changed : grants, settings,
                                           reference);
        ASSERT_EQ(check.Check(descriptorRing, tailBefore, posted, seen), "");

        descriptorRing.Stall(false);
        std::vector<platform::netadapter::CompletedTxPacket> completed;
        for (int tries = 0; tries < 8 && completed.size() < packets.size(); ++tries) {
            Engine().Step();
            platform::executive::Pump();
            Advance();
            for (const auto& packet : Completed()) {
                completed.push_back(packet);
            }
        }
        ASSERT_EQ(completed.size(), packets.size());
        for (size_t k = 0; k < completed.size(); ++k) {
            EXPECT_EQ(completed[k].scratch, posted[k].send.refused) << "packet " << k;
        }
        controller->NetworkWire().Clear();
    }
    EXPECT_GT(landed, 0) << "no grant landed in the middle of an advance";
    EXPECT_EQ(QueueCounter(u"Transmitted Packets Count"), reference.transmitted);
    EXPECT_EQ(QueueCounter(u"Fragment Count"), reference.transmitted);
    EXPECT_EQ(QueueCounter(u"IP Checksum Count"), reference.ipChecksum);
    EXPECT_EQ(QueueCounter(u"TCP Checksum Count"), reference.tcpChecksum);
    EXPECT_EQ(QueueCounter(u"UDP Checksum Count"), reference.udpChecksum);
    EXPECT_EQ(QueueCounter(u"Transmitted Vlan And Priority Fragments Count"), reference.vlan);
    EXPECT_EQ(QueueCounter(u"Discarded packets count"), reference.discarded);
    EXPECT_EQ(QueueCounter(u"Context Descriptor Changed Count"), seen.contextDescriptors);
    testing_support::DumpRecorder dump;
    txQueue->Dump(dump);
    std::u16string line = u"m_disabledChecksumAndLsoOffloadWithConfiguredMss = ";
    for (char digit : std::to_string(reference.mssWithoutOffload)) {
        line += static_cast<char16_t>(digit);
    }
    EXPECT_NE(dump.text.find(line + u"\n"), std::u16string::npos);
    EXPECT_TRUE(Engine().Fault().empty()) << Engine().Fault();
}

INSTANTIATE_TEST_SUITE_P(Seeds, TransmitDecisionDifferentialTest,
                         ::testing::Values(DifferentialCase{1, 256}, DifferentialCase{2, 256}, DifferentialCase{3, 0},
                                           DifferentialCase{4, 1000}, DifferentialCase{5, 256},
                                           DifferentialCase{6, 0}));

}  // namespace
