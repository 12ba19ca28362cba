// What the class extension hears of the link through the assembled device:
// a state before the adapter starts (the stand-in stops a start without one),
// then after every D0 entry the link as it is, with or without a cable.
#include <gtest/gtest.h>

#include <vector>

#include "DriverTest.h"
#include "Platform/Testing/ErrorLog.h"

namespace {

using namespace driver_testing;

class DeviceLinkStateTest : public DriverTest {
protected:
    std::vector<NET_IF_MEDIA_CONNECT_STATE> Reported() const
    {
        std::vector<NET_IF_MEDIA_CONNECT_STATE> states;
        for (const NET_ADAPTER_LINK_STATE& state : harness->LinkStates()) {
            states.push_back(state.MediaConnectState);
        }
        return states;
    }
    static size_t LinkDownEntries()
    {
        size_t count = 0;
        for (const auto& entry : platform::error_log::WrittenEntries()) {
            count += static_cast<ULONG>(entry.errorCode) == 0xA004001B ? 1 : 0;
        }
        return count;
    }
};

TEST_F(DeviceLinkStateTest, WithoutACableTheDeviceReportsDisconnectedAfterEachPowerUp)
{
    using States = std::vector<NET_IF_MEDIA_CONNECT_STATE>;
    ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
    ASSERT_EQ(harness->AddDevice(), STATUS_SUCCESS);
    ASSERT_EQ(harness->PrepareHardware(), STATUS_SUCCESS);
    // Before the start the link is not known: the PHY is set up at D0 entry.
    EXPECT_EQ(Reported(), States{MediaConnectStateUnknown});
    EXPECT_EQ(harness->LinkStates()[0].TxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    ASSERT_EQ(harness->EnterD0(), STATUS_SUCCESS);
    harness->RunFor(3000);  // no cable: no link change ever comes
    EXPECT_EQ(Reported(), (States{MediaConnectStateUnknown, MediaConnectStateDisconnected}));
    EXPECT_EQ(LinkDownEntries(), 1u);

    // A power-up that finds the link as it was reports nothing new.
    ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(Reported().size(), 2u);

    harness->LinkUp();
    EXPECT_EQ(Reported().back(), MediaConnectStateConnected);
    // The cable pulled while the device sleeps: the next power-up says so.
    ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    harness->Controller().Phy().DisconnectPartner();
    ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    harness->RunFor(3000);
    EXPECT_EQ(Reported().back(), MediaConnectStateDisconnected);
    EXPECT_EQ(LinkDownEntries(), 2u);
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
