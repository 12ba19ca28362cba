/*
 * Attaches itself as the wire's partner-side sink for its lifetime. Each frame the device sends is
 * routed to the link partner, or to the device's receiver while loopback is set.
 */
#include "DeviceModel/PartnerPort.h"

namespace device_model {

PartnerPort::PartnerPort(Wire& wire, FrameSink& partner, FrameSink& receiver)
    : m_wire(wire), m_partner(partner), m_receiver(receiver)
{
    m_wire.Attach(WireSide::Partner, this);
}

PartnerPort::~PartnerPort() { m_wire.Attach(WireSide::Partner, nullptr); }

void PartnerPort::FrameArrived(const WireFrame& frame)
{
    if (m_loopback) {
        m_receiver.FrameArrived(frame);
    } else {
        m_partner.FrameArrived(frame);
    }
}

}  // namespace device_model
