/*
 * Tests the packet sizes that the MTU node derives from the jumbo setting and its dump, and the
 * starting state of the low-power-idle node. Two small subclasses open up protected members: one
 * sets the configuration pointer directly, without Bind, and the other reads the EEE flag.
 */
#include "HardwareAbstraction/HardwareMtu.h"

#include <gtest/gtest.h>

#include "HardwareAbstraction/HardwareLowPowerIdle.h"
#include "HardwareTreeTest.h"

using namespace hardware_abstraction;
using namespace hardware_testing;

namespace {

class TestMtu final : public HardwareMtu {
public:
    using HardwareMtu::HardwareMtu;
    void BindConfiguration(kstd::SharedPointer<HardwareConfiguration> configuration)
    {
        m_hardwareConfiguration = configuration;
    }
};

class TestLowPowerIdle final : public HardwareLowPowerIdle {
public:
    using HardwareLowPowerIdle::HardwareLowPowerIdle;
    BOOLEAN IsEeeEnabled() const { return m_eeeEnabled; }
};

class HardwareMtuTest : public HardwareTreeTest {};

TEST_F(HardwareMtuTest, PacketSizesFollowTheJumboSetting)
{
    auto configuration = MakeHardwareConfiguration();
    ASSERT_TRUE(configuration);
    TestMtu mtu(root);
    mtu.BindConfiguration(configuration);

    // Columns are jumbo setting, receive size and transmit size: receive is the setting plus 8
    // (1514 gives 1522), and transmit is the setting itself.
    const UINT32 cases[][3] = {{1514, 1522, 1514}, {4088, 4096, 4088}, {9014, 9022, 9014}};
    for (const auto& c : cases) {
        configuration->jumboPacket = c[0];
        EXPECT_EQ(mtu.GetMaxRxPacketSize(), c[1]);
        EXPECT_EQ(mtu.GetMaxTxPacketSize(), c[2]);
    }

    // The dump comes after the loop, so it shows the last row, 9014 and 9022.
    DumpRecorder dump;
    mtu.Dump(dump);
    EXPECT_EQ(dump.text, u"Max transmit packet size: 9014\nMax receive packet size: 9022\n");
    EXPECT_EQ(Text(mtu.GetName()), u"Hardware MTU");
    EXPECT_TRUE(mtu.IsDumpable());
}

TEST_F(HardwareMtuTest, SizesBeforeAConfigurationIsBoundAreZero)
{
    TestMtu mtu(root);
    // With no configuration set, both sizes read as zero.
    EXPECT_EQ(mtu.GetMaxRxPacketSize(), 0u);
    EXPECT_EQ(mtu.GetMaxTxPacketSize(), 0u);
}

TEST_F(HardwareMtuTest, LowPowerIdleStartsWithEeeOffAndIsNotDumped)
{
    TestLowPowerIdle idle(kstd::WString(u"Low Power Idle"), root);
    EXPECT_FALSE(idle.IsEeeEnabled());
    EXPECT_FALSE(idle.IsDumpable());
}

}  // namespace
