// Latency tolerance reporting through the assembled device: the tolerance
// follows the link as the model's partner brings it up at each speed and takes
// it down.
#include <gtest/gtest.h>

#include "DriverTest.h"
#include "Platform/Testing/Registry.h"

namespace {

using namespace driver_testing;
using device_model::LinkAbilities;

constexpr uint32_t kLtrValue = 0xF8;
// Link down: latency 0, no requirement.
constexpr uint32_t kLinkDown = 0x40000000;

class DeviceLatencyToleranceTest : public DriverTest {
protected:
    uint32_t Ltr() { return harness->Controller().Registers().Peek(kLtrValue); }
};

LinkAbilities PartnerUpTo(uint32_t megabits)
{
    LinkAbilities partner;
    partner.full1000 = megabits >= 1000;
    partner.half100 = partner.full100 = megabits >= 100;
    return partner;
}

// The receive share of 26 KB less a 1514-byte frame, at the link's speed; the
// model's platform tolerates up to 3 x 32^4 ns (0x1003), which clamps 10 Mb/s.
TEST_F(DeviceLatencyToleranceTest, TheToleranceFollowsEveryLinkChange)
{
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"LatencyToleranceReporting", 2);
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    EXPECT_EQ(Ltr(), kLinkDown);  // no cable at D0 entry

    const struct {
        uint32_t partnerMegabits;
        uint64_t reportedSpeed;
        uint32_t ltrValue;
    } links[] = {
        {1000, 1000000000, 0xC8B988B9},  // 188768 ns: 185 x 32^2
        {100, 100000000, 0xCC3A8C3A},    // 1887680 ns: 58 x 32^3
        {10, 10000000, 0xD0039003},      // 18876800 ns, above the platform's 0x1003
        {1000, 1000000000, 0xC8B988B9},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.partnerMegabits);
        harness->LinkUp(PartnerUpTo(link.partnerMegabits));
        ASSERT_FALSE(harness->LinkStates().empty());
        ASSERT_EQ(harness->LinkStates().back().TxLinkSpeed, link.reportedSpeed);
        EXPECT_EQ(Ltr(), link.ltrValue);
    }
    harness->Controller().Phy().DisconnectPartner();
    harness->RunFor(100);
    EXPECT_EQ(harness->LinkStates().back().MediaConnectState, MediaConnectStateDisconnected);
    EXPECT_EQ(Ltr(), kLinkDown);
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
