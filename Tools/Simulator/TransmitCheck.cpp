/*
 * Matches the frames the link partner saw against the posted mix and grades each packet.
 * CheckTransmit walks the mix in order and hands each sent packet the next frames off the wire, as
 * many as it expects, so the wire must keep the posting order. CheckFrame and CheckSegments then
 * judge those frames byte by byte against the packet as the stack wrote it. The report's methods
 * only add up or scan the outcomes afterwards.
 */
#include "TransmitCheck.h"

#include <algorithm>

#include "Support/EthernetPackets.h"

namespace simulator {
namespace {

using testing_support::GetBig16;
using testing_support::ParseFrame;
using testing_support::ParsedFrame;

constexpr size_t sc_ethernetHeader = 14;
constexpr size_t sc_tagLength = TransmitCase::sc_vlanTagLength;

// Empty when the frame is the packet as sent with what it asked for done;
// otherwise what is wrong.
std::string CheckFrame(const TransmitCase& sent, const device_model::WireFrame& frame)
{
    // A frame with a bad CRC is judged on that alone; its bytes are not compared.
    if (!frame.HasValidCrc()) {
        return "bad CRC";
    }
    std::vector<uint8_t> bytes = frame.WithoutCrc();
    if (sent.AsksForTag()) {
        // The tag control field as it should appear: priority in the top three bits, the
        // drop-eligible bit zero, the VLAN identifier in the low twelve; priority 5 and VLAN 100
        // give 0xA064.
        const uint32_t tag = uint32_t(sent.packet.tag.PriorityCodePoint) << 13 | sent.packet.tag.VlanIdentifier;
        // The tag must sit right after the two addresses, at offset 12, with the type 0x8100 in
        // front of the control field at offset 14.
        if (bytes.size() < sc_ethernetHeader + sc_tagLength || GetBig16(bytes, 12) != 0x8100) {
            return "no VLAN tag";
        }
        if (GetBig16(bytes, 14) != tag) {
            return "wrong VLAN tag";
        }
        // Removing the tag leaves the frame as the stack wrote it, so the layout's header offsets
        // used below point at the right bytes.
        bytes.erase(bytes.begin() + 12, bytes.begin() + 12 + sc_tagLength);
    }
    const std::vector<uint8_t> expected = sent.FrameBytes();
    if (bytes.size() != expected.size()) {
        return "length " + std::to_string(bytes.size()) + " instead of " + std::to_string(expected.size());
    }
    // The checksum fields are the controller's to fill; every other byte is the stack's.
    std::vector<bool> filled(bytes.size(), false);
    const NET_PACKET_LAYOUT& layout = sent.packet.layout;
    // With a 14-byte Ethernet header and a 20-byte IPv4 header, the IPv4 checksum is bytes 24 and
    // 25 and a TCP checksum bytes 50 and 51.
    const size_t l3 = layout.Layer2HeaderLength;
    const size_t l4 = l3 + layout.Layer3HeaderLength;
    if (sent.packet.checksum.Layer3 != 0) {
        filled[l3 + 10] = filled[l3 + 11] = true;
    }
    if (sent.packet.checksum.Layer4 != 0) {
        // The checksum sits 16 bytes into a TCP header and 6 into a UDP header; any layer-4 type
        // other than TCP is taken as UDP here.
        const size_t field = l4 + (layout.Layer4Type == NetPacketLayer4TypeTcp ? 16 : 6);
        filled[field] = filled[field + 1] = true;
    }
    // Every byte outside the masked fields must match, padding included, since the expected bytes
    // are FrameBytes.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!filled[i] && bytes[i] != expected[i]) {
            return "byte " + std::to_string(i) + " differs";
        }
    }
    // The masked fields were skipped above, so their values are judged only by recomputing the
    // checksums.
    if (sent.AsksForChecksums()) {
        const ParsedFrame parsed = ParseFrame(bytes);
        if (sent.packet.checksum.Layer3 != 0 && !parsed.ipv4ChecksumValid) {
            return "IPv4 header checksum wrong";
        }
        if (sent.packet.checksum.Layer4 != 0 && !parsed.l4ChecksumValid) {
            return "TCP/UDP checksum wrong";
        }
    }
    return {};
}

