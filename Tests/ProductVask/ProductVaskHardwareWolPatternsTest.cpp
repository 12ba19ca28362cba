// The MAC side's wake state: the flags and the packet-filter question, the
// wake reason asked of the PHY and named, the dump, the arming handed to the
// PHY and the ownership-transfer bit of the host-to-management register.
#include "ProductVask/ProductVaskHardwareWolPatterns.h"

#include <gtest/gtest.h>

#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "Support/WideText.h"
#include "TestPhy.h"

namespace {

using namespace productvask_testing;
using product_vask::ProductVaskHardwareWolPatterns;
using testing_support::DumpRecorder;

// Offset of the host-to-management register. The ownership tests write and peek it directly in the
// register model, and the refused-read message names it as 0x05B50.
constexpr uint32_t kHostToManagement = 0x5B50;

// Maps the device registers, then builds a TestPhy and the wake-pattern object over the same root.
// The object stays unbound until a test calls Bind, so tests can probe it both before and after
// the PHY and register window are attached.
class HardwareWolPatternsTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        phy = kstd::MakeShared<TestPhy>(testing_support::sc_testTag);
        wol = kstd::MakeShared<ProductVaskHardwareWolPatterns>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(phy && wol);
    }
    void TearDown() override
    {
        // Releases the wake object before the PHY it may hold, then the mapped device.
        wol.Reset();
        phy.Reset();
        MappedDeviceTest::TearDown();
    }
    void Bind()
    {
        ASSERT_EQ(wol->Bind(kstd::SharedPointer<product_vask::Phy>(phy),
                            kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor)),
                  STATUS_SUCCESS);
    }
    // Renders into a fresh recorder on each call, so each comparison sees only that call's text.
    std::u16string Dump()
    {
        DumpRecorder dump;
        wol->Dump(dump);
        return dump.text;
    }

    kstd::SharedPointer<TestPhy> phy;
    kstd::SharedPointer<ProductVaskHardwareWolPatterns> wol;
};

TEST_F(HardwareWolPatternsTest, TheCapabilitiesAreThirtyTwoFiltersOf128BytesWithEverySource)
{
    const auto& capabilities = wol->GetWakeCapabilities();
    EXPECT_EQ(capabilities.numberOfFlexibleFilters, 32u);
    EXPECT_EQ(capabilities.flexibleFilterSize, 128u);
    EXPECT_TRUE(capabilities.magicPacket && capabilities.linkStatusChange && capabilities.bitmapPattern &&
                capabilities.unicast && capabilities.multicast && capabilities.broadcast);
    // Before any SaveWakeReason the last reason reads None, a text distinct from the Unknown given
    // to reason 0.
    EXPECT_EQ(testing_support::Text(wol->GetLastWakeReasonText()), u"None");
}

TEST_F(HardwareWolPatternsTest, EachReasonHasItsTextAndAnyOtherIsUnknown)
{
    // Reasons 1 to 5 have names, while 0, 6 and the largest UINT32 all fall through to Unknown.
    const std::pair<UINT32, std::u16string> cases[] = {
        {0, u"Unknown"},      {1, u"Operating System"}, {2, u"Link status change"}, {3, u"Magic Packet"},
        {4, u"Packet Filter"}, {5, u"Bitmap Pattern"},  {6, u"Unknown"},            {0xFFFFFFFF, u"Unknown"},
    };
    for (const auto& [reason, text] : cases) {
        EXPECT_EQ(testing_support::Text(wol->WakeReasonToString(reason)), text) << reason;
    }
}

TEST_F(HardwareWolPatternsTest, APacketFilterWakeIsAnyOfUnicastMulticastAndBroadcast)
{
    // The magic-packet and link-change flags are set first to show they do not count toward the
    // packet-filter answer. Each of the three address flags then turns the answer on by itself and
    // off again when cleared.
    EXPECT_FALSE(wol->GetPacketFilterWakeEnabled());
    wol->SetMagicPacketWakeEnabled(true);
    wol->SetLinkStatusChangeWakeEnabled(true);
    EXPECT_FALSE(wol->GetPacketFilterWakeEnabled());
    for (auto set : {&ProductVaskHardwareWolPatterns::SetUnicastWakeEnabled,
                     &ProductVaskHardwareWolPatterns::SetMulticastWakeEnabled,
                     &ProductVaskHardwareWolPatterns::SetBroadcastWakeEnabled}) {
        ((*wol).*set)(true);
        EXPECT_TRUE(wol->GetPacketFilterWakeEnabled());
        ((*wol).*set)(false);
        EXPECT_FALSE(wol->GetPacketFilterWakeEnabled());
    }
}

TEST_F(HardwareWolPatternsTest, TheDumpNamesThePhysReasonThenTheFiveFlags)
{
    // Unbound, there is no PHY to ask, so the first 29 characters (the reason line and its
    // newline) read Unknown.
    EXPECT_EQ(Dump().substr(0, 29), u"Last wake reason was Unknown\n");  // before binding
    ASSERT_NO_FATAL_FAILURE(Bind());
    // Reason 7 is outside the named range and prints Unknown. The five flags follow in a fixed
    // order.
    phy->wakeReason = 7;
    EXPECT_EQ(Dump(), u"Last wake reason was Unknown\n"
                      u"m_magicPacketWakeEnabled = false\n"
                      u"m_linkStatusChangeWakeEnabled = false\n"
                      u"m_unicastWakeEnabled = false\n"
                      u"m_multicastWakeEnabled = false\n"
                      u"m_broadcastWakeEnabled = false\n");
    // No SaveWakeReason runs here, yet the dump names Magic Packet, so the dump reads the reason
    // from the PHY at the time it is taken.
    phy->wakeReason = 3;
    wol->SetBroadcastWakeEnabled(true);
    EXPECT_EQ(Dump(), u"Last wake reason was Magic Packet\n"
                      u"m_magicPacketWakeEnabled = false\n"
                      u"m_linkStatusChangeWakeEnabled = false\n"
                      u"m_unicastWakeEnabled = false\n"
                      u"m_multicastWakeEnabled = false\n"
                      u"m_broadcastWakeEnabled = true\n");
}

