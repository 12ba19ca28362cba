/*
 * Tests the model's Ethernet wire and the helpers around it: the frame check sequence, the
 * recording of each sent frame with its time and side, delivery to the sink attached at the other
 * end and to listeners there, turning keeping off and on in the wire and in a link partner, a sink
 * sending from inside its callback, and the pcap encoding of recorded frames. Sinks are plain
 * objects attached by pointer, so tests that attach locals to the fixture's wire detach them
 * before returning. Frame times are ticks of the testing clock, which the tests advance by hand.
 */
#include "DeviceModel/Wire.h"

#include <cstring>
#include <memory>
#include <string>

#include "DeviceModel/Controller.h"
#include "DeviceModel/FrameInspection.h"
#include "DeviceModel/LinkPartner.h"
#include "DeviceModel/PcapWriter.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/WholeRangeChecks.h"
#include "Support/PoolCheckedTest.h"

namespace {

using device_model::PcapWriter;
using device_model::Wire;
using device_model::WireFrame;
using device_model::WireSide;

// Each test gets its own freshly constructed wire.
class WireTest : public testing_support::PoolCheckedTest {
protected:
    Wire m_wire;
};

// Keeps a copy of every frame delivered to it, in arrival order, so a test can compare what
// reached an end with what the wire recorded.
class RecordingSink : public device_model::FrameSink {
public:
    void FrameArrived(const WireFrame& frame) override { frames.push_back(frame); }
    std::vector<WireFrame> frames;
};

// The bytes of a C string without its terminator: Bytes("reply") has five elements.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// Reads a 32-bit value stored low byte first: the bytes D4 C3 B2 A1 give 0xA1B2C3D4.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

TEST_F(WireTest, TheCrcIsTheEthernetFrameCheckSequence)
{
    // The standard check value of the CRC-32 used by Ethernet.
    const std::vector<uint8_t> check = Bytes("123456789");
    EXPECT_EQ(device_model::EthernetCrc(check.data(), check.size()), 0xCBF43926u);

    // A frame with its sequence appended leaves the CRC's fixed residue, as a receiver checks it.
    std::vector<uint8_t> frame(60, 0x5A);
    device_model::AppendEthernetCrc(frame);
    // Appending adds four bytes, so 60 bytes become 64.
    ASSERT_EQ(frame.size(), 64u);
    EXPECT_EQ(device_model::EthernetCrc(frame.data(), frame.size()), 0x2144DF1Cu);
    // The sequence goes out low byte first: the first appended byte is the lowest byte of the CRC
    // of the 60 bytes before it.
    EXPECT_EQ(frame[60], static_cast<uint8_t>(device_model::EthernetCrc(frame.data(), 60)));
}

// The passes over a frame's bytes check the range once, whole, and not
// each word: a frame that overruns its block is still caught, at its first
// byte outside it, with the block named.
TEST(WholeRangeCheckTest, APassOverBytesBeyondTheirBlockIsReportedAtTheFirstByteOutside)
{
#ifndef PLATFORM_ADDRESS_SANITIZER
    // The death test below depends on AddressSanitizer's report, so without it there is nothing to
    // observe.
    GTEST_SKIP() << "only AddressSanitizer checks the range";
#else
    // Each pass is a captureless lambda, which converts to the plain function pointer kept here.
    struct Pass {
        const char* name;
        void (*run)(const uint8_t* bytes, size_t length);
    };
    const Pass passes[] = {
        {"the CRC", [](const uint8_t* bytes, size_t length) { (void)device_model::EthernetCrc(bytes, length); }},
        {"the ones' complement sum",
         [](const uint8_t* bytes, size_t length) { (void)device_model::OnesComplementSum(bytes, length); }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        // Longer than a step of eight, so that the overrun lies past the
        // words the pass reads whole.
        std::unique_ptr<uint8_t[]> block(new uint8_t[20]());
        // Reading exactly the block must pass; only a length one beyond it must die.
        pass.run(block.get(), 20);
        // The pattern asks for a one-byte read zero bytes past the 20-byte region, that is byte
        // 20, and accepts either wording the sanitizer uses for that position.
        EXPECT_DEATH(pass.run(block.get(), 21),
                     "heap-buffer-overflow(.|\n)*READ of size 1(.|\n)*0 bytes (to the right of|after) 20-byte region");
    }
#endif
}

TEST_F(WireTest, FramesAreKeptInOrderWithTheirTimeAndSideAndReachTheOtherEnd)
{
    RecordingSink partner;
    RecordingSink device;
    m_wire.Attach(WireSide::Partner, &partner);
    m_wire.Attach(WireSide::Device, &device);

    // Clock ticks are 100 ns: 5 µs makes time 50, and 7 µs more make 120, which both later frames
    // share since no time passes between them.
    platform::clock::AdvanceMicroseconds(5);
    m_wire.SendWithCrc(WireSide::Device, Bytes("first frame"));
    platform::clock::AdvanceMicroseconds(7);
    m_wire.SendWithCrc(WireSide::Partner, Bytes("reply"));
    m_wire.SendWithCrc(WireSide::Device, Bytes("second frame"));

    // The record holds the frames of both sides in send order, each still ending in its sequence;
    // WithoutCrc gives the bytes before it.
    const std::vector<WireFrame> frames = m_wire.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].from, WireSide::Device);
    EXPECT_EQ(frames[0].time, 50u);
    EXPECT_EQ(frames[0].WithoutCrc(), Bytes("first frame"));
    EXPECT_TRUE(frames[0].HasValidCrc());
    EXPECT_EQ(frames[1].from, WireSide::Partner);
    EXPECT_EQ(frames[1].time, 120u);
    EXPECT_EQ(frames[2].time, 120u);

