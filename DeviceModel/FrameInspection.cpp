#include "DeviceModel/FrameInspection.h"

#include <cstring>

#include "Platform/Testing/WholeRangeChecks.h"

namespace device_model {

namespace {

constexpr uint16_t kEtherTypeVlan = 0x8100;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kProtocolIpv6 = 41;

uint16_t Get16(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

// The sum of the bytes as big-endian 16-bit words, added to `sum`, not
// folded. Eight bytes a step, as the host's words: the sum of the words with
// their bytes swapped is the sum swapped (modulo 0xFFFF, which is all a
// folded sum keeps, and 0 only when every byte is), and a word at a time
// was most of a large send's segmentation in the model. The bytes are
// checked once, whole, not each word as the sum goes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the sum swaps the bytes of little-endian words");

PLATFORM_WHOLE_RANGE_CHECKED uint32_t SumBytes(const uint8_t* bytes, size_t length, uint32_t sum)
{
    platform::sanitizer::CheckReadable(bytes, length);
    uint64_t wide = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof(word));
        wide += (word & 0xFFFFFFFFu) + (word >> 32);
    }
    while ((wide >> 16) != 0) {
        wide = (wide & 0xFFFF) + (wide >> 16);
    }
    sum += static_cast<uint32_t>((wide & 0xFF) << 8 | wide >> 8);
    for (; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>((bytes[i] << 8) | bytes[i + 1]);
    }
    if ((length & 1) != 0) {
        sum += static_cast<uint32_t>(bytes[length - 1] << 8);
    }
    return sum;
}

uint16_t Fold(uint32_t sum)
{
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(sum);
}

// The segment's checksum is good when the sum over pseudo-header and segment
// (its checksum field included) is all ones.
void EvaluateLayer4(FrameInspection& result, const std::vector<uint8_t>& frame, size_t offset, size_t length,
                    uint8_t protocol, uint32_t pseudoHeaderSum, bool udpZeroMeansNone)
{
    if (protocol != kProtocolTcp && protocol != kProtocolUdp) {
        return;
    }
    const size_t minimum = protocol == kProtocolTcp ? 20 : 8;
    if (length < minimum || offset + length > frame.size()) {
        return;
    }
    result.tcp = protocol == kProtocolTcp;
    result.udp = protocol == kProtocolUdp;
    if (result.udp && udpZeroMeansNone && Get16(frame, offset + 6) == 0) {
        return;
    }
    result.layer4Evaluated = true;
    const uint32_t sum = pseudoHeaderSum + static_cast<uint32_t>(length) + protocol;
    result.layer4ChecksumGood = Fold(SumBytes(frame.data() + offset, length, sum)) == 0xFFFF;
}

}  // namespace

uint16_t OnesComplementSum(const uint8_t* bytes, size_t length, uint32_t initial)
{
    return Fold(SumBytes(bytes, length, initial));
}

FrameInspection InspectFrame(const std::vector<uint8_t>& frame)
{
    FrameInspection result;
    if (frame.size() < 14) {
        return result;
    }
    size_t offset = 12;
    uint16_t etherType = Get16(frame, offset);
    if (etherType == kEtherTypeVlan && frame.size() >= 18) {
        result.vlanTagged = true;
        result.vlanTag = Get16(frame, 14);
        offset = 16;
        etherType = Get16(frame, offset);
    }
    offset += 2;

    if (etherType == kEtherTypeIpv4 && frame.size() >= offset + 20 && (frame[offset] >> 4) == 4) {
        const size_t headerLength = static_cast<size_t>(frame[offset] & 0xF) * 4;
        if (headerLength < 20 || frame.size() < offset + headerLength) {
            return result;
        }
        result.ipv4 = true;
        result.ipv4ChecksumGood = OnesComplementSum(frame.data() + offset, headerLength) == 0xFFFF;
        const uint8_t protocol = frame[offset + 9];
        if (protocol == kProtocolIpv6) {
            result.ipv6InIpv4 = true;
            return result;
        }
        const uint16_t fragment = Get16(frame, offset + 6);
        const bool whole = (fragment & 0x3FFF) == 0;  // neither more fragments nor an offset
        const size_t totalLength = Get16(frame, offset + 2);
        if (!whole || totalLength < headerLength) {
            return result;
        }
        const uint32_t pseudo = SumBytes(frame.data() + offset + 12, 8, 0);
        EvaluateLayer4(result, frame, offset + headerLength, totalLength - headerLength, protocol, pseudo, true);
        return result;
    }

    if (etherType == kEtherTypeIpv6 && frame.size() >= offset + 40 && (frame[offset] >> 4) == 6) {
        result.ipv6 = true;
        const size_t payloadLength = Get16(frame, offset + 4);
        const uint8_t nextHeader = frame[offset + 6];
        const uint32_t pseudo = SumBytes(frame.data() + offset + 8, 32, 0);
        EvaluateLayer4(result, frame, offset + 40, payloadLength, nextHeader, pseudo, false);
    }
    return result;
}

}  // namespace device_model
