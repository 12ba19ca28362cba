// The function's power state as the bus writes it: D3 puts the PHY model into
// its low-power state, D0 takes it out, and PME status carries the device's
// wake request while PME is enabled.
#include <gtest/gtest.h>

#include "DeviceModel/Controller.h"
#include "Support/PoolCheckedTest.h"

namespace {

constexpr uint32_t kPowerControl = 0xCC;  // power-management capability at 0xC8, + 4

class PciPowerStateTest : public testing_support::PoolCheckedTest {
protected:
    void WritePowerControl(uint16_t value) { ASSERT_EQ(controller.Config().Write(&value, kPowerControl, 2), 2u); }
    uint16_t ReadPowerControl()
    {
        uint16_t value = 0;
        EXPECT_EQ(controller.Config().Read(&value, kPowerControl, 2), 2u);
        return value;
    }

    device_model::Controller controller;
};

TEST_F(PciPowerStateTest, D3PutsThePhyIntoItsLowPowerStateAndD0TakesItOut)
{
    EXPECT_FALSE(controller.Phy().IsLowPower());
    WritePowerControl(0x0003);
    EXPECT_TRUE(controller.Phy().IsLowPower());
    EXPECT_EQ(controller.Config().PowerState(), 3u);
    WritePowerControl(0x0000);
    EXPECT_FALSE(controller.Phy().IsLowPower());
    EXPECT_EQ(controller.Config().PowerState(), 0u);
}

TEST_F(PciPowerStateTest, PmeStatusIsSetOnlyWhilePmeIsEnabledAndClearedByWritingIt)
{
    WritePowerControl(0x0003);
    controller.Config().SignalPme();
    EXPECT_FALSE(controller.Config().PmeStatus());

    WritePowerControl(0x0103);
    EXPECT_TRUE(controller.Config().PmeEnabled());
    controller.Config().SignalPme();
    EXPECT_TRUE(controller.Config().PmeStatus());
    EXPECT_EQ(ReadPowerControl(), 0x8103);

    WritePowerControl(0x0100);  // back to D0: a zero does not clear the status
    EXPECT_TRUE(controller.Config().PmeStatus());
    WritePowerControl(0x8000);
    EXPECT_FALSE(controller.Config().PmeStatus());
    EXPECT_FALSE(controller.Config().PmeEnabled());
}

}  // namespace