    // Each side's sink gets only what the other side sent: the partner the device's two frames,
    // the device the partner's one.
    ASSERT_EQ(partner.frames.size(), 2u);
    EXPECT_EQ(partner.frames[1].WithoutCrc(), Bytes("second frame"));
    ASSERT_EQ(device.frames.size(), 1u);
    EXPECT_EQ(device.frames[0].WithoutCrc(), Bytes("reply"));
    EXPECT_EQ(m_wire.FramesFrom(WireSide::Device).size(), 2u);

    // A frame whose sequence is damaged is carried as it is.
    std::vector<uint8_t> damaged = Bytes("damaged!");
    // Send adds no sequence, so the last four bytes of "damaged!" are taken as one and fail the
    // check; the wire still records and delivers the frame.
    m_wire.Send(WireSide::Device, damaged);
    EXPECT_FALSE(m_wire.Frames().back().HasValidCrc());

    // With no sink on the partner side the frame is still recorded, five in all, but delivered to
    // nobody, so the partner stays at the three it had.
    m_wire.Attach(WireSide::Partner, nullptr);
    m_wire.SendWithCrc(WireSide::Device, Bytes("nobody listens"));
    EXPECT_EQ(partner.frames.size(), 3u);
    EXPECT_EQ(m_wire.FrameCount(), 5u);
    m_wire.Clear();
    EXPECT_EQ(m_wire.FrameCount(), 0u);
}

// The wire and the partner keep frames in places that outlive them: once
// cleared or forgotten, each frame kept where a longer one was must read back
// as itself alone, and each frame heard as the one sent.
TEST_F(WireTest, AFrameKeptWhereALongerOneWasReadsBackAsItselfAlone)
{
    // The link partner is itself the partner-side sink and keeps what it receives; the listener
    // hears the same frames.
    device_model::LinkPartner partner(m_wire);
    RecordingSink heard;
    m_wire.Attach(WireSide::Partner, &partner);
    m_wire.AddListener(WireSide::Partner, &heard);
    // Long frames come before shorter ones, within a round and from one round to the next, so any
    // bytes of an earlier frame left behind would make a later, shorter one compare unequal.
    const std::vector<std::vector<uint8_t>> rounds[] = {
        {std::vector<uint8_t>(1500, 0xA5), std::vector<uint8_t>(900, 0x5A)},
        {Bytes("short"), std::vector<uint8_t>(1200, 0x11), Bytes("three")},
        {Bytes("x")},
    };
    for (const auto& frames : rounds) {
        // Clearing all three records at the start of each round makes the counts below cover this
        // round only.
        m_wire.Clear();
        partner.ForgetReceived();
        heard.frames.clear();
        for (const auto& frame : frames) {
            m_wire.SendWithCrc(WireSide::Device, frame);
        }
        const std::vector<WireFrame> kept = m_wire.Frames();
        const std::vector<WireFrame> received = partner.Received();
        ASSERT_EQ(kept.size(), frames.size());
        ASSERT_EQ(received.size(), frames.size());
        ASSERT_EQ(heard.frames.size(), frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(kept[k].WithoutCrc(), frames[k]) << k;
            EXPECT_TRUE(kept[k].HasValidCrc()) << k;
            EXPECT_EQ(received[k].bytes, kept[k].bytes) << k;
            EXPECT_EQ(heard.frames[k].bytes, kept[k].bytes) << k;
        }
    }
    // After the last round the partner holds one frame, "x"; TakeReceived hands it over and
    // empties the record.
    EXPECT_EQ(partner.TakeReceived().size(), 1u);
    EXPECT_TRUE(partner.Received().empty());
    // partner and heard are locals that end before the fixture's wire, so they are unhooked here.
    m_wire.RemoveListener(WireSide::Partner, &heard);
    m_wire.Attach(WireSide::Partner, nullptr);
}

