// The road into sleep with ARP and NS offload, from the MAC side's enables
// through the PHY's proxy programming to what a station on the wire gets back
// from the sleeping device.
#include "ProductVask/ProductVaskHardwareArpOffload.h"
#include "ProductVask/ProductVaskHardwareNsOffload.h"
#include "ReceiveControlTestSupport.h"
#include "Support/ProxyAnswers.h"

namespace {

using namespace productvask_testing;
using hardware_abstraction::HardwareArpOffloadParameters;
using hardware_abstraction::HardwareNsOffloadParameters;
using hardware_abstraction::Ipv4Address;
using hardware_abstraction::Ipv6Address;
using testing_support::HostIpv6;
using testing_support::Ipv4Bytes;
using testing_support::Ipv6Bytes;

class ProxyAnsweringTest : public PhyWithReceiveControlTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyWithReceiveControlTest::SetUp());
        controller->Registers().Poke(0x8, 0x80080783);
        arp = kstd::MakeShared<product_vask::ProductVaskHardwareArpOffload>(testing_support::sc_testTag, root.get());
        ns = kstd::MakeShared<product_vask::ProductVaskHardwareNsOffload>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(arp && ns);
        ASSERT_EQ(arp->Bind(kstd::SharedPointer<product_vask::Phy>(phy),
                            kstd::SharedPointer<HardwareReceiveControlRegister>(rctl)),
                  STATUS_SUCCESS);
        ASSERT_EQ(ns->Bind(kstd::SharedPointer<product_vask::Phy>(phy),
                           kstd::SharedPointer<HardwareReceiveControlRegister>(rctl)),
                  STATUS_SUCCESS);
    }
    void TearDown() override
    {
        ns.Reset();
        arp.Reset();
        PhyWithReceiveControlTest::TearDown();
    }

    NTSTATUS EnableArp(const Ipv4Bytes& address)
    {
        auto parameters = kstd::MakeShared<HardwareArpOffloadParameters>(testing_support::sc_testTag);
        EXPECT_TRUE(parameters);
        parameters->localIpv4Address = kstd::MakeShared<Ipv4Address>(testing_support::sc_testTag, address.data());
        return arp->EnableArpOffload(parameters);
    }
    NTSTATUS EnableNs(const std::vector<Ipv6Bytes>& targets)
    {
        kstd::Vector<kstd::SharedPointer<HardwareNsOffloadParameters>> list;
        EXPECT_EQ(kstd::ResizeVector(list, 1), STATUS_SUCCESS);
        list[0] = kstd::MakeShared<HardwareNsOffloadParameters>(testing_support::sc_testTag);
        EXPECT_EQ(kstd::ResizeVector(list[0]->targetIpv6Addresses, targets.size()), STATUS_SUCCESS);
        for (size_t i = 0; i < targets.size(); ++i) {
            list[0]->targetIpv6Addresses[i] = kstd::MakeShared<Ipv6Address>(testing_support::sc_testTag, targets[i].data());
        }
        return ns->EnableNsOffload(list);
    }
    // What the PHY is given on the way into the low-power state, then the sleep.
    void Sleep()
    {
        // The station's receive address in the wake-up page, as the wake-up
        // programming copies it there.
        const testing_support::MacBytes& station = testing_support::sc_proxyStation;
        Model().SetIndirect(800, 16, uint16_t(station[0] | station[1] << 8));
        Model().SetIndirect(800, 17, uint16_t(station[2] | station[3] << 8));
        Model().SetIndirect(800, 18, uint16_t(station[4] | station[5] << 8));
        Model().SetIndirect(800, 19, 0x8000);
        ASSERT_EQ(phy->ConfigureProxyOffload(), STATUS_SUCCESS);
        ASSERT_EQ(phy->EnableProxyMode(), STATUS_SUCCESS);
        Model().SetLowPower(true);
    }
    void Wake()
    {
        Model().SetLowPower(false);
        ASSERT_EQ(arp->DisableArpOffload(), STATUS_SUCCESS);
        ASSERT_EQ(ns->DisableNsOffload(), STATUS_SUCCESS);
    }
    // What a station on the wire gets back for one request.
    size_t ArpAnswers(const Ipv4Bytes& target) { return testing_support::ArpAnswers(controller->Partner(), target); }
    size_t NsAnswers(const Ipv6Bytes& target) { return testing_support::NsAnswers(controller->Partner(), target); }

    kstd::SharedPointer<product_vask::ProductVaskHardwareArpOffload> arp;
    kstd::SharedPointer<product_vask::ProductVaskHardwareNsOffload> ns;
};

