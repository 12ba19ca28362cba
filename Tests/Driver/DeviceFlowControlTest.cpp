// Flow control through the assembled device: the configured "*FlowControl",
// the PHY's advertisement, the model's partner answering with its pause
// abilities, and the mode that reaches device control once the link is up.
#include <gtest/gtest.h>


#include "DriverTest.h"
#include "Platform/Testing/Registry.h"

namespace {

using namespace driver_testing;
using device_model::LinkAbilities;

constexpr uint32_t kRxPause = 1u << 27;
constexpr uint32_t kTxPause = 1u << 28;

class DeviceFlowControlTest : public DriverTest {
protected:
    uint32_t Register(uint32_t offset) { return harness->Controller().Registers().Peek(offset); }
};

TEST_F(DeviceFlowControlTest, TheNegotiatedModeReachesDeviceControlWhenTheLinkComesUp)
{
    struct Case {
        const char16_t* configured;
        bool pause, asymmetric;
        uint32_t ctrl;
    };
    const Case cases[] = {
        {u"0", true, true, 0},          {u"1", true, true, kTxPause},   {u"1", true, false, 0},
        {u"2", true, false, kRxPause},  {u"2", false, true, kRxPause},  {u"3", true, true, kRxPause | kTxPause},
        {u"3", false, true, kRxPause},  {u"3", false, false, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        harness.reset();
        harness = std::make_unique<testing_support::DriverHarness>();
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*FlowControl", c.configured);
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        EXPECT_EQ(harness->Controller().Control().Value() & (kRxPause | kTxPause), 0u);  // link still down
        LinkAbilities partner;
        partner.pause = c.pause;
        partner.asymmetricPause = c.asymmetric;
        harness->LinkUp(partner);
        ASSERT_FALSE(harness->LinkStates().empty());
        EXPECT_EQ(harness->LinkStates().back().MediaConnectState, MediaConnectStateConnected);
        EXPECT_EQ(harness->Controller().Control().Value() & (kRxPause | kTxPause), c.ctrl) << "case " << i;
        harness->TakeDown();
    }
    platform::registry::RemoveValue(PLUGPLAY_REGKEY_DRIVER, u"*FlowControl");
    ExpectPoolEmpty();
}

// At D0 entry, before any link: the pause and refresh times, the PHY's pause
// time and the watermarks from the receive share of the packet buffer.
TEST_F(DeviceFlowControlTest, D0EntryWritesThePauseParametersAndTheWatermarks)
{
    harness->Controller().Registers().Poke(0x01000, 0x00060014);
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    const uint32_t receiveKb = Register(0x01000) & 0xFFFF;
    ASSERT_NE(receiveKb, 0u);
    EXPECT_EQ(Register(0x02168), (receiveKb * 1024 * 9 / 10) & 0xFFF0);
    EXPECT_EQ(Register(0x02160), (receiveKb * 1024 * 8 / 10) & 0xFFF0);
    EXPECT_EQ(Register(0x00170), 0x680u);
    EXPECT_EQ(Register(0x05F40), 0x340u);
    EXPECT_EQ(harness->Controller().Phy().Get(769, 27), 0x680);
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
