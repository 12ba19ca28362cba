/*
 * Grades what the driver indicated against the partner's frames. CheckReceive first marks every
 * sent frame "never indicated". Each indicated packet not marked ignore is then counted on its
 * queue and given to the first sent frame that is still unclaimed and that Matches it. That
 * frame's outcome records the queue, and CheckDescription judges it by its layer-3 type and
 * checksum results. A packet that claims no frame is counted stray, so a second indication of the
 * same frame counts as stray. Passed needs no stray packet and every outcome ok.
 */
#include "ReceiveCheck.h"

#include <algorithm>

namespace simulator {
namespace {

// The 802.1Q tag follows the two 6-byte addresses, so the EtherType is at byte 12 untagged and at
// byte 16 tagged.
constexpr size_t sc_tagOffset = 12;
constexpr size_t sc_tagLength = 4;

// Big-endian 16-bit read; `at + 1` must be inside `bytes`.
uint32_t Big16(const std::vector<uint8_t>& bytes, size_t at) { return uint32_t(bytes[at]) << 8 | bytes[at + 1]; }

// The frame as the partner sent it, or with its tag taken out and handed over
// in the packet's tag.
bool Matches(const PartnerFrame& sent, const platform::netadapter::ReceivedPacket& packet, bool& tagTakenOut)
{
    tagTakenOut = false;
    if (packet.data == sent.bytes) {
        return true;
    }
    // Only a tagged frame can match with exactly four bytes fewer; an untagged frame must have
    // matched byte for byte above.
    if (sent.vlanTag == 0 || packet.data.size() + sc_tagLength != sent.bytes.size()) {
        return false;
    }
    const auto tagEnd = sent.bytes.begin() + sc_tagOffset + sc_tagLength;
    // The 12 address bytes must agree, and everything after the sent tag must equal the packet
    // from byte 12 on.
    if (!std::equal(sent.bytes.begin(), sent.bytes.begin() + sc_tagOffset, packet.data.begin()) ||
        !std::equal(tagEnd, sent.bytes.end(), packet.data.begin() + sc_tagOffset)) {
        return false;
    }
    tagTakenOut = true;
    // The tag word is rebuilt from the packet's fields; for example, priority 3 and VLAN 200 give
    // 0x60C8, the word MakePartnerTraffic puts in its tagged frame.
    return (uint32_t(packet.tag.PriorityCodePoint) << 13 | packet.tag.VlanIdentifier) == sent.vlanTag;
}

// Empty when the packet's layout and checksum results fit the frame.
std::string CheckDescription(const PartnerFrame& sent, const platform::netadapter::ReceivedPacket& packet)
{
    // Read from the sent frame, past the tag when there is one, so the expected type does not
    // depend on what the driver did with the tag.
    const uint32_t etherType = Big16(sent.bytes, sent.vlanTag != 0 ? sc_tagOffset + sc_tagLength : sc_tagOffset);
    const uint32_t l3 = packet.layout.Layer3Type;
    const bool ipv4 = l3 >= NetPacketLayer3TypeIPv4UnspecifiedOptions && l3 <= NetPacketLayer3TypeIPv4NoOptions;
    const bool ipv6 =
        l3 >= NetPacketLayer3TypeIPv6UnspecifiedExtensions && l3 <= NetPacketLayer3TypeIPv6NoExtensions;
    // Each flag must agree with the EtherType both ways, so a plain frame passes only when the
    // packet claims neither IPv4 nor IPv6.
    if (ipv4 != (etherType == 0x0800) || ipv6 != (etherType == 0x86DD)) {
        return "wrong layer-3 type";
    }
    // Only "invalid" fails; a checksum reported valid or not checked passes.
    if (packet.checksum.Layer3 == NetPacketRxChecksumEvaluationInvalid ||
        packet.checksum.Layer4 == NetPacketRxChecksumEvaluationInvalid) {
        return "a good checksum called invalid";
    }
    return {};
}

}  // namespace

bool ReceiveReport::Passed() const
{
    if (strayPackets != 0) {
        return false;
    }
    for (const ReceiveOutcome& outcome : frames) {
        if (!outcome.ok) {
            return false;
        }
    }
    return true;
}

size_t ReceiveReport::Delivered() const
{
    size_t count = 0;
    for (size_t perQueueCount : perQueue) {
        count += perQueueCount;
    }
    return count;
}

ReceiveReport CheckReceive(const std::vector<PartnerFrame>& sent, const std::vector<IndicatedPacket>& indicated,
                           uint32_t queueCount)
{
    ReceiveReport report;
    // A packet on a queue at or above queueCount still claims a frame but is counted on no queue.
    report.perQueue.assign(queueCount, 0);
    for (const PartnerFrame& frame : sent) {
        // `frames` is kept index for index with `sent`, which the matching loop below relies on.
        report.frames.push_back({frame.name, -1, false, "never indicated"});
    }
    for (const IndicatedPacket& entry : indicated) {
        if (entry.packet.ignore) {
            continue;
        }
        if (entry.queue < queueCount) {
            ++report.perQueue[entry.queue];
        }
        bool matched = false;
        for (size_t i = 0; i < sent.size() && !matched; ++i) {
            bool tagTakenOut = false;
            ReceiveOutcome& outcome = report.frames[i];
            // A queue of 0 or more means the frame is already claimed, so identical frames are
            // matched in the order they were sent.
            if (outcome.queue >= 0 || !Matches(sent[i], entry.packet, tagTakenOut)) {
                continue;
            }
            matched = true;
            outcome.queue = static_cast<int>(entry.queue);
            outcome.detail = CheckDescription(sent[i], entry.packet);
            outcome.ok = outcome.detail.empty();
            if (outcome.ok) {
                outcome.detail = "intact";
                if (entry.packet.checksum.Layer4 == NetPacketRxChecksumEvaluationValid) {
                    outcome.detail += ", checksums valid";
                }
                // Where the tag went: the controller strips it only when the
                // driver turns stripping on, which it does not.
                if (tagTakenOut) {
                    outcome.detail += ", tag handed over in the packet's 802.1Q extension";
                } else if (sent[i].vlanTag != 0) {
                    outcome.detail += ", tag left in the frame";
                }
            }
        }
        // Counted after the search, for packets that matched no unclaimed frame.
        report.strayPackets += matched ? 0 : 1;
    }
    return report;
}

}  // namespace simulator
