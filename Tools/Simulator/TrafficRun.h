#pragma once
// The class extension's side of the traffic: it posts the transmit mix and
// advances the transmit queue until every packet is back, and it keeps the
// receive queues supplied with buffers while the link partner sends,
// advancing them until every frame is indicated or nothing more comes.
// Everything runs on the virtual clock and the platform's executive.
#include <cstdint>
#include <vector>

#include "DeviceModel/LinkPartner.h"
#include "PartnerTraffic.h"
#include "Platform/NetHandles.h"
#include "ReceiveCheck.h"
#include "TransmitCheck.h"
#include "TrafficMix.h"

namespace simulator {

// What came back for each packet of `mix`, in its order.
std::vector<Returned> SendMix(NETADAPTER adapter, const std::vector<TransmitCase>& mix);

// Every packet the receive queues indicated while the partner sent `frames`.
std::vector<IndicatedPacket> ReceiveFromPartner(NETADAPTER adapter, device_model::LinkPartner& partner,
                                                const std::vector<PartnerFrame>& frames, uint32_t queueCount);

}  // namespace simulator