// Told to keep nothing, the wire and the partner still pass on each frame
// whole; told to keep again, they keep from then on.
TEST_F(WireTest, AWireOrPartnerKeepingNothingStillPassesEveryFrameOn)
{
    // The three pairings in which at least one of the two keeps nothing.
    struct Case {
        bool wireKeeps;
        bool partnerKeeps;
    };
    for (const Case& keeps : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        // A fresh wire and partner per case, so one case's setting cannot carry into the next.
        Wire wire;
        device_model::LinkPartner partner(wire);
        RecordingSink heard;
        wire.Attach(WireSide::Partner, &partner);
        wire.AddListener(WireSide::Partner, &heard);
        wire.KeepFrames(keeps.wireKeeps);
        partner.KeepReceived(keeps.partnerKeeps);
        // A long frame first, so the short second one must still arrive whole after it.
        wire.SendWithCrc(WireSide::Device, std::vector<uint8_t>(1500, 0xA5));
        wire.SendWithCrc(WireSide::Device, Bytes("second"));
        ASSERT_EQ(heard.frames.size(), 2u);
        EXPECT_EQ(heard.frames[1].WithoutCrc(), Bytes("second"));
        EXPECT_TRUE(heard.frames[1].HasValidCrc());
        // Whatever is kept, the listener hears both frames; only the records depend on the
        // setting.
        EXPECT_EQ(wire.FrameCount(), keeps.wireKeeps ? 2u : 0u);
        EXPECT_EQ(partner.Received().size(), keeps.partnerKeeps ? 2u : 0u);

        // Turned back on, both record the next frame sent.
        wire.KeepFrames(true);
        partner.KeepReceived(true);
        wire.SendWithCrc(WireSide::Device, Bytes("kept"));
        ASSERT_FALSE(wire.Frames().empty());
        EXPECT_EQ(wire.Frames().back().WithoutCrc(), Bytes("kept"));
        ASSERT_FALSE(partner.Received().empty());
        EXPECT_EQ(partner.Received().back().WithoutCrc(), Bytes("kept"));
        EXPECT_EQ(heard.frames.size(), 3u);
        wire.RemoveListener(WireSide::Partner, &heard);
        wire.Attach(WireSide::Partner, nullptr);
    }
}

TEST_F(WireTest, ASinkMaySendInReply)
{
    // The echo sends from inside FrameArrived, so the wire must accept a send while it is still
    // delivering one.
    struct Echo : device_model::FrameSink {
        Wire* wire;
        // Send, not SendWithCrc: the echoed bytes already end in the ping's sequence, so they
        // match the first frame byte for byte.
        void FrameArrived(const WireFrame& frame) override { wire->Send(WireSide::Partner, frame.bytes); }
    } echo;
    echo.wire = &m_wire;
    m_wire.Attach(WireSide::Partner, &echo);
    m_wire.SendWithCrc(WireSide::Device, Bytes("ping"));
    const std::vector<WireFrame> frames = m_wire.Frames();
    // The reply is recorded after the frame that caused it.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].from, WireSide::Partner);
    EXPECT_EQ(frames[1].bytes, frames[0].bytes);
}

