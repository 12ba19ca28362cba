/*
 * Drives CheckTransmit first with what a sound controller would produce, expecting a pass, then
 * with one loss or corruption at a time, expecting each to fail. SoundRun builds the mix for one
 * station and marks each case as handed back. It also concatenates the frames SoundFrames makes
 * for every case into one wire sequence. FrameOf maps a case to its first wire frame, so each
 * spoil lambda can find and alter the frame it means. Every spoil works on a fresh SoundRun.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TransmitCheck.h"
#include "WireFrames.h"

namespace {

using simulator::Returned;
using simulator::TransmitCase;
using Frames = std::vector<device_model::WireFrame>;

const simulator::MacAddress sc_checkedStation = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};

struct SoundRun {
    std::vector<TransmitCase> mix = simulator::MakeTransmitMix(sc_checkedStation);
    std::vector<Returned> returned;
    Frames wire;

    SoundRun()
    {
        for (const TransmitCase& sent : mix) {
            // Refused cases come back as Scratch and put no frame on the wire; every other case
            // comes back as Sent.
            returned.push_back(sent.expect == TransmitCase::Expect::Refused ? Returned::Scratch : Returned::Sent);
            const Frames frames = simulator_testing::SoundFrames(sent);
            wire.insert(wire.end(), frames.begin(), frames.end());
        }
    }

    // Returns the first case with this expectation and tag request, or mix.size() when none
    // matches.
    size_t IndexOf(TransmitCase::Expect expect, bool tagged = false) const
    {
        for (size_t i = 0; i < mix.size(); ++i) {
            if (mix[i].expect == expect && mix[i].AsksForTag() == tagged) {
                return i;
            }
        }
        return mix.size();
    }
    // Matches the exact case name; an unknown name records a test failure and falls back to case 0
    // so the run goes on.
    size_t IndexNamed(const std::string& name) const
    {
        for (size_t i = 0; i < mix.size(); ++i) {
            if (mix[i].name == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no case " << name;
        return 0;
    }
    // The first wire frame of case `index`.
    size_t FrameOf(size_t index) const
    {
        // Sums the frames of every earlier case, relying on FramesExpected matching what
        // SoundFrames produced; e.g. if case 0 expects 1 frame and case 1 expects 3, case 2 starts
        // at frame 4.
        size_t frame = 0;
        for (size_t i = 0; i < index; ++i) {
            frame += mix[i].FramesExpected();
        }
        return frame;
    }
};

// Flips the low bit of one byte before the CRC, then appends a fresh CRC, so the frame still has a
// good CRC and only the content check can catch the change.
void Spoil(device_model::WireFrame& frame, size_t at)
{
    std::vector<uint8_t> bytes = frame.WithoutCrc();
    bytes[at] ^= 0x01;
    frame = simulator_testing::OnWire(bytes);
}

TEST(TransmitCheck, TheMixAsASoundControllerSendsItPasses)
{
    const SoundRun run;
    const simulator::TransmitReport report = simulator::CheckTransmit(run.mix, run.returned, run.wire);
    for (const simulator::TransmitOutcome& outcome : report.cases) {
        EXPECT_TRUE(outcome.ok) << outcome.name << ": " << outcome.detail;
    }
    EXPECT_TRUE(report.Passed());
    // Every wire frame was taken by some case, none left over.
    EXPECT_EQ(report.FramesSeen(), run.wire.size());
    // The mix holds exactly one case expected to be refused, since only those are marked Scratch.
    EXPECT_EQ(report.Count(Returned::Scratch), 1u);
}

TEST(TransmitCheck, EveryLossOrCorruptionFailsTheRun)
{
    struct Case {
        const char* name;
        std::function<void(SoundRun&)> spoil;
        const char* detail;  // of the case that fails; null when only the report fails
    } cases[] = {
        {"a payload byte changed", [](SoundRun& r) { Spoil(r.wire[r.FrameOf(0)], 40); }, "byte 40 differs"},
        {"a bad CRC",
         [](SoundRun& r) { r.wire[r.FrameOf(0)].bytes.back() ^= 0xFF; }, "bad CRC"},
        {"an IPv4 header checksum wrong",
         [](SoundRun& r) { Spoil(r.wire[r.FrameOf(r.IndexNamed("IPv4 TCP, checksums"))], 24); }, "IPv4 header checksum wrong"},
        {"a TCP checksum wrong",
         [](SoundRun& r) { Spoil(r.wire[r.FrameOf(r.IndexNamed("IPv4 TCP, checksums"))], 50); }, "TCP/UDP checksum wrong"},
        {"the VLAN tag left out",
         [](SoundRun& r) {
             const size_t index = r.IndexOf(TransmitCase::Expect::Frame, true);
             std::vector<uint8_t> bytes = r.wire[r.FrameOf(index)].WithoutCrc();
             // Bytes 12 to 15 are where SoundFrames puts the 802.1Q tag, right after the two
             // addresses; removing them and recomputing the CRC leaves a well-formed untagged
             // frame.
             bytes.erase(bytes.begin() + 12, bytes.begin() + 16);
             r.wire[r.FrameOf(index)] = simulator_testing::OnWire(bytes);
         },
         "no VLAN tag"},
        {"a segment's payload changed",
         [](SoundRun& r) { Spoil(r.wire[r.FrameOf(r.IndexOf(TransmitCase::Expect::Segments)) + 1], 100); },
         "segment 2: TCP checksum wrong"},
        {"two segments swapped",
         [](SoundRun& r) {
             const size_t first = r.FrameOf(r.IndexOf(TransmitCase::Expect::Segments));
             // Swapping the first two segments of the large send puts the second segment's
             // sequence number first.
             std::swap(r.wire[first], r.wire[first + 1]);
         },
         "segment 1: sequence number wrong"},
        {"a short frame sent as a runt",
         [](SoundRun& r) {
             const size_t index = r.IndexNamed("ARP request, 42 bytes");
             // Sends the mix's raw 42-byte packet with only a CRC, short of the 60 bytes the
             // padded sound frame has.
             r.wire[r.FrameOf(index)] = simulator_testing::OnWire(r.mix[index].Bytes());
         },
         "length 42 instead of 60"},
        {"a short frame padded with other than zeros",
         [](SoundRun& r) { Spoil(r.wire[r.FrameOf(r.IndexNamed("ARP request, 42 bytes"))], 50); }, "byte 50 differs"},
        {"a frame lost",
         [](SoundRun& r) { r.wire.pop_back(); }, nullptr},
        {"a packet never handed back", [](SoundRun& r) { r.returned[r.IndexNamed("IPv4 UDP, checksums")] = Returned::No; }, "never handed back"},
        {"a packet refused that should go", [](SoundRun& r) { r.returned[r.IndexNamed("IPv6 TCP, checksum")] = Returned::Scratch; }, "refused"},
        {"the too long packet sent",
         [](SoundRun& r) { r.returned.back() = Returned::Sent; }, "sent, though too long"},
        {"a frame nobody sent", [](SoundRun& r) { r.wire.push_back(r.wire.front()); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundRun run;
        c.spoil(run);
        const simulator::TransmitReport report = simulator::CheckTransmit(run.mix, run.returned, run.wire);
        EXPECT_FALSE(report.Passed());
        // A detail must match the text of some failing outcome exactly; loss or an extra frame is
        // only required to fail the report as a whole.
        if (c.detail != nullptr) {
            bool found = false;
            for (const simulator::TransmitOutcome& outcome : report.cases) {
                found = found || (!outcome.ok && outcome.detail == c.detail);
            }
            EXPECT_TRUE(found);
        }
    }
}

}  // namespace
