#pragma once
// What a sleeping device answers for the host: a station on the wire asks
// once through the model's link partner, and every answer the partner gets
// back is checked to come from the device's station address, to the asker,
// for the address asked about. The count of answers is what a test expects
// (1 for an address the device answers for, 0 for any other).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "DeviceModel/LinkPartner.h"
#include "Support/NeighbourFrames.h"

namespace testing_support {

// The station the device answers as (receive address 0 from the NVM) and the station that asks.
inline constexpr MacBytes sc_proxyStation = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
inline constexpr MacBytes sc_proxyAsker = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
inline constexpr Ipv4Bytes sc_proxyAskerIpv4 = {192, 168, 1, 20};
inline constexpr Ipv6Bytes sc_proxyAskerIpv6 = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77};

// One of the host's IPv6 addresses: 2001:db8::n.
inline Ipv6Bytes HostIpv6(uint8_t n)
{
    return Ipv6Bytes{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, n};
}

inline size_t ArpAnswers(device_model::LinkPartner& partner, const Ipv4Bytes& target)
{
    partner.Send(ArpRequest(sc_proxyAsker, sc_proxyAskerIpv4, target));
    size_t answers = 0;
    for (const auto& frame : partner.TakeReceived()) {
        const ArpReply reply = ReadArpReply(frame.WithoutCrc());
        EXPECT_TRUE(reply.valid);
        EXPECT_EQ(reply.senderMac, sc_proxyStation);
        EXPECT_EQ(reply.senderIp, target);
        EXPECT_EQ(reply.destination, sc_proxyAsker);
        ++answers;
    }
    return answers;
}

inline size_t NsAnswers(device_model::LinkPartner& partner, const Ipv6Bytes& target)
{
    partner.Send(NeighbourSolicitation(sc_proxyAsker, sc_proxyAskerIpv6, target));
    size_t answers = 0;
    for (const auto& frame : partner.TakeReceived()) {
        const NeighbourAdvertisement advertisement = ReadNeighbourAdvertisement(frame.WithoutCrc());
        EXPECT_TRUE(advertisement.valid && advertisement.checksumGood);
        EXPECT_EQ(advertisement.target, target);
        EXPECT_EQ(advertisement.targetMac, sc_proxyStation);
        EXPECT_EQ(advertisement.destinationIp, sc_proxyAskerIpv6);
        ++answers;
    }
    return answers;
}

}  // namespace testing_support
