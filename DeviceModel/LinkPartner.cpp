/*
 * Frames go out through the wire's partner side, either with a check sequence appended or as raw
 * bytes. Frames the device sent come in through FrameArrived and are kept in a KeptFrames guarded
 * by m_lock. Tests can read or take that list while frames are still arriving.
 */
#include "DeviceModel/LinkPartner.h"

namespace device_model {

LinkPartner::LinkPartner(Wire& wire) : m_wire(wire) {}

LinkPartner::~LinkPartner() = default;

void LinkPartner::Send(std::vector<uint8_t> frame) { m_wire.SendWithCrc(WireSide::Partner, std::move(frame)); }

void LinkPartner::SendRaw(std::vector<uint8_t> bytesWithCrc) { m_wire.Send(WireSide::Partner, std::move(bytesWithCrc)); }

std::vector<WireFrame> LinkPartner::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received.Copy();
}

std::vector<WireFrame> LinkPartner::TakeReceived()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Copy and Forget run under one hold of the lock, so a frame arriving in between is neither
    // lost nor returned twice.
    std::vector<WireFrame> taken = m_received.Copy();
    m_received.Forget();
    return taken;
}

void LinkPartner::ForgetReceived()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.Forget();
}

void LinkPartner::KeepReceived(bool keep)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_keepReceived = keep;
}

void LinkPartner::FrameArrived(const WireFrame& frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_keepReceived) {
        m_received.Keep(frame);
    }
}

}  // namespace device_model