// Empty when the segments are the large send cut at its MSS, each with its
// headers and checksums right, and their payloads are the packet's.
std::string CheckSegments(const TransmitCase& sent, const std::vector<device_model::WireFrame>& frames)
{
    const std::vector<uint8_t> bytes = sent.Bytes();
    // The original packet's parse gives the first sequence number; each later segment's must
    // advance from it by whole MSS amounts.
    const size_t headers = sent.HeaderLength();
    const bool ipv6 = sent.packet.layout.Layer3Type == NetPacketLayer3TypeIPv6NoExtensions;
    const ParsedFrame original = ParseFrame(bytes);
    std::vector<uint8_t> payload;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string segment = "segment " + std::to_string(i + 1) + ": ";
        if (!frames[i].HasValidCrc()) {
            return segment + "bad CRC";
        }
        const std::vector<uint8_t> frame = frames[i].WithoutCrc();
        const bool last = i + 1 == frames.size();
        // Every segment but the last carries exactly mss bytes and the last the rest: 3000 payload
        // bytes at an mss of 1448 come as 1448, 1448 and 104.
        const size_t length = last ? bytes.size() - headers - i * sent.packet.mss : sent.packet.mss;
        // Each segment repeats the packet's headers before its own slice of the payload, and no
        // padding is allowed for.
        if (frame.size() != headers + length) {
            return segment + "length " + std::to_string(frame.size());
        }
        // Only the Ethernet header must be copied unchanged; the IP and TCP headers differ per
        // segment and are checked through the parse.
        if (!std::equal(frame.begin(), frame.begin() + sc_ethernetHeader, bytes.begin())) {
            return segment + "Ethernet header differs";
        }
        const ParsedFrame parsed = ParseFrame(frame);
        // IPv6 has no header checksum, so only IPv4 segments are checked for one.
        if (!ipv6 && !parsed.ipv4ChecksumValid) {
            return segment + "IPv4 header checksum wrong";
        }
        if (!parsed.l4ChecksumValid) {
            return segment + "TCP checksum wrong";
        }
        // IPv4's length field covers its whole header and payload, IPv6's only what follows the
        // 40-byte fixed header, hence the extra subtraction for IPv6.
        if (parsed.ipLengthField != frame.size() - sc_ethernetHeader - (ipv6 ? 40 : 0)) {
            return segment + "IP length wrong";
        }
        // With an mss of 1448, the third segment (i = 2) must start 2896 past the original
        // sequence number.
        if (parsed.sequence != original.sequence + i * sent.packet.mss) {
            return segment + "sequence number wrong";
        }
        payload.insert(payload.end(), parsed.payload.begin(), parsed.payload.end());
    }
    // Put together in order, the payloads must be byte for byte the packet's bytes after its
    // headers.
    if (!std::equal(payload.begin(), payload.end(), bytes.begin() + static_cast<long>(headers), bytes.end()) ||
        payload.size() != bytes.size() - headers) {
        return "segments do not put the payload together again";
    }
    return {};
}

}  // namespace

bool TransmitReport::Passed() const
{
    // A frame that no case claims fails the whole report even when every case passed.
    if (extraFrames != 0) {
        return false;
    }
    for (const TransmitOutcome& outcome : cases) {
        if (!outcome.ok) {
            return false;
        }
    }
    return true;
}

size_t TransmitReport::Count(Returned returned) const
{
    size_t count = 0;
    for (const TransmitOutcome& outcome : cases) {
        count += outcome.returned == returned ? 1 : 0;
    }
    return count;
}

size_t TransmitReport::FramesExpected() const
{
    size_t count = 0;
    for (const TransmitOutcome& outcome : cases) {
        count += outcome.framesExpected;
    }
    return count;
}

size_t TransmitReport::FramesSeen() const
{
    // Starts from the unclaimed frames, so this totals everything the partner saw.
    size_t count = extraFrames;
    for (const TransmitOutcome& outcome : cases) {
        count += outcome.framesSeen;
    }
    return count;
}

TransmitReport CheckTransmit(const std::vector<TransmitCase>& mix, const std::vector<Returned>& returned,
                             const std::vector<device_model::WireFrame>& partnerSaw)
{
    TransmitReport report;
    // Cursor into partnerSaw: frames go to the cases in mix order, so a packet with missing or
    // surplus frames shifts the frames every later case is judged on.
    size_t next = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
        const TransmitCase& sent = mix[i];
        TransmitOutcome outcome;
        outcome.name = sent.name;
        // A returned list shorter than the mix leaves the rest counted as never handed back.
        outcome.returned = i < returned.size() ? returned[i] : Returned::No;
        outcome.framesExpected = sent.FramesExpected();
        if (outcome.returned == Returned::No) {
            outcome.detail = "never handed back";
        } else if (sent.expect == TransmitCase::Expect::Refused) {
            outcome.ok = outcome.returned == Returned::Scratch;
            outcome.detail = outcome.ok ? "refused, not sent" : "sent, though too long";
        } else if (outcome.returned == Returned::Scratch) {
            outcome.detail = "refused";
        } else {
            const size_t available = partnerSaw.size() - next;
            // Takes no more frames than remain, so next never passes the end; a shortfall is
            // reported as lost.
            outcome.framesSeen = std::min(outcome.framesExpected, available);
            const std::vector<device_model::WireFrame> frames(
                partnerSaw.begin() + static_cast<long>(next),
                partnerSaw.begin() + static_cast<long>(next + outcome.framesSeen));
            next += outcome.framesSeen;
            if (outcome.framesSeen < outcome.framesExpected) {
                outcome.detail = "lost on the way";
            } else if (sent.expect == TransmitCase::Expect::Frame) {
                outcome.detail = CheckFrame(sent, frames[0]);
            } else {
                outcome.detail = CheckSegments(sent, frames);
            }
            outcome.ok = outcome.detail.empty();
            if (outcome.ok) {
                // A passing case's empty detail is replaced with what it showed, such as "intact,
                // tag inserted, padded to 60 bytes + CRC".
                outcome.detail = sent.expect == TransmitCase::Expect::Segments ? "segments reassemble" : "intact";
                if (sent.expect == TransmitCase::Expect::Frame && sent.AsksForChecksums()) {
                    outcome.detail += ", checksums right";
                }
                if (sent.AsksForTag()) {
                    outcome.detail += ", tag inserted";
                }
                if (sent.IsShort()) {
                    outcome.detail += ", padded to " + std::to_string(TransmitCase::sc_minimumFrame) + " bytes + CRC";
                }
            }
        }
        report.cases.push_back(outcome);
    }
    // Whatever the cases did not take, including frames of refused or unreturned packets that
    // still reached the wire.
    report.extraFrames = partnerSaw.size() - next;
    return report;
}

}  // namespace simulator