TEST_F(HardwareWolPatternsTest, ArmingHandsTheFlagsToThePhyThenProgramsItsWakeUpPage)
{
    ASSERT_NO_FATAL_FAILURE(Bind());
    wol->SetMagicPacketWakeEnabled(true);
    wol->SetMulticastWakeEnabled(true);
    // Only the two flags set above reach the PHY's armed sources, and ConfigureWol runs once per
    // arm.
    ASSERT_EQ(wol->ArmWake(), STATUS_SUCCESS);
    EXPECT_TRUE(phy->armedSources.magicPacket);
    EXPECT_TRUE(phy->armedSources.multicast);
    EXPECT_FALSE(phy->armedSources.linkStatusChange || phy->armedSources.unicast || phy->armedSources.broadcast);
    EXPECT_EQ(phy->configureWolCalls, 1);

    // A PHY failure is returned unchanged and logged with its status in hexadecimal, 0xC000009C
    // for STATUS_DEVICE_DATA_ERROR, under file number 31.
    phy->configureWolStatus = STATUS_DEVICE_DATA_ERROR;
    EXPECT_EQ(wol->ArmWake(), STATUS_DEVICE_DATA_ERROR);
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message, u"m_phy->ConfigureWol() Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls.back().fileNumber, 31u);
}

TEST_F(HardwareWolPatternsTest, AfterAWakeTheReasonIsSavedAndNamed)
{
    // With no PHY bound the reason cannot be read, and the call reports
    // STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(wol->SaveWakeReason(), STATUS_INVALID_DEVICE_STATE);
    ASSERT_NO_FATAL_FAILURE(Bind());
    phy->wakeReason = 5;
    ASSERT_EQ(wol->SaveWakeReason(), STATUS_SUCCESS);
    EXPECT_EQ(phy->saveWakeStatusCalls, 1);
    EXPECT_EQ(wol->GetLastWakeReason(), 5u);
    EXPECT_EQ(testing_support::Text(wol->GetLastWakeReasonText()), u"Bitmap Pattern");
}

TEST_F(HardwareWolPatternsTest, AFilterIsKeptWithItsPatternIdOnlyWhenThePhyTookIt)
{
    ASSERT_NO_FATAL_FAILURE(Bind());
    // 32 words make the 128 bytes reported as the filter size, and 16 mask bytes hold 128 bits.
    const kstd::Vector<UINT32> pattern(32);
    const kstd::Vector<UINT8> mask(16);
    ASSERT_EQ(wol->ConfigureFlexibleFilter(2, 77, pattern, mask), STATUS_SUCCESS);
    // Writing index 2 grows the id list to three entries, so ids are stored by filter index.
    ASSERT_EQ(wol->GetFlexibleFilterIds().GetSize(), 3u);
    EXPECT_EQ(wol->GetFlexibleFilterIds()[2], 77u);
    // Index 32 is one past the 32 filters and is refused with STATUS_INVALID_PARAMETER.
    EXPECT_EQ(wol->ConfigureFlexibleFilter(32, 78, pattern, mask), STATUS_INVALID_PARAMETER);
    phy->flexibleFilterStatus = STATUS_DEVICE_DATA_ERROR;
    // When the PHY refuses, the id at index 2 stays 77 and the PHY still holds only the one filter
    // it accepted.
    EXPECT_EQ(wol->ConfigureFlexibleFilter(2, 79, pattern, mask), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(wol->GetFlexibleFilterIds()[2], 77u);
    ASSERT_EQ(phy->flexibleFilters.size(), 1u);

    // Clearing empties both the PHY's filters and the id list.
    wol->ClearFlexibleFilters();
    EXPECT_TRUE(phy->flexibleFilters.empty());
    EXPECT_EQ(wol->GetFlexibleFilterIds().GetSize(), 0u);
}

TEST_F(HardwareWolPatternsTest, PreventingOwnershipTransferOnlySetsBitTwo)
{
    ASSERT_NO_FATAL_FAILURE(Bind());
    // Each case sets bit 2 (0x4) and keeps the other bits: 0xE0 becomes 0xE4, 0x4 stays 0x4, and 0
    // becomes 0x4.
    const std::pair<uint32_t, uint32_t> cases[] = {{0x000000E0, 0x000000E4}, {0x4, 0x4}, {0, 0x4}};
    for (const auto& [before, after] : cases) {
        controller->Registers().BusWrite(kHostToManagement, before);
        wol->PreventOwnershipTransfer();
        EXPECT_EQ(controller->Registers().Peek(kHostToManagement), after) << std::hex << before;
    }
}

TEST_F(HardwareWolPatternsTest, ARefusedReadOfTheRegisterWritesNothingAndIsReported)
{
    ASSERT_NO_FATAL_FAILURE(Bind());
    controller->Registers().BusWrite(kHostToManagement, 0xE0);
    // The window is unavailable only while the call runs. The read fails, the register keeps 0xE0
    // because nothing is written, and the log names the offset and the failing status.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    wol->PreventOwnershipTransfer();
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
    EXPECT_EQ(controller->Registers().Peek(kHostToManagement), 0xE0u);
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message,
              u"m_mmioAccessor->ReadRegisterSafe(0x05B50, h2OvValue) Failed with status 0xC00000A3");
}

}  // namespace