TEST_F(WireTest, ListenersHearAfterTheSinkWhatTheOtherSideSendsUntilRemoved)
{
    RecordingSink sink;
    RecordingSink listener;
    RecordingSink partnerListener;
    m_wire.Attach(WireSide::Device, &sink);
    // A listener on a side hears the frames that arrive at that side, that is, what the other side
    // sends.
    m_wire.AddListener(WireSide::Device, &listener);
    m_wire.AddListener(WireSide::Partner, &partnerListener);
    m_wire.SendWithCrc(WireSide::Partner, Bytes("to the device"));
    m_wire.SendWithCrc(WireSide::Device, Bytes("to the partner"));
    ASSERT_EQ(1u, listener.frames.size());
    // The listener gets the same bytes as the sink attached to that side.
    EXPECT_EQ(sink.frames[0].bytes, listener.frames[0].bytes);
    ASSERT_EQ(1u, partnerListener.frames.size());
    EXPECT_EQ(WireSide::Device, partnerListener.frames[0].from);
    m_wire.RemoveListener(WireSide::Device, &listener);
    m_wire.SendWithCrc(WireSide::Partner, Bytes("again"));
    // After removal the listener hears nothing more, while the sink still does.
    EXPECT_EQ(1u, listener.frames.size());
    EXPECT_EQ(2u, sink.frames.size());
    // The sink is a local, so it is detached before it goes.
    m_wire.Attach(WireSide::Device, nullptr);
}

TEST_F(WireTest, ThePcapFileHoldsTheFramesWithoutCrcAndWithTheirTimes)
{
    // Ticks are 100 ns: 9 ticks are the 900 ns below the whole microsecond.
    platform::clock::Advance(2 * 10000000ull + 345678 * 10 + 9);  // 2.345678 s and 900 ns
    m_wire.SendWithCrc(WireSide::Device, std::vector<uint8_t>(60, 0x11));
    // One second and one microsecond later: 3 s and 345,679 µs, with the 900 ns still beneath.
    platform::clock::AdvanceMicroseconds(1000001);
    m_wire.SendWithCrc(WireSide::Partner, Bytes("short"));

    const std::vector<uint8_t> file = PcapWriter::Encode(m_wire.Frames());
    // A 24-byte file header, then per frame a 16-byte record header and the frame without its four
    // sequence bytes: 60 and 5.
    ASSERT_EQ(file.size(), 24u + 16 + 60 + 16 + 5);
    // File header: magic, version 2.4, zone 0, accuracy 0, snap length, Ethernet.
    EXPECT_EQ(Get32(file, 0), 0xA1B2C3D4u);
    EXPECT_EQ(Get32(file, 4), 0x00040002u);
    EXPECT_EQ(Get32(file, 8), 0u);
    EXPECT_EQ(Get32(file, 12), 0u);
    EXPECT_EQ(Get32(file, 16), 65535u);
    EXPECT_EQ(Get32(file, 20), 1u);
    // First record: seconds, microseconds, stored and original length, the data.
    EXPECT_EQ(Get32(file, 24), 2u);
    // The 900 ns below the microsecond are dropped, not rounded up.
    EXPECT_EQ(Get32(file, 28), 345678u);
    EXPECT_EQ(Get32(file, 32), 60u);
    EXPECT_EQ(Get32(file, 36), 60u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 40, file.begin() + 100), std::vector<uint8_t>(60, 0x11));
    // Second record: the microseconds carried into the seconds.
    EXPECT_EQ(Get32(file, 100), 3u);
    EXPECT_EQ(Get32(file, 104), 345679u);
    // The original length at 112 is not checked; the data follows at 116.
    EXPECT_EQ(Get32(file, 108), 5u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 116, file.end()), Bytes("short"));

    // With no frames the file is the header alone.
    EXPECT_EQ(PcapWriter::Encode({}).size(), 24u);
}

TEST_F(WireTest, TheControllerHasAWireAtItsPort)
{
    device_model::Controller controller;
    controller.NetworkWire().SendWithCrc(WireSide::Partner, Bytes("hello"));
    // The frame sent on the controller's wire is recorded there.
    EXPECT_EQ(controller.NetworkWire().FrameCount(), 1u);
}

}  // namespace
