/*
 * Tests CheckReceive, which compares the frames the simulated partner sent with the packets
 * indicated on the receive queues. SoundIndications builds, from the partner traffic, the
 * indications a correct receive path would produce. From that base the tests expect three things.
 * The sound set passes with every frame delivered. The tagged frame's detail reports where its tag
 * ended up. Each single spoiled indication fails the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ReceiveCheck.h"

namespace {

using simulator::IndicatedPacket;
using simulator::PartnerFrame;

const simulator::MacAddress sc_station = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};

// Every partner frame indicated as it was sent, alternately on queues 0 and 1,
// with the layout a sound receive queue writes; a tagged frame's tag taken out.
std::vector<IndicatedPacket> SoundIndications(const std::vector<PartnerFrame>& frames)
{
    std::vector<IndicatedPacket> indicated;
    for (size_t i = 0; i < frames.size(); ++i) {
        IndicatedPacket entry{static_cast<uint32_t>(i % 2), {}};
        entry.packet.data = frames[i].bytes;
        // An 802.1Q tag sits after the two 6-byte addresses and takes 4 bytes, so a tagged frame's
        // EtherType is at offset 16 instead of 12.
        const size_t typeAt = frames[i].vlanTag != 0 ? 16 : 12;
        const uint32_t type = uint32_t(frames[i].bytes[typeAt]) << 8 | frames[i].bytes[typeAt + 1];
        entry.packet.layout.Layer3Type = type == 0x0800   ? NetPacketLayer3TypeIPv4UnspecifiedOptions
                                         : type == 0x86DD ? NetPacketLayer3TypeIPv6UnspecifiedExtensions
                                                          : NetPacketLayer3TypeUnspecified;
        if (frames[i].vlanTag != 0) {
            // Stripping removes bytes 12 to 15 and moves the tag into the packet. For vlanTag
            // 0xA0C8, PriorityCodePoint is 0xA0C8 >> 13 = 5 and VlanIdentifier is 0xA0C8 & 0xFFF =
            // 200.
            entry.packet.data.erase(entry.packet.data.begin() + 12, entry.packet.data.begin() + 16);
            entry.packet.tag.PriorityCodePoint = frames[i].vlanTag >> 13;
            entry.packet.tag.VlanIdentifier = frames[i].vlanTag & 0xFFF;
        }
        indicated.push_back(entry);
    }
    return indicated;
}

TEST(ReceiveCheck, EveryFrameIndicatedAsSentPasses)
{
    const std::vector<PartnerFrame> frames = simulator::MakePartnerTraffic(sc_station);
    std::vector<IndicatedPacket> indicated = SoundIndications(frames);
    // An ignored packet carries nothing and is no frame.
    indicated.push_back({0, {}});
    indicated.back().packet.ignore = true;
    const simulator::ReceiveReport report = simulator::CheckReceive(frames, indicated, 2);
    for (const simulator::ReceiveOutcome& outcome : report.frames) {
        EXPECT_TRUE(outcome.ok) << outcome.name << ": " << outcome.detail;
    }
    EXPECT_TRUE(report.Passed());
    // Delivered counts sent frames only, so the ignored packet added above must not raise it past
    // frames.size().
    EXPECT_EQ(report.Delivered(), frames.size());
    EXPECT_EQ(report.perQueue[0] + report.perQueue[1], frames.size());
    // This also pins the traffic generator: every partner frame must start with the station
    // address.
    for (const PartnerFrame& frame : frames) {
        EXPECT_TRUE(std::equal(sc_station.begin(), sc_station.end(), frame.bytes.begin())) << frame.name;
    }
}

// The tagged frame's line says where its tag went: handed over in the
// packet's 802.1Q extension (the controller stripped it), or left in the
// frame (the driver does not turn stripping on).
TEST(ReceiveCheck, TheTaggedFramesLineSaysWhetherItsTagCameInThePacketOrStayedInTheFrame)
{
    const std::vector<PartnerFrame> frames = simulator::MakePartnerTraffic(sc_station);
    const auto tagged = std::find_if(frames.begin(), frames.end(), [](const PartnerFrame& f) { return f.vlanTag != 0; });
    ASSERT_NE(tagged, frames.end());
    const size_t index = static_cast<size_t>(tagged - frames.begin());
    for (const bool stripped : {true, false}) {
        SCOPED_TRACE(stripped ? "stripped" : "left in the frame");
        std::vector<IndicatedPacket> indicated = SoundIndications(frames);
        // In the unstripped case the indication goes back to the tagged bytes as sent, with an
        // empty tag, and the run must still pass.
        if (!stripped) {
            indicated[index].packet.data = tagged->bytes;
            indicated[index].packet.tag = {};
        }
        // Both placements pass, so the check accepts either one and only the detail text tells
        // them apart.
        const simulator::ReceiveReport report = simulator::CheckReceive(frames, indicated, 2);
        EXPECT_TRUE(report.Passed());
        const std::string& detail = report.frames[index].detail;
        const std::string handedOver = "tag handed over in the packet's 802.1Q extension";
        const std::string leftInFrame = "tag left in the frame";
        EXPECT_NE(detail.find(stripped ? handedOver : leftInFrame), std::string::npos) << detail;
        EXPECT_EQ(detail.find(stripped ? leftInFrame : handedOver), std::string::npos) << detail;
        // Untagged frames say nothing of a tag.
        EXPECT_EQ(report.frames[0].detail.find("tag"), std::string::npos) << report.frames[0].detail;
    }
}

TEST(ReceiveCheck, EveryLossOrCorruptionFailsTheRun)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<IndicatedPacket>&)> spoil;
    } cases[] = {
        {"a frame lost", [](std::vector<IndicatedPacket>& p) { p.erase(p.begin() + 3); }},
        {"a byte changed", [](std::vector<IndicatedPacket>& p) { p[5].packet.data[30] ^= 0x10; }},
        {"a frame cut short", [](std::vector<IndicatedPacket>& p) { p[6].packet.data.pop_back(); }},
        {"a frame indicated twice", [](std::vector<IndicatedPacket>& p) { p.push_back(p[2]); }},
        {"the wrong VLAN tag given",
         [](std::vector<IndicatedPacket>& p) { p.back().packet.tag.VlanIdentifier = 201; }},
        {"a good checksum called invalid",
         [](std::vector<IndicatedPacket>& p) { p[5].packet.checksum.Layer4 = NetPacketRxChecksumEvaluationInvalid; }},
        {"an IPv4 frame described as IPv6",
         [](std::vector<IndicatedPacket>& p) {
             p[5].packet.layout.Layer3Type = NetPacketLayer3TypeIPv6UnspecifiedExtensions;
         }},
    };
    // The spoilers index frames 2, 3, 5 and 6, so the partner traffic must hold at least seven
    // frames.
    const std::vector<PartnerFrame> frames = simulator::MakePartnerTraffic(sc_station);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from sound indications, so each check sees exactly one spoil.
        std::vector<IndicatedPacket> indicated = SoundIndications(frames);
        c.spoil(indicated);
        EXPECT_FALSE(simulator::CheckReceive(frames, indicated, 2).Passed());
    }
}

}  // namespace
