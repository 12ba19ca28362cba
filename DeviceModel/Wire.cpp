#include "DeviceModel/Wire.h"

#include <algorithm>
#include <cstring>

#include "Platform/Testing/Clock.h"
#include "Platform/Testing/WholeRangeChecks.h"

namespace device_model {

namespace {

// The CRC's eight steps over each byte value worked out once, and from
// those the step over a byte followed by one to seven zero bytes: every frame
// on the wire is summed, and a large send's frames bit by bit cost more than
// the rest of its way from the class extension to the partner; a byte at a
// time, a chain of table reads each waiting for the one before, still cost a
// twentieth of a transmit fuzz target's time. Eight bytes at a time are
// eight reads that do not wait on each other.
struct CrcTable {
    uint32_t ofByte[8][256];

    constexpr CrcTable() : ofByte{}
    {
        for (uint32_t value = 0; value < 256; ++value) {
            uint32_t crc = value;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            }
            ofByte[0][value] = crc;
        }
        for (int zeros = 1; zeros < 8; ++zeros) {
            for (uint32_t value = 0; value < 256; ++value) {
                const uint32_t before = ofByte[zeros - 1][value];
                ofByte[zeros][value] = (before >> 8) ^ ofByte[0][before & 0xFF];
            }
        }
    }
};

constexpr CrcTable kCrcTable;

// The step over eight bytes, the first four (the CRC folded in) in `low`.
// Each index is a byte, within its table by construction, so the sanitizers'
// check of each of the eight reads (which took three quarters of the time)
// is left out here; the caller checks the frame's bytes, whole.
PLATFORM_WHOLE_RANGE_CHECKED uint32_t StepOverEight(uint32_t low, uint32_t high)
{
    const auto& table = kCrcTable.ofByte;
    return table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^ table[4][low >> 24] ^
           table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^ table[1][(high >> 16) & 0xFF] ^
           table[0][high >> 24];
}

}  // namespace

// The eight bytes read as one word, in the order the CRC takes them.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the CRC reads eight bytes as a little-endian word");

PLATFORM_WHOLE_RANGE_CHECKED uint32_t EthernetCrc(const uint8_t* data, size_t length)
{
    platform::sanitizer::CheckReadable(data, length);
    uint32_t crc = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof(word));
        crc = StepOverEight(crc ^ static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32));
    }
    for (; i < length; ++i) {
        crc = (crc >> 8) ^ kCrcTable.ofByte[0][(crc ^ data[i]) & 0xFF];
    }
    return ~crc;
}

void AppendEthernetCrc(std::vector<uint8_t>& frame)
{
    const uint32_t crc = EthernetCrc(frame.data(), frame.size());
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
}

std::vector<uint8_t> WireFrame::WithoutCrc() const
{
    if (bytes.size() < Wire::kCrcLength) {
        return {};
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end() - Wire::kCrcLength);
}

bool WireFrame::HasValidCrc() const
{
    if (bytes.size() < Wire::kCrcLength) {
        return false;
    }
    const size_t length = bytes.size() - Wire::kCrcLength;
    const uint32_t crc = EthernetCrc(bytes.data(), length);
    for (size_t i = 0; i < Wire::kCrcLength; ++i) {
        if (bytes[length + i] != static_cast<uint8_t>(crc >> (8 * i))) {
            return false;
        }
    }
    return true;
}

void Wire::Send(WireSide from, std::vector<uint8_t> bytesWithCrc)
{
    WireFrame frame{from, 0, std::move(bytesWithCrc)};
    Send(frame);
}

void Wire::Send(WireFrame& frame)
{
    frame.time = platform::clock::Now();
    FrameSink* receiver = nullptr;
    Listeners listeners;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_keepFrames) {
            m_frames.Keep(frame);
        }
        receiver = frame.from == WireSide::Device ? m_partnerSink : m_deviceSink;
        listeners = ListenersAt(frame.from == WireSide::Device ? WireSide::Partner : WireSide::Device);
    }
    if (receiver != nullptr) {
        receiver->FrameArrived(frame);
    }
    if (listeners) {
        for (FrameSink* listener : *listeners) {
            listener->FrameArrived(frame);
        }
    }
}

void Wire::SendWithCrc(WireSide from, std::vector<uint8_t> frame)
{
    AppendEthernetCrc(frame);
    Send(from, std::move(frame));
}

void Wire::Attach(WireSide side, FrameSink* sink)
{
    std::lock_guard<std::mutex> guard(m_lock);
    (side == WireSide::Device ? m_deviceSink : m_partnerSink) = sink;
}

void Wire::AddListener(WireSide side, FrameSink* listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Listeners& listeners = ListenersAt(side);
    auto changed = listeners ? std::make_shared<std::vector<FrameSink*>>(*listeners)
                             : std::make_shared<std::vector<FrameSink*>>();
    changed->push_back(listener);
    listeners = std::move(changed);
}

void Wire::RemoveListener(WireSide side, FrameSink* listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Listeners& listeners = ListenersAt(side);
    if (!listeners) {
        return;
    }
    auto changed = std::make_shared<std::vector<FrameSink*>>(*listeners);
    changed->erase(std::remove(changed->begin(), changed->end(), listener), changed->end());
    if (changed->empty()) {
        listeners.reset();
    } else {
        listeners = std::move(changed);
    }
}

std::vector<WireFrame> Wire::Frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames.Copy();
}

std::vector<WireFrame> Wire::FramesFrom(WireSide side) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames.CopyFrom(side);
}

size_t Wire::FrameCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames.Count();
}

void Wire::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.Forget();
}

void Wire::KeepFrames(bool keep)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_keepFrames = keep;
}

}  // namespace device_model
