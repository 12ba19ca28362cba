/*
 * Turns one gathered packet into the frames the controller sends. Frames first checks that any
 * offload has a context. It then either copies the packet into one frame and inserts its
 * checksums, or passes it to Segment. Segment cuts the payload into MSS-sized pieces, copies the
 * headers into each piece and patches the lengths, IP identification, TCP sequence number and
 * flags before checksumming. Every frame then gets the optional 802.1Q tag and padding. Frame
 * buffers come from the caller's vector and are reused through NextFrame, so the returned count,
 * not the vector's size, tells how many are valid.
 */
#include "DeviceModel/TransmitOffload.h"

#include <algorithm>
#include <cstring>

#include "DeviceModel/FrameInspection.h"

namespace device_model {

namespace {

// Two 6-byte MAC addresses, so the tag goes in at byte 12.
constexpr size_t kMacAddressesLength = 12;
// What a frame may grow by once cut: an 802.1Q tag and the frame check sequence.
constexpr size_t kTagAndCrcLength = 8;

// The next frame's buffer, emptied, with room for `length` bytes and what the
// frame may grow by. The frames are filled by copies, not assigned from the
// packet's ranges: those are memmoves, which AddressSanitizer carries out a
// byte at a time.
std::vector<uint8_t>& NextFrame(std::vector<std::vector<uint8_t>>& frames, size_t& count, size_t length)
{
    // count indexes the next unused buffer; the vector grows only when a packet needs more frames
    // than any earlier packet.
    if (count == frames.size()) {
        frames.emplace_back();
    }
    std::vector<uint8_t>& frame = frames[count++];
    frame.clear();
    // For example, a 40-byte frame reserves 60 + 8 = 68 bytes, so padding, tag and CRC fit without
    // reallocating.
    frame.reserve(std::max(length, TransmitOffload::kMinimumFrameLength) + kTagAndCrcLength);
    return frame;
}

// The tag in the frame after its addresses, the bytes behind them moved back
// four at a time from the end, each copy clear of the bytes a later one reads:
// an insert is a memmove, which AddressSanitizer carries out a byte at a
// time, over every tagged frame's bytes.
void InsertAfterAddresses(std::vector<uint8_t>& frame, const uint8_t (&tag)[4])
{
    // Blocks move from the end backwards, each written 4 bytes past where it was read, so no copy
    // reads bytes already overwritten. With 10 bytes behind the addresses, bytes 6-9 move first,
    // then 2-5, then the remaining 0-1. The caller ensures at least 12 bytes.
    size_t left = frame.size() - kMacAddressesLength;
    frame.resize(frame.size() + sizeof(tag));
    uint8_t* const behind = frame.data() + kMacAddressesLength;
    while (left >= sizeof(tag)) {
        left -= sizeof(tag);
        std::memcpy(behind + sizeof(tag) + left, behind + left, sizeof(tag));
    }
    if (left != 0) {
        std::memcpy(behind + sizeof(tag), behind, left);
    }
    std::memcpy(behind, tag, sizeof(tag));
}

// Header fields are big-endian, in network byte order.
uint16_t Get16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] << 8 | bytes[at + 1]); }

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(Get16(bytes, at)) << 16 | Get16(bytes, at + 2);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, static_cast<uint16_t>(value >> 16));
    Put16(bytes, at + 2, static_cast<uint16_t>(value));
}

uint16_t Fold(uint32_t sum)
{
    // Carries are folded until none remain; for example, 0x2FFFE becomes 0x10000, then 0x0001.
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(sum);
}

// The end (exclusive) of a checksum range whose inclusive end field is `end`; 0 runs to the packet's end.
size_t RangeEnd(uint16_t end, size_t packetLength) { return end == 0 ? packetLength : size_t(end) + 1; }

bool InsertIpChecksum(std::vector<uint8_t>& frame, const TransmitContext& context, std::string& error)
{
    const size_t end = RangeEnd(context.ipcse, frame.size());
    // The 2-byte field must lie inside the range, which must lie inside the frame. For example,
    // ipcss 14, ipcso 24 and ipcse 33 sum bytes 14-33.
    if (context.ipcss >= end || end > frame.size() || size_t(context.ipcso) + 2 > end || context.ipcso < context.ipcss) {
        error = "IPv4 checksum fields outside the packet";
        return false;
    }
    // The field is zeroed first so that the sum covers the header with its checksum taken as 0.
    Put16(frame, context.ipcso, 0);
    Put16(frame, context.ipcso,
          static_cast<uint16_t>(~Fold(OnesComplementSum(&frame[context.ipcss], end - context.ipcss))));
    return true;
}

bool InsertL4Checksum(std::vector<uint8_t>& frame, const TransmitContext& context, uint32_t addedLength,
                      std::string& error)
{
    const size_t end = RangeEnd(context.tucse, frame.size());
    if (context.tucss >= end || end > frame.size() || size_t(context.tucso) + 2 > end || context.tucso < context.tucss) {
        error = "TCP or UDP checksum fields outside the packet";
        return false;
    }
    // The L4 field is not zeroed, so the sender's pseudo-header seed is part of the sum, together
    // with the segment length passed in.
    uint16_t checksum = static_cast<uint16_t>(
        ~Fold(OnesComplementSum(&frame[context.tucss], end - context.tucss, addedLength)));
    // A UDP checksum of 0 means "none": the same sum goes out as all ones.
    if (checksum == 0 && !context.tcp) {
        checksum = 0xFFFF;
    }
    Put16(frame, context.tucso, checksum);
    return true;
}

