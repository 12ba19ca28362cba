// The road into sleep with ARP and NS offload from end to end: the protocol
// offloads the system handed the adapter, armed by the adapter side inside a
// power transition callback, through the MAC side of the product's assembly
// into the PHY's wake-up page and, on the way out of D0, its proxy, to what a
// station on the wire gets back from the sleeping device.
#include <memory>

#include "DeviceModel/Controller.h"
#include "ModelledHardware.h"
#include "NetAdapter/NetAdapterArpOffload.h"
#include "NetAdapter/NetAdapterNsOffload.h"
#include "NetAdapterDeviceTest.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "Support/ProxyAnswers.h"

namespace {

using namespace netadapter_testing;
using platform::netadapter::AddArpOffload;
using platform::netadapter::AddNsOffload;
using platform::netadapter::ArpOffloadRequest;
using platform::netadapter::NsOffloadRequest;
using testing_support::HostIpv6;
using testing_support::Ipv4Bytes;
using testing_support::Ipv6Bytes;

class NetAdapterProxyAnsweringTest : public NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        controller = std::make_unique<device_model::Controller>();
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(modelled.Build(*controller, root, Services()));
        arp = kstd::MakeShared<net_adapter::NetAdapterArpOffload>(sc_testTag, root);
        ns = kstd::MakeShared<net_adapter::NetAdapterNsOffload>(sc_testTag, root);
        ASSERT_TRUE(arp && ns);
        ASSERT_EQ(arp->Bind(modelled.hardware->GetHardwareArpOffload()), STATUS_SUCCESS);
        ASSERT_EQ(ns->Bind(modelled.hardware->GetHardwareNsOffload()), STATUS_SUCCESS);
        arp->SetCapabilities(adapter, true);
        ns->SetCapabilities(adapter, true);
    }
    void TearDown() override
    {
        ns.Reset();
        arp.Reset();
        modelled.Release();
        controller.reset();
        NetAdapterDeviceTest::TearDown();
    }

    // What the device does on its way into a sleep with wake armed: the
    // adapter side arms inside the arming callback, then the hardware leaves
    // D0, which gives the PHY the station's address and its proxy.
    void Sleep()
    {
        NTSTATUS arpStatus = STATUS_UNSUCCESSFUL;
        NTSTATUS nsStatus = STATUS_UNSUCCESSFUL;
        platform::netadapter::RunAsPowerTransitionCallback(device, [&] {
            arpStatus = arp->Arm(device, adapter);
            nsStatus = ns->Arm(device, adapter);
        });
        EXPECT_EQ(arpStatus, STATUS_SUCCESS);
        EXPECT_EQ(nsStatus, STATUS_SUCCESS);
        modelled.ExitD0();
        controller->Phy().SetLowPower(true);
    }
    void Wake()
    {
        controller->Phy().SetLowPower(false);
        ASSERT_NO_FATAL_FAILURE(modelled.EnterD0());
        EXPECT_EQ(arp->Disarm(), STATUS_SUCCESS);
        EXPECT_EQ(ns->Disarm(), STATUS_SUCCESS);
    }
    // What a station on the wire gets back for one request.
    size_t ArpAnswers(const Ipv4Bytes& target) { return testing_support::ArpAnswers(controller->Partner(), target); }
    size_t NsAnswers(const Ipv6Bytes& target) { return testing_support::NsAnswers(controller->Partner(), target); }
    static NsOffloadRequest Ns(ULONG id, const Ipv6Bytes& first, const Ipv6Bytes& second = Ipv6Bytes{})
    {
        NsOffloadRequest request{id};
        std::copy(first.begin(), first.end(), request.targetIpv6[0].begin());
        std::copy(second.begin(), second.end(), request.targetIpv6[1].begin());
        return request;
    }

    std::unique_ptr<device_model::Controller> controller;
    ModelledHardware modelled;
    kstd::SharedPointer<net_adapter::NetAdapterArpOffload> arp;
    kstd::SharedPointer<net_adapter::NetAdapterNsOffload> ns;
};

TEST_F(NetAdapterProxyAnsweringTest, ASleepingDeviceAnswersArpAndNeighbourSolicitationsForItsOwnAddressesOnly)
{
    ASSERT_EQ(AddArpOffload(adapter, ArpOffloadRequest{1, {192, 168, 1, 10}, {}}), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(2, HostIpv6(1), HostIpv6(2))), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(3, HostIpv6(3))), STATUS_SUCCESS);
    EXPECT_EQ(ArpAnswers({192, 168, 1, 10}), 0u);  // awake: the host answers for itself
    Sleep();
    EXPECT_EQ(ArpAnswers({192, 168, 1, 10}), 1u);
    EXPECT_EQ(ArpAnswers({192, 168, 1, 11}), 0u);
    for (uint8_t own : {1, 2, 3}) {
        EXPECT_EQ(NsAnswers(HostIpv6(own)), 1u) << int(own);
    }
    EXPECT_EQ(NsAnswers(HostIpv6(4)), 0u);
    Wake();
    EXPECT_EQ(ArpAnswers({192, 168, 1, 10}), 0u);
    EXPECT_TRUE(controller->Phy().Faults().empty());
}

// The host gave up two of its IPv6 addresses between two sleeps: the second
// sleep answers only for the one it still has.
TEST_F(NetAdapterProxyAnsweringTest, AddressesTheHostGaveUpAreNotAnsweredForAtTheNextSleep)
{
    ASSERT_EQ(AddNsOffload(adapter, Ns(2, HostIpv6(1), HostIpv6(2))), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(3, HostIpv6(3))), STATUS_SUCCESS);
    Sleep();
    EXPECT_EQ(NsAnswers(HostIpv6(3)), 1u);
    Wake();
    ASSERT_TRUE(platform::netadapter::RemovePowerOffload(adapter, 2));
    Sleep();
    EXPECT_EQ(NsAnswers(HostIpv6(3)), 1u);
    EXPECT_EQ(NsAnswers(HostIpv6(1)), 0u);
    EXPECT_EQ(NsAnswers(HostIpv6(2)), 0u);
}

}  // namespace
