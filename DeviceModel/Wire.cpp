#include "DeviceModel/Wire.h"

#include <algorithm>

#include "Platform/Testing/Clock.h"

namespace device_model {

namespace {

// The CRC's eight steps over each byte value worked out once: every frame on
// the wire is summed, and a large send's frames bit by bit cost more than
// the rest of its way from the class extension to the partner.
struct CrcTable {
    uint32_t ofByte[256];

    constexpr CrcTable() : ofByte{}
    {
        for (uint32_t value = 0; value < 256; ++value) {
            uint32_t crc = value;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            }
            ofByte[value] = crc;
        }
    }
};

constexpr CrcTable kCrcTable;

}  // namespace

uint32_t EthernetCrc(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc = (crc >> 8) ^ kCrcTable.ofByte[(crc ^ data[i]) & 0xFF];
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
    std::vector<uint8_t> again = WithoutCrc();
    AppendEthernetCrc(again);
    return again == bytes;
}

void Wire::Send(WireSide from, std::vector<uint8_t> bytesWithCrc)
{
    WireFrame frame{from, platform::clock::Now(), std::move(bytesWithCrc)};
    FrameSink* receiver = nullptr;
    std::vector<FrameSink*> listeners;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(frame);
        receiver = from == WireSide::Device ? m_partnerSink : m_deviceSink;
        listeners = from == WireSide::Device ? m_partnerListeners : m_deviceListeners;
    }
    if (receiver != nullptr) {
        receiver->FrameArrived(frame);
    }
    for (FrameSink* listener : listeners) {
        listener->FrameArrived(frame);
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
    (side == WireSide::Device ? m_deviceListeners : m_partnerListeners).push_back(listener);
}

void Wire::RemoveListener(WireSide side, FrameSink* listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto& listeners = side == WireSide::Device ? m_deviceListeners : m_partnerListeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

std::vector<WireFrame> Wire::Frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::vector<WireFrame> Wire::FramesFrom(WireSide side) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<WireFrame> frames;
    for (const WireFrame& frame : m_frames) {
        if (frame.from == side) {
            frames.push_back(frame);
        }
    }
    return frames;
}

size_t Wire::FrameCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames.size();
}

void Wire::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.clear();
}

}  // namespace device_model
