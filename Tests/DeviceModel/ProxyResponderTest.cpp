// The PHY's proxy answering against the wake-up page's proxy control,
// address-valid, address and receive-address registers, as a station on the
// wire sees it: what it asks and what comes back.
#include "DeviceModel/ProxyResponder.h"

#include <gtest/gtest.h>

#include "DeviceModel/Controller.h"
#include "Support/NeighbourFrames.h"
#include "Support/PoolCheckedTest.h"

namespace {

using device_model::PhyModel;
using device_model::ProxyResponder;
using device_model::WireFrame;
using testing_support::ArpRequest;
using testing_support::Ipv4Bytes;
using testing_support::Ipv6Bytes;
using testing_support::MacBytes;
using testing_support::NeighbourSolicitation;
using testing_support::ReadArpReply;
using testing_support::ReadNeighbourAdvertisement;

constexpr uint32_t kPage = PhyModel::kWakeupPage;
const MacBytes kStation = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
const MacBytes kAsker = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
const Ipv4Bytes kAskerIpv4 = {192, 168, 1, 20};
const Ipv4Bytes kHostIpv4 = {192, 168, 1, 10};
const Ipv6Bytes kAskerIpv6 = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};
const Ipv6Bytes kHostIpv6[4] = {
    {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
    {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x56, 0x41, 0xFF, 0xFE, 0x53, 0x4B, 0x01},
    {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03},
    {0x20, 0x01, 0x0D, 0xB8, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04},
};

class ProxyResponderTest : public testing_support::PoolCheckedTest {
protected:
    PhyModel& Phy() { return m_device.Phy(); }

    // What the firmware of a fully programmed proxy leaves in the wake-up
    // page: ARP and NS answering on, proxy mode on, the station's receive
    // address, IPv4 address 0 and IPv6 addresses 0 to 3, all valid.
    void ProgramEverything()
    {
        // Word 70: 0x8000 is the bit it reads from power up, bit 0 proxy mode, bit 1 microcode
        // written, bits 5 and 6 ARP and NS answering, as the cases below name them; 0x0004 is also
        // set.
        Phy().SetIndirect(kPage, 70, 0x8000 | 0x0001 | 0x0002 | 0x0004 | 0x0020 | 0x0040);
        // Bit 14 of word 72 is a second NS enable; clearing either one stops NS answers.
        Phy().SetIndirect(kPage, 72, 0x4000);
        // The receive address uses the same low-byte-first layout as the wake tests.
        Phy().SetIndirect(kPage, 16, uint16_t(kStation[0] | kStation[1] << 8));
        Phy().SetIndirect(kPage, 17, uint16_t(kStation[2] | kStation[3] << 8));
        Phy().SetIndirect(kPage, 18, uint16_t(kStation[4] | kStation[5] << 8));
        Phy().SetIndirect(kPage, 19, 0x8000);
        // IPv4 address in words 82-83, low byte first, so word 82 is 192 | 168 << 8.
        Phy().SetIndirect(kPage, 82, uint16_t(kHostIpv4[0] | kHostIpv4[1] << 8));
        Phy().SetIndirect(kPage, 83, uint16_t(kHostIpv4[2] | kHostIpv4[3] << 8));
        // IPv6 slot n takes eight words from 88 + 8n, with bytes 2k and 2k+1 in word k, so slot 3
        // ends at word 119.
        for (uint32_t n = 0; n < 4; ++n) {
            for (uint32_t k = 0; k < 8; ++k) {
                Phy().SetIndirect(kPage, 88 + 8 * n + k, uint16_t(kHostIpv6[n][2 * k] | kHostIpv6[n][2 * k + 1] << 8));
            }
        }
        // Word 64: bit 1 marks IPv4 valid and bit 7 marks slot 0 valid. 0x40, 0x20 and 0x10 are
        // set as well, and the slot test needs all four slots answered.
        Phy().SetIndirect(kPage, 64, 0x0002 | 0x0080 | 0x0040 | 0x0020 | 0x0010);
        // Answers come only in low power, as the last test shows.
        Phy().SetLowPower(true);
    }
    // Clears only the given bits; the rest of the word stays programmed.
    void Clear(uint32_t reg, uint16_t bits) { Phy().SetIndirect(kPage, reg, Phy().GetIndirect(kPage, reg) & ~bits); }

    std::vector<std::vector<uint8_t>> Answers()
    {
        std::vector<std::vector<uint8_t>> answers;
        // Each call returns only frames received since the previous call, as the repeated
        // single-answer checks show.
        for (const WireFrame& frame : m_device.Partner().TakeReceived()) {
            // Every answer must carry a valid CRC, which is stripped before parsing.
            EXPECT_TRUE(frame.HasValidCrc());
            answers.push_back(frame.WithoutCrc());
        }
        return answers;
    }

    device_model::Controller m_device;
};

TEST_F(ProxyResponderTest, TheProxyControlWordReadsReadyFromPowerUpAndNothingIsAnsweredUnprogrammed)
{
    // The ready bit reads set from power up. With nothing else programmed, neither request is
    // answered, even in low power.
    EXPECT_EQ(0x8000, Phy().GetIndirect(kPage, 70));
    Phy().SetLowPower(true);
    m_device.Partner().Send(ArpRequest(kAsker, kAskerIpv4, kHostIpv4));
    m_device.Partner().Send(NeighbourSolicitation(kAsker, kAskerIpv6, kHostIpv6[0]));
    EXPECT_TRUE(Answers().empty());
}

TEST_F(ProxyResponderTest, AnArpRequestForTheProgrammedAddressIsAnsweredWithTheReceiveAddress)
{
    ProgramEverything();
    m_device.Partner().Send(ArpRequest(kAsker, kAskerIpv4, kHostIpv4));
    auto answers = Answers();
    ASSERT_EQ(1u, answers.size());
    // 60 bytes without the CRC, the Ethernet minimum, so the ARP reply is padded.
    EXPECT_EQ(60u, answers[0].size());
    const auto reply = ReadArpReply(answers[0]);
    ASSERT_TRUE(reply.valid);
    EXPECT_EQ(kAsker, reply.destination);
    EXPECT_EQ(kStation, reply.source);
    EXPECT_EQ(kStation, reply.senderMac);
    EXPECT_EQ(kHostIpv4, reply.senderIp);
    EXPECT_EQ(kAsker, reply.targetMac);
    EXPECT_EQ(kAskerIpv4, reply.targetIp);
    EXPECT_EQ(1u, m_device.Proxy().ArpReplies());
    // Sent to the station itself rather than broadcast: answered too.
    m_device.Partner().Send(ArpRequest(kAsker, kAskerIpv4, kHostIpv4, kStation));
    EXPECT_EQ(1u, Answers().size());
}

TEST_F(ProxyResponderTest, ANeighbourSolicitationForEachValidSlotIsAnsweredWithASolicitedAdvertisement)
{
    ProgramEverything();
    for (uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        m_device.Partner().Send(NeighbourSolicitation(kAsker, kAskerIpv6, kHostIpv6[n]));
        auto answers = Answers();
        ASSERT_EQ(1u, answers.size());
        const auto advertisement = ReadNeighbourAdvertisement(answers[0]);
        ASSERT_TRUE(advertisement.valid);
        EXPECT_TRUE(advertisement.checksumGood);
        EXPECT_EQ(kAsker, advertisement.destination);
        EXPECT_EQ(kStation, advertisement.source);
        EXPECT_EQ(kHostIpv6[n], advertisement.sourceIp);
        EXPECT_EQ(kAskerIpv6, advertisement.destinationIp);
        // A solicited answer carries hop limit 255, the solicited and override flags, and a target
        // link-layer option with the station address.
        EXPECT_EQ(255, advertisement.hopLimit);
        EXPECT_TRUE(advertisement.solicited);
        EXPECT_TRUE(advertisement.override);
        EXPECT_EQ(kHostIpv6[n], advertisement.target);
        ASSERT_TRUE(advertisement.hasTargetMac);
        EXPECT_EQ(kStation, advertisement.targetMac);
    }
    // One advertisement for each slot, four in all.
    EXPECT_EQ(4u, m_device.Proxy().NeighbourAdvertisements());
}

TEST_F(ProxyResponderTest, ADuplicateAddressProbeIsAnsweredToAllNodesUnsolicited)
{
    ProgramEverything();
    // Source address all zeros, as a duplicate address probe sends it. The answer goes to
    // all-nodes at both layers, with solicited clear.
    m_device.Partner().Send(NeighbourSolicitation(kAsker, Ipv6Bytes{}, kHostIpv6[1]));
    auto answers = Answers();
    ASSERT_EQ(1u, answers.size());
    const auto advertisement = ReadNeighbourAdvertisement(answers[0]);
    ASSERT_TRUE(advertisement.valid);
    EXPECT_TRUE(advertisement.checksumGood);
    EXPECT_EQ((MacBytes{0x33, 0x33, 0, 0, 0, 1}), advertisement.destination);
    EXPECT_EQ((Ipv6Bytes{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), advertisement.destinationIp);
    EXPECT_FALSE(advertisement.solicited);
}

// Each case takes one thing away from a fully programmed, sleeping PHY and
// asks both questions for the programmed addresses.
TEST_F(ProxyResponderTest, NothingIsAnsweredWithoutEachRegisterBitAnsweringNeeds)
{
    struct Case {
        const char* name;
        uint32_t reg;
        uint16_t bits;
        bool arpAnswered;
        bool nsAnswered;
    } const cases[] = {
        {"proxy mode off (800.70 bit 0)", 70, 0x0001, false, false},
        {"microcode not written (800.70 bit 1)", 70, 0x0002, false, false},
        {"ARP answering off (800.70 bit 5)", 70, 0x0020, false, true},
        {"NS answering off (800.70 bit 6)", 70, 0x0040, true, false},
        {"NS answering off (800.72 bit 14)", 72, 0x4000, true, false},
        {"IPv4 address not valid (800.64 bit 1)", 64, 0x0002, false, true},
        {"IPv6 address 0 not valid (800.64 bit 7)", 64, 0x0080, true, false},
        {"receive address not valid (800.19 bit 15)", 19, 0x8000, false, false},
        {"nothing taken away", 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reprogrammed on each row, so the bit cleared in the previous row is set again.
        ProgramEverything();
        // The last row clears nothing and shows that both answers arrive.
        if (c.bits != 0) {
            Clear(c.reg, c.bits);
        }
        m_device.Partner().Send(ArpRequest(kAsker, kAskerIpv4, kHostIpv4));
        EXPECT_EQ(c.arpAnswered ? 1u : 0u, Answers().size());
        m_device.Partner().Send(NeighbourSolicitation(kAsker, kAskerIpv6, kHostIpv6[0]));
        EXPECT_EQ(c.nsAnswered ? 1u : 0u, Answers().size());
    }
}

TEST_F(ProxyResponderTest, OnlyTheHostsOwnAddressesAreAnsweredAndOnlyWhileTheDeviceSleeps)
{
    ProgramEverything();
    const Ipv4Bytes otherIpv4 = {192, 168, 1, 11};
    // Same address as slot 0 except the last byte, 0x09.
    Ipv6Bytes otherIpv6 = kHostIpv6[0];
    otherIpv6[15] = 0x09;
    m_device.Partner().Send(ArpRequest(kAsker, kAskerIpv4, otherIpv4));
    m_device.Partner().Send(NeighbourSolicitation(kAsker, kAskerIpv6, otherIpv6));
    // To another station's address rather than broadcast.
    m_device.Partner().Send(ArpRequest(kAsker, kAskerIpv4, kHostIpv4, MacBytes{0x02, 0, 0, 0, 0, 0x55}));
    // A solicitation that a router may not have sent (hop limit below 255).
    m_device.Partner().Send(NeighbourSolicitation(kAsker, kAskerIpv6, kHostIpv6[0], 64));
    EXPECT_TRUE(Answers().empty());
    // Awake: the same requests that are answered in sleep get nothing, and both counters stay 0.
    Phy().SetLowPower(false);
    m_device.Partner().Send(ArpRequest(kAsker, kAskerIpv4, kHostIpv4));
    m_device.Partner().Send(NeighbourSolicitation(kAsker, kAskerIpv6, kHostIpv6[0]));
    EXPECT_TRUE(Answers().empty());
    EXPECT_EQ(0u, m_device.Proxy().ArpReplies());
    EXPECT_EQ(0u, m_device.Proxy().NeighbourAdvertisements());
}

}  // namespace
