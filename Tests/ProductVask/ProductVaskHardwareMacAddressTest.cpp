/*
 * Checks the component that loads the station address from the controller's receive-address
 * registers and then reports it as current and permanent MAC address, in its dump and as exported
 * attributes. The fixture maps the model controller's registers, builds a PHY test double and the
 * component, and BindBoth hands both references over; LoadAddresses works only after that. The
 * tests cover the address from the default and from another NVM image, addresses that are refused
 * while the previous one stays in force, loading before binding or after removal, and binding with
 * a missing reference, which is also checked against the counters component.
 */
#include "ProductVask/ProductVaskHardwareMacAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "DeviceModel/Registers.h"
#include "ProductVask/ProductVaskHardwareCounters.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "TestPhy.h"

namespace {

namespace reg = device_model::registers;

using hardware_abstraction::MacAddress;
using os_resources::MappedRegisterWindow;
using product_vask::Phy;
using product_vask::ProductVaskHardwareCounters;
using product_vask::ProductVaskHardwareMacAddress;

// Low word of the receive address; the refusal cases poke it together with
// reg::kReceiveAddressHigh to put a chosen address in front of LoadAddresses.
constexpr uint32_t kRal0 = 0x5400;

std::u16string AddressText(const MacAddress& address) { return testing_support::Text(address.FormatAddress()); }

class ProductVaskHardwareMacAddressTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        // MapRegisters needs the base fixture's controller and accessor, so it runs only after the
        // base SetUp succeeded.
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        phy = kstd::MakeShared<productvask_testing::TestPhy>(testing_support::sc_testTag);
        // The component starts unbound; each test decides when and with what it is bound.
        macAddress = kstd::MakeShared<ProductVaskHardwareMacAddress>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(phy && macAddress);
    }
    void TearDown() override
    {
        // The component goes first, because it may still hold references to the accessor and the
        // PHY that the base TearDown releases.
        macAddress.Reset();
        phy.Reset();
        MappedDeviceTest::TearDown();
    }

    NTSTATUS BindBoth()
    {
        // Bind takes the interface pointer types, so the fixture's accessor and PHY double are
        // handed over as a MappedRegisterWindow and a Phy.
        return macAddress->Bind(kstd::SharedPointer<MappedRegisterWindow>(accessor), kstd::SharedPointer<Phy>(phy));
    }
    std::u16string Current()
    {
        MacAddress address;
        // EXPECT rather than ASSERT lets the helper still return the text, so a failing getter and
        // a wrong address are both reported.
        EXPECT_EQ(macAddress->GetCurrentMacAddress(address), STATUS_SUCCESS);
        return AddressText(address);
    }
    std::u16string Permanent()
    {
        MacAddress address;
        EXPECT_EQ(macAddress->GetPermanentMacAddress(address), STATUS_SUCCESS);
        return AddressText(address);
    }
    std::u16string DumpText()
    {
        testing_support::DumpRecorder dump;
        macAddress->Dump(dump);
        return dump.text;
    }

    kstd::SharedPointer<productvask_testing::TestPhy> phy;
    kstd::SharedPointer<ProductVaskHardwareMacAddress> macAddress;
};

