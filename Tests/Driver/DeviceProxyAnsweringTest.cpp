// The whole driver into a sleep with ARP and NS offload: the class
// extension's protocol offloads armed through the device assembly, D0 exit to
// D3, and what a station on the wire gets back from the sleeping device.
#include "DriverTest.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "Support/NeighbourFrames.h"
#include "Support/ProxyAnswers.h"

namespace {

using driver_testing::DriverTest;
using platform::netadapter::ArpOffloadRequest;
using platform::netadapter::NsOffloadRequest;
using testing_support::ArpRequest;
using testing_support::Ipv6Bytes;
using testing_support::MacBytes;
using testing_support::NeighbourSolicitation;
using testing_support::ReadArpReply;
using testing_support::ReadNeighbourAdvertisement;

// Arms ARP and neighbour-solicitation offloads on a brought-up adapter, takes the device to D3
// with its PHY in low power, and checks which of four queries from the link partner get answered.
// The arming goes straight through the adapter object rather than through a framework low-power
// request. So the test switches the PHY's low-power mode itself, and at the end undoes it,
// re-enters D0 and disarms.
const MacBytes& kStation = testing_support::sc_proxyStation;
const MacBytes& kAsker = testing_support::sc_proxyAsker;
const Ipv6Bytes& kAskerIpv6 = testing_support::sc_proxyAskerIpv6;
const Ipv6Bytes kHostIpv6 = testing_support::HostIpv6(1);

TEST_F(DriverTest, ASleepingDeviceAnswersArpAndNeighbourSolicitationsForItsOwnAddressesOnly)
{
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    const auto capabilities = platform::netadapter::GetPowerOffloadCapabilities(harness->Adapter());
    EXPECT_EQ(capabilities.maximumArp, 1u);
    EXPECT_EQ(capabilities.maximumNs, 2u);
    ASSERT_EQ(platform::netadapter::AddArpOffload(harness->Adapter(), ArpOffloadRequest{1, {192, 168, 1, 10}, {}}),
              STATUS_SUCCESS);
    // Offload 2 holds a single target, the host's address, copied into slot 0 only.
    NsOffloadRequest ns{2};
    std::copy(kHostIpv6.begin(), kHostIpv6.end(), ns.targetIpv6[0].begin());
    ASSERT_EQ(platform::netadapter::AddNsOffload(harness->Adapter(), ns), STATUS_SUCCESS);
    NTSTATUS armed = STATUS_UNSUCCESSFUL;
    // ArmProtocolOffloads is called from inside what the platform presents as a power-transition
    // callback. Its status lands in `armed`, which starts as a failure, so a callback that never
    // ran fails the assertion.
    platform::netadapter::RunAsPowerTransitionCallback(
        harness->Device(), [&] { armed = harness->AdapterObject()->ArmProtocolOffloads(harness->Device()); });
    ASSERT_EQ(armed, STATUS_SUCCESS);
    ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    auto& device = harness->Controller();
    device.Phy().SetLowPower(true);

    auto& partner = device.Partner();
    (void)partner.TakeReceived();
    partner.Send(ArpRequest(kAsker, {192, 168, 1, 20}, {192, 168, 1, 10}));
    partner.Send(ArpRequest(kAsker, {192, 168, 1, 20}, {192, 168, 1, 11}));
    partner.Send(NeighbourSolicitation(kAsker, kAskerIpv6, kHostIpv6));
    Ipv6Bytes other = kHostIpv6;
    // Differs from the host address only in byte 15, so this solicitation must go unanswered too.
    other[15] = 0x02;
    partner.Send(NeighbourSolicitation(kAsker, kAskerIpv6, other));
    const auto answers = partner.TakeReceived();
    // Two answers, in the order sent: the ARP reply first, then the neighbour advertisement.
    ASSERT_EQ(answers.size(), 2u);
    const auto reply = ReadArpReply(answers[0].WithoutCrc());
    ASSERT_TRUE(reply.valid);
    EXPECT_EQ(reply.senderMac, kStation);
    EXPECT_EQ(reply.senderIp, (testing_support::Ipv4Bytes{192, 168, 1, 10}));
    const auto advertisement = ReadNeighbourAdvertisement(answers[1].WithoutCrc());
    ASSERT_TRUE(advertisement.valid && advertisement.checksumGood);
    EXPECT_EQ(advertisement.target, kHostIpv6);
    EXPECT_EQ(advertisement.targetMac, kStation);

    device.Phy().SetLowPower(false);
    ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    harness->AdapterObject()->DisarmProtocolOffloads();
}

}  // namespace
