#pragma once
// The controller's end of what it sends: every frame the device puts on the
// wire goes to the link partner, or, in loopback, back into the device's own
// receive engine instead (the partner then hears nothing of it). Loopback is
// a test control: no register of the driver's turns it on.
#include <atomic>

#include "DeviceModel/Wire.h"

namespace device_model {

class PartnerPort final : public FrameSink {
public:
    // Listens at the partner's end of the wire for its lifetime.
    PartnerPort(Wire& wire, FrameSink& partner, FrameSink& receiver);
    ~PartnerPort() override;
    PartnerPort(const PartnerPort&) = delete;
    PartnerPort& operator=(const PartnerPort&) = delete;

    void SetLoopback(bool loopback) { m_loopback = loopback; }
    bool IsLoopback() const { return m_loopback; }

    void FrameArrived(const WireFrame& frame) override;

private:
    Wire& m_wire;
    FrameSink& m_partner;
    FrameSink& m_receiver;
    std::atomic<bool> m_loopback{false};
};

}  // namespace device_model