size_t Segment(const std::vector<uint8_t>& packet, const TransmitContext& context, const TransmitRequest& request,
               std::vector<std::vector<uint8_t>>& frames, std::string& error)
{
    const size_t headerLength = context.headerLength;
    if (context.mss == 0) {
        error = "segmentation with an MSS of 0";
        return 0;
    }
    // The headers must fit within the header length: 20 (IPv4) or 40 (IPv6) bytes from ipcss, and
    // 20 (TCP) or 8 (UDP) bytes from tucss.
    if (headerLength == 0 || headerLength > packet.size() || context.tucss >= headerLength ||
        size_t(context.ipcss) + (context.ipv4 ? 20 : 40) > headerLength ||
        size_t(context.tucss) + (context.tcp ? 20 : 8) > headerLength) {
        error = "segmentation headers do not fit the packet";
        return 0;
    }
    const size_t payload = packet.size() - headerLength;
    if (payload != context.payloadLength) {
        error = "segmentation payload length differs from the data";
        return 0;
    }
    // These come from the packet's own headers and are the base values for every segment.
    const uint16_t firstIdentification = context.ipv4 ? Get16(packet, context.ipcss + 4) : 0;
    const uint32_t firstSequence = context.tcp ? Get32(packet, context.tucss + 4) : 0;
    const uint8_t flags = context.tcp ? packet[context.tucss + 13] : 0;
    constexpr uint8_t kFin = 0x01;
    constexpr uint8_t kPsh = 0x08;

    size_t count = 0;
    size_t offset = 0;
    uint16_t segment = 0;
    do {
        // For example, a payload of 3000 with an MSS of 1448 gives chunks of 1448, 1448 and 104.
        // Because of the do-while loop, a payload of 0 still yields one header-only frame.
        const size_t chunk = std::min<size_t>(context.mss, payload - offset);
        const bool last = offset + chunk == payload;
        std::vector<uint8_t>& frame = NextFrame(frames, count, headerLength + chunk);
        frame.resize(headerLength + chunk);
        std::memcpy(frame.data(), packet.data(), headerLength);
        std::memcpy(frame.data() + headerLength, packet.data() + headerLength + offset, chunk);
        if (context.ipv4) {
            // IPv4 total length counts the IP header plus everything after it; the identification
            // rises by 1 per segment and wraps at 16 bits.
            Put16(frame, context.ipcss + 2, static_cast<uint16_t>(frame.size() - context.ipcss));
            Put16(frame, context.ipcss + 4, static_cast<uint16_t>(firstIdentification + segment));
        } else {
            // IPv6 payload length leaves out the 40-byte fixed header.
            Put16(frame, context.ipcss + 4, static_cast<uint16_t>(frame.size() - context.ipcss - 40));
        }
        const uint32_t l4Length = static_cast<uint32_t>(frame.size() - context.tucss);
        if (context.tcp) {
            Put32(frame, context.tucss + 4, firstSequence + static_cast<uint32_t>(offset));
            // FIN and PSH stay only on the last segment.
            frame[context.tucss + 13] = last ? flags : static_cast<uint8_t>(flags & ~(kFin | kPsh));
        } else {
            // The UDP length field is at tucss + 4.
            Put16(frame, context.tucss + 4, static_cast<uint16_t>(l4Length));
        }
        if (request.insertIpChecksum && !InsertIpChecksum(frame, context, error)) {
            return 0;
        }
        // The sender's seed leaves out the length: each segment's goes in here.
        if (request.insertL4Checksum && !InsertL4Checksum(frame, context, l4Length, error)) {
            return 0;
        }
        offset += chunk;
        ++segment;
    } while (offset < payload);
    return count;
}

}  // namespace

size_t TransmitOffload::Frames(const std::vector<uint8_t>& packet, const TransmitContext* context,
                              const TransmitRequest& request, std::vector<std::vector<uint8_t>>& frames,
                              std::string& error)
{
    size_t count = 0;
    const bool offloads = request.segmentation || request.insertIpChecksum || request.insertL4Checksum;
    if (offloads && context == nullptr) {
        error = "offloads asked for with no context loaded";
        return 0;
    }
    if (request.segmentation) {
        // context is non-null here, because segmentation counts as an offload in the check above.
        if (!context->segmentation) {
            error = "segmentation asked for by a context that does not set it up";
            return 0;
        }
        count = Segment(packet, *context, request, frames, error);
        if (count == 0) {
            return 0;
        }
    } else {
        std::vector<uint8_t>& frame = NextFrame(frames, count, packet.size());
        frame.resize(packet.size());
        // An empty packet yields one empty frame; the copy is skipped because its data pointer may
        // be null.
        if (!packet.empty()) {
            std::memcpy(frame.data(), packet.data(), packet.size());
        }
        if (request.insertIpChecksum && !InsertIpChecksum(frame, *context, error)) {
            return 0;
        }
        if (request.insertL4Checksum && !InsertL4Checksum(frame, *context, 0, error)) {
            return 0;
        }
    }
    // Tag and padding come after the checksums, so the checksums never cover them. For example, a
    // 50-byte frame is tagged to 54 bytes and then padded to 60.
    for (size_t k = 0; k < count; ++k) {
        std::vector<uint8_t>& frame = frames[k];
        if (request.insertVlan) {
            if (frame.size() < kMacAddressesLength) {
                error = "a frame too short for a VLAN tag";
                return 0;
            }
            // The tag is the 0x8100 type followed by the 16-bit tag, both big-endian.
            const uint8_t tag[4] = {kVlanEthertype >> 8, kVlanEthertype & 0xFF, static_cast<uint8_t>(request.vlanTag >> 8),
                                    static_cast<uint8_t>(request.vlanTag)};
            InsertAfterAddresses(frame, tag);
        }
        if (request.padShortFrames && frame.size() < kMinimumFrameLength) {
            frame.resize(kMinimumFrameLength, 0);
        }
    }
    return count;
}

}  // namespace device_model
