#pragma once
// The station at the far end of the wire: tests and the simulator make it
// send frames to the device, and it keeps, in order, every frame the device
// sent it (the controller's partner port hands them over).
#include <cstdint>
#include <mutex>
#include <vector>

#include "DeviceModel/KeptFrames.h"
#include "DeviceModel/Wire.h"

namespace device_model {

class LinkPartner final : public FrameSink {
public:
    // Sends on `wire`.
    explicit LinkPartner(Wire& wire);
    ~LinkPartner() override;
    LinkPartner(const LinkPartner&) = delete;
    LinkPartner& operator=(const LinkPartner&) = delete;

    // Sends the frame with its frame check sequence appended, as a MAC does.
    void Send(std::vector<uint8_t> frame);
    // Sends the bytes as they are: the last four stand for the frame check sequence.
    void SendRaw(std::vector<uint8_t> bytesWithCrc);

    // What the device sent, in order, each as it crossed the wire.
    std::vector<WireFrame> Received() const;
    // The same, taken: the partner forgets them.
    std::vector<WireFrame> TakeReceived();
    // Forgets them, keeping their storage for the frames to come.
    void ForgetReceived();
    // Whether the partner keeps what the device sent (it does until told
    // not to): a test that reads none of it back spares the copy of every frame.
    void KeepReceived(bool keep);

    void FrameArrived(const WireFrame& frame) override;

private:
    Wire& m_wire;
    mutable std::mutex m_lock;
    KeptFrames m_received;
    bool m_keepReceived = true;
};

}  // namespace device_model