TEST_F(ProxyAnsweringTest, ASleepingDeviceAnswersArpAndNeighbourSolicitationsForItsOwnAddressesOnly)
{
    ASSERT_EQ(EnableArp({192, 168, 1, 10}), STATUS_SUCCESS);
    ASSERT_EQ(EnableNs({HostIpv6(1), Ipv6Bytes{}, HostIpv6(2)}), STATUS_SUCCESS);
    EXPECT_NE(controller->Registers().Peek(0x100) & (1u << 15), 0u);  // broadcast accepted
    // Awake, the PHY leaves answering to the host.
    EXPECT_EQ(ArpAnswers({192, 168, 1, 10}), 0u);
    Sleep();
    EXPECT_EQ(ArpAnswers({192, 168, 1, 10}), 1u);
    EXPECT_EQ(ArpAnswers({192, 168, 1, 11}), 0u);
    EXPECT_EQ(NsAnswers(HostIpv6(1)), 1u);
    EXPECT_EQ(NsAnswers(HostIpv6(2)), 1u);
    EXPECT_EQ(NsAnswers(HostIpv6(3)), 0u);
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(ProxyAnsweringTest, ADeviceWithOnlyArpOffloadDoesNotAnswerNeighbourSolicitations)
{
    ASSERT_EQ(EnableNs({HostIpv6(1)}), STATUS_SUCCESS);
    Sleep();
    Wake();
    ASSERT_EQ(EnableArp({10, 0, 0, 5}), STATUS_SUCCESS);
    Sleep();
    EXPECT_EQ(ArpAnswers({10, 0, 0, 5}), 1u);
    EXPECT_EQ(NsAnswers(HostIpv6(1)), 0u);
}

// Each enable rewrites the slots from 0; without taking the others out of
// answering, a sleep with four addresses followed by one with one would leave
// the PHY answering for three addresses the host may no longer own.
TEST_F(ProxyAnsweringTest, ALaterEnableWithFewerAddressesTakesTheSlotsItDidNotWriteOutOfAnswering)
{
    ASSERT_EQ(EnableNs({HostIpv6(1), HostIpv6(2), HostIpv6(3), HostIpv6(4)}), STATUS_SUCCESS);
    EXPECT_EQ(Model().GetIndirect(800, 64) & 0xF0, 0xF0);
    Sleep();
    EXPECT_EQ(NsAnswers(HostIpv6(4)), 1u);
    Wake();
    ASSERT_EQ(EnableNs({HostIpv6(9)}), STATUS_SUCCESS);
    EXPECT_EQ(Model().GetIndirect(800, 64) & 0xF0, 0x80);
    Sleep();
    EXPECT_EQ(NsAnswers(HostIpv6(9)), 1u);
    for (uint8_t old : {2, 3, 4}) {
        EXPECT_EQ(NsAnswers(HostIpv6(old)), 0u) << int(old);
    }
}

TEST_F(ProxyAnsweringTest, MoreAddressesThanThePhyHoldsLeaveThePreviousSettingsInForce)
{
    ASSERT_EQ(EnableNs({HostIpv6(1), HostIpv6(2)}), STATUS_SUCCESS);
    EXPECT_EQ(EnableNs({HostIpv6(5), HostIpv6(6), HostIpv6(7), HostIpv6(8), HostIpv6(9)}), STATUS_INVALID_PARAMETER);
    Sleep();
    EXPECT_EQ(NsAnswers(HostIpv6(1)), 1u);
    EXPECT_EQ(NsAnswers(HostIpv6(2)), 1u);
    EXPECT_EQ(NsAnswers(HostIpv6(5)), 0u);
}

}  // namespace