TEST_F(ProductVaskHardwareMacAddressTest, LoadsTheAddressTheControllerTookFromItsNvm)
{
    // Before Bind and LoadAddresses the component reports all-zero addresses, and the dump still
    // prints both lines.
    EXPECT_EQ(Current(), u"00:00:00:00:00:00");
    EXPECT_EQ(Permanent(), u"00:00:00:00:00:00");
    EXPECT_EQ(DumpText(), u"ProductVaskHardwareMacAddress\nCurrent MAC address: 00:00:00:00:00:00\n"
                          u"Permanent MAC address: 00:00:00:00:00:00\n");

    ASSERT_EQ(BindBoth(), STATUS_SUCCESS);
    ASSERT_EQ(macAddress->LoadAddresses(), STATUS_SUCCESS);
    EXPECT_EQ(Current(), u"02:56:41:53:4B:01");
    EXPECT_EQ(Permanent(), u"02:56:41:53:4B:01");
    EXPECT_EQ(DumpText(), u"ProductVaskHardwareMacAddress\nCurrent MAC address: 02:56:41:53:4B:01\n"
                          u"Permanent MAC address: 02:56:41:53:4B:01\n");

    // Both addresses are exported under the same group, current first and then permanent.
    testing_support::AttributeRecorder attributes;
    macAddress->ExportAttributes(attributes);
    using Entry = testing_support::AttributeRecorder::Entry;
    EXPECT_EQ(attributes.attributes,
              (std::vector<Entry>{Entry{u"Hardware operations", u"CurrentMacAddress", u"02:56:41:53:4B:01"},
                                  Entry{u"Hardware operations", u"PermanentMacAddress", u"02:56:41:53:4B:01"}}));
}

TEST_F(ProductVaskHardwareMacAddressTest, AnotherNvmImageGivesAnotherAddress)
{
    // The component, accessor and controller are dropped in this order so nothing is left pointing
    // at the old model before it is replaced.
    macAddress.Reset();
    accessor.Reset();
    controller.reset();
    device_model::ControllerOptions options;
    const uint8_t other[6] = {0x0A, 0x00, 0x27, 0xFE, 0x10, 0x9C};
    // Only the NVM address bytes differ from the default options, so the new permanent address can
    // come only from them.
    std::copy(std::begin(other), std::end(other), options.nvm.macAddress);
    controller = std::make_unique<device_model::Controller>(options);
    // A new accessor is needed because the old one was bound to the controller just destroyed.
    accessor = kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(testing_support::sc_testTag,
                                                                      kstd::WString(u"BAR 0"), root.get());
    ASSERT_TRUE(accessor);
    ASSERT_NO_FATAL_FAILURE(MapRegisters());
    // A fresh component, since the one created in SetUp was released above.
    macAddress = kstd::MakeShared<ProductVaskHardwareMacAddress>(testing_support::sc_testTag, root.get());
    ASSERT_EQ(BindBoth(), STATUS_SUCCESS);
    ASSERT_EQ(macAddress->LoadAddresses(), STATUS_SUCCESS);
    EXPECT_EQ(Permanent(), u"0A:00:27:FE:10:9C");
}

// An address no station may carry must not reach the class extension as the
// device's identity: the load fails and leaves what was there.
TEST_F(ProductVaskHardwareMacAddressTest, UnusableReceiveAddressIsRefusedAndKeepsTheLastAddress)
{
    ASSERT_EQ(BindBoth(), STATUS_SUCCESS);
    ASSERT_EQ(macAddress->LoadAddresses(), STATUS_SUCCESS);
    // The first two cases differ from a valid address only in bit 31 of the high word or by being
    // all zero; the third sets the lowest bit of the first byte, the group bit of an Ethernet
    // address.
    const struct {
        const char* what;
        uint32_t low;
        uint32_t high;
    } cases[] = {
        {"not marked valid", 0x53415602, 0x00000014B},
        {"all zero", 0, 0x80000000},
        {"group address", 0x53415603, 0x8000014B},
    };
    for (const auto& c : cases) {
        controller->Registers().Poke(kRal0, c.low);
        controller->Registers().Poke(reg::kReceiveAddressHigh, c.high);
        // Cleared on every round so the size check below counts only the report of this one load.
        sink->calls.clear();
        EXPECT_EQ(macAddress->LoadAddresses(), STATUS_DEVICE_CONFIGURATION_ERROR) << c.what;
        EXPECT_EQ(Permanent(), u"02:56:41:53:4B:01") << c.what;
        EXPECT_EQ(Current(), u"02:56:41:53:4B:01") << c.what;
        ASSERT_EQ(sink->calls.size(), 1u) << c.what;
        // 0xC0000182 is STATUS_DEVICE_CONFIGURATION_ERROR, the status the load returned.
        EXPECT_EQ(sink->calls[0].message, u"IsUsableStationAddress(high, loaded) Failed with status 0xC0000182") << c.what;
        EXPECT_EQ(sink->calls[0].fileNumber, 161u);
    }
}

