/*
 * Checks the transmit mix built for a given station address. Each case's bytes must carry that
 * station as source at offset 6, and the partner or broadcast as destination at offset 0. Each TCP
 * or UDP case must go to the discard port from a source port no other case uses.
 */
#include <gtest/gtest.h>

#include <set>

#include "Support/EthernetPackets.h"
#include "TrafficMix.h"

namespace {

using simulator::TransmitCase;

// Not the model's address: the mix must take the one it is given.
const simulator::MacAddress sc_mixStation = {0x02, 0x12, 0x34, 0x56, 0x78, 0x9A};
const simulator::MacAddress sc_broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Copies the six address bytes starting at `offset`; the caller must leave six bytes past it, as
// the Ethernet header does at 0 and 6.
simulator::MacAddress At(const std::vector<uint8_t>& bytes, size_t offset)
{
    simulator::MacAddress address{};
    std::copy(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + 6),
              address.begin());
    return address;
}

TEST(TrafficMix, EveryPacketLeavesFromTheStationToThePartnerAndEachFlowToTheDiscardPort)
{
    std::set<uint32_t> sourcePorts;
    size_t flows = 0;
    for (const TransmitCase& sent : simulator::MakeTransmitMix(sc_mixStation)) {
        SCOPED_TRACE(sent.name);
        const std::vector<uint8_t> bytes = sent.Bytes();
        EXPECT_EQ(At(bytes, 6), sc_mixStation);
        const simulator::MacAddress destination = At(bytes, 0);
        EXPECT_TRUE(destination == simulator::sc_partnerAddress || destination == sc_broadcast);
        const UINT8 l4 = sent.packet.layout.Layer4Type;
        if (l4 == NetPacketLayer4TypeTcp || l4 == NetPacketLayer4TypeUdp) {
            // The layer-4 header follows the layer-2 and layer-3 headers; its first big-endian
            // 16-bit field is the source port and the one at +2 the destination port.
            const size_t at = sent.packet.layout.Layer2HeaderLength + sent.packet.layout.Layer3HeaderLength;
            EXPECT_EQ(testing_support::GetBig16(bytes, at + 2), TransmitCase::sc_discardPort);
            sourcePorts.insert(testing_support::GetBig16(bytes, at));
            ++flows;
        }
    }
    // Without at least one TCP or UDP case, the port count check below would pass trivially as 0
    // equals 0.
    EXPECT_GT(flows, 0u);
    // One flow per case: an analyser takes no case for a retransmission of another.
    EXPECT_EQ(sourcePorts.size(), flows);
}

}  // namespace
