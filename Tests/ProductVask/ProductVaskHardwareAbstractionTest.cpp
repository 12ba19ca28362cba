/*
 * Checks the product hardware abstraction that its factory builds over the mapped device model:
 * the name and capabilities of a new object, the absence of every optional component before
 * assembly, and the MAC-address component before, after and on a failed assembly. SetUp maps the
 * registers, makes a TestPhy and lets the factory fill `hardware`, and the tests reach the
 * product-specific calls through Product(). TearDown drops the abstraction before the PHY and only
 * then the base fixture, so nothing outlives the mapped device it was built over.
 */
#include "ProductVask/ProductVaskHardwareAbstraction.h"

#include <gtest/gtest.h>

#include "DeviceModel/Controller.h"
#include "ProductVask/ProductVaskHardwareAbstractionFactory.h"
#include "Support/MappedDeviceTest.h"
#include "TestPhy.h"

namespace {

using hardware_abstraction::HardwareAbstraction;
using hardware_abstraction::MacAddress;
using os_resources::MappedRegisterWindow;
using product_vask::Phy;
using product_vask::ProductVaskHardwareAbstraction;

class ProductVaskHardwareAbstractionTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        // Each base step runs under ASSERT_NO_FATAL_FAILURE, so a failure in the base fixture ends
        // SetUp instead of building on it.
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        phy = kstd::MakeShared<productvask_testing::TestPhy>(testing_support::sc_testTag);
        ASSERT_TRUE(phy);
        product_vask::ProductVaskHardwareAbstractionFactory factory;
        // Create reports through the `hardware` reference; the next assertion is the only check
        // that it produced an object.
        factory.Create(hardware, root.get());
        ASSERT_TRUE(hardware);
    }
    void TearDown() override
    {
        hardware.Reset();
        phy.Reset();
        MappedDeviceTest::TearDown();
    }
    // The static cast relies on the factory having created a ProductVaskHardwareAbstraction behind
    // `hardware`.
    ProductVaskHardwareAbstraction& Product() { return *static_cast<ProductVaskHardwareAbstraction*>(hardware.Get()); }

    kstd::SharedPointer<productvask_testing::TestPhy> phy;
    kstd::SharedPointer<HardwareAbstraction> hardware;
};

TEST_F(ProductVaskHardwareAbstractionTest, NewObjectHasTheControllersCapabilitiesAndNoComponents)
{
    EXPECT_EQ(testing_support::Text(hardware->GetName()), u"Vas Hardware Abstraction");
    const hardware_abstraction::HardwareCapabilities* capabilities = hardware->GetCapabilities();
    ASSERT_NE(capabilities, nullptr);
    EXPECT_EQ(capabilities->numRxQueues, 2u);
    EXPECT_EQ(capabilities->numTxQueues, 1u);
    EXPECT_EQ(capabilities->maxTxFragments, 1u);
    EXPECT_EQ(capabilities->maxLinkSpeed, 1000000000u);
    EXPECT_EQ(capabilities->maxOffloadSize, 64240u);
    EXPECT_EQ(capabilities->minSegmentCount, 2u);
    EXPECT_EQ(capabilities->segmentation.udp, 0u);
    EXPECT_EQ(capabilities->segmentation.tcpNoOptions, 1u);
    // Every optional component getter answers empty on a new object, the interrupts factory
    // included.
    EXPECT_FALSE(hardware->GetHardwareLink());
    EXPECT_FALSE(hardware->GetHardwareRxFilter());
    EXPECT_FALSE(hardware->GetHardwareReceiveScaling());
    EXPECT_FALSE(hardware->GetHardwareMtu());
    EXPECT_FALSE(hardware->GetHardwareLowPowerIdle());
    EXPECT_FALSE(hardware->GetInterruptsFactory());
}

// Before assembly there is no MAC-address component: the adapter's question
// must fail instead of reaching through an empty reference.
TEST_F(ProductVaskHardwareAbstractionTest, EmptyMacAddressComponentGivesDeviceNotReadyInsteadOfBeingUsed)
{
    // The marker fills the address so that the later Equals check proves neither refused call
    // wrote into it.
    const UINT8 marker[6] = {1, 2, 3, 4, 5, 6};
    MacAddress address(marker);
    sink->calls.clear();
    EXPECT_EQ(hardware->GetCurrentMacAddress(address), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(hardware->GetPermanentMacAddress(address), STATUS_DEVICE_NOT_READY);
    EXPECT_TRUE(address.Equals(marker));
    // One log entry per refused call; the first names the missing member and carries source file
    // number 17.
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message, u"m_macAddress is null");
    EXPECT_EQ(sink->calls[0].fileNumber, 17u);
}

TEST_F(ProductVaskHardwareAbstractionTest, AssembledMacAddressAnswersWithTheControllersAddress)
{
    ASSERT_EQ(Product().CreateMacAddress(kstd::SharedPointer<MappedRegisterWindow>(accessor),
                                         kstd::SharedPointer<Phy>(phy)),
              STATUS_SUCCESS);
    MacAddress current;
    MacAddress permanent;
    ASSERT_EQ(hardware->GetCurrentMacAddress(current), STATUS_SUCCESS);
    ASSERT_EQ(hardware->GetPermanentMacAddress(permanent), STATUS_SUCCESS);
    EXPECT_EQ(testing_support::Text(current.FormatAddress()), u"02:56:41:53:4B:01");
    EXPECT_EQ(testing_support::Text(permanent.FormatAddress()), u"02:56:41:53:4B:01");
}

TEST_F(ProductVaskHardwareAbstractionTest, FailedMacAddressAssemblyKeepsNothing)
{
    controller->Registers().Poke(0x5404, 0x0000014B);  // address not marked valid
    // The accessor's use count is taken before the call so the check afterwards proves the failed
    // assembly released every reference it took to the window.
    const auto accessorUses = accessor.GetControlBlock()->GetUseCount();
    sink->calls.clear();
    EXPECT_EQ(Product().CreateMacAddress(kstd::SharedPointer<MappedRegisterWindow>(accessor),
                                         kstd::SharedPointer<Phy>(phy)),
              STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_EQ(accessor.GetControlBlock()->GetUseCount(), accessorUses);
    ASSERT_FALSE(sink->calls.empty());
    // The logged status 0xC0000182 is the STATUS_DEVICE_CONFIGURATION_ERROR value the call
    // returns, reported for the address load.
    EXPECT_EQ(sink->calls.back().message, u"macAddress->LoadAddresses() Failed with status 0xC0000182");
    MacAddress address;
    EXPECT_EQ(hardware->GetPermanentMacAddress(address), STATUS_DEVICE_NOT_READY);

    // An empty register window is refused with STATUS_INVALID_PARAMETER, also after a failed
    // attempt.
    EXPECT_EQ(Product().CreateMacAddress(kstd::SharedPointer<MappedRegisterWindow>(), kstd::SharedPointer<Phy>(phy)),
              STATUS_INVALID_PARAMETER);
}

}  // namespace