TEST_F(ProductVaskHardwareMacAddressTest, LoadBeforeBindOrFromAGoneDeviceFails)
{
    // Without a bound register window the load reports STATUS_DEVICE_NOT_READY instead of reading
    // anything.
    EXPECT_EQ(macAddress->LoadAddresses(), STATUS_DEVICE_NOT_READY);
    ASSERT_EQ(BindBoth(), STATUS_SUCCESS);
    controller->SurpriseRemove();
    // After surprise removal any non-success status is accepted; what matters is that no address
    // is taken, so the permanent address stays all zero.
    EXPECT_NE(macAddress->LoadAddresses(), STATUS_SUCCESS);
    EXPECT_EQ(Permanent(), u"00:00:00:00:00:00");
}

// The MAC-address and counters components bind the same way.
TEST_F(ProductVaskHardwareMacAddressTest, BindRefusesAMissingReferenceAndKeepsTheOnesBefore)
{
    auto counters = kstd::MakeShared<ProductVaskHardwareCounters>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(counters);
    const struct {
        bool withAccessor;
        bool withPhy;
        NTSTATUS status;
        const char16_t* report;
    } cases[] = {
        {false, true, STATUS_INVALID_PARAMETER, u"mmioAccessor is null"},
        {true, false, STATUS_INVALID_PARAMETER, u"phy is null"},
        {true, true, STATUS_SUCCESS, nullptr},
    };
    for (const auto& c : cases) {
        auto window = [&] {
            return c.withAccessor ? kstd::SharedPointer<MappedRegisterWindow>(accessor)
                                  : kstd::SharedPointer<MappedRegisterWindow>();
        };
        auto thePhy = [&] { return c.withPhy ? kstd::SharedPointer<Phy>(phy) : kstd::SharedPointer<Phy>(); };
        // New components each round, so a reference accepted in an earlier round cannot hide a
        // refusal.
        auto address = kstd::MakeShared<ProductVaskHardwareMacAddress>(testing_support::sc_testTag, root.get());
        auto count = kstd::MakeShared<ProductVaskHardwareCounters>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(address && count);
        // The accessor's use count before the binds, so the check below sees only what these two
        // calls kept.
        const auto accessorUses = accessor.GetControlBlock()->GetUseCount();
        sink->calls.clear();
        EXPECT_EQ(address->Bind(window(), thePhy()), c.status);
        EXPECT_EQ(count->Bind(window(), thePhy()), c.status);
        // The accessor is kept by both whenever it was given.
        EXPECT_EQ(accessor.GetControlBlock()->GetUseCount(), accessorUses + (c.withAccessor ? 2 : 0));
        EXPECT_EQ(count->IsBound(), c.status == STATUS_SUCCESS);
        if (c.report == nullptr) {
            EXPECT_TRUE(sink->calls.empty());
            continue;
        }
        // One report from each component: first the MAC-address component's, then the counters
        // component's, each with its own file number.
        ASSERT_EQ(sink->calls.size(), 2u);
        EXPECT_EQ(sink->calls[0].message, c.report);
        EXPECT_EQ(sink->calls[0].fileNumber, 161u);
        EXPECT_EQ(sink->calls[1].message, c.report);
        EXPECT_EQ(sink->calls[1].fileNumber, 160u);
    }
    // The counters component made at the start is used only for its name.
    EXPECT_EQ(testing_support::Text(counters->GetName()), u"Hardware counters");
}

}  // namespace
