#include "DeviceModel/LinkPartner.h"

namespace device_model {

LinkPartner::LinkPartner(Wire& wire) : m_wire(wire) {}

LinkPartner::~LinkPartner() = default;

void LinkPartner::Send(std::vector<uint8_t> frame) { m_wire.SendWithCrc(WireSide::Partner, std::move(frame)); }

void LinkPartner::SendRaw(std::vector<uint8_t> bytesWithCrc) { m_wire.Send(WireSide::Partner, std::move(bytesWithCrc)); }

std::vector<WireFrame> LinkPartner::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

std::vector<WireFrame> LinkPartner::TakeReceived()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<WireFrame> taken;
    taken.swap(m_received);
    return taken;
}

void LinkPartner::FrameArrived(const WireFrame& frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.push_back(frame);
}

}  // namespace device_model
