/*
 * Tests ParsePciLocation, which takes a text such as "PCI bus 12, device 31, function 6" and
 * returns the three numbers as separate strings. Accepted texts fill all three outputs. Refused
 * texts return STATUS_UNSUCCESSFUL and leave the outputs as they were. An allocation sweep checks
 * that each failing allocation is reported and that nothing leaks.
 */
#include "OsAbstractions/ParsePciLocation.h"

#include <gtest/gtest.h>

#include <string>

#include "Support/AllocationSweep.h"
#include "Support/TreeTestDoubles.h"

namespace {

using testing_support::Text;
using testing_support::W;

class ParsePciLocationTest : public testing_support::PoolCheckedTest {};

TEST_F(ParsePciLocationTest, SplitsBusDeviceAndFunction)
{
    struct Case {
        std::u16string location;
        std::u16string bus, device, function;
    };
    const Case cases[] = {
        {u"PCI bus 3, device 0, function 0", u"3", u"0", u"0"},
        {u"PCI bus 12, device 31, function 6", u"12", u"31", u"6"},
    };
    for (const Case& c : cases) {
        kstd::WString bus, device, function;
        // The numbers come back as text, with multi-digit ones whole, for example bus 12 and
        // device 31.
        EXPECT_EQ(os_resources::ParsePciLocation(W(c.location), bus, device, function), STATUS_SUCCESS);
        EXPECT_EQ(Text(bus), c.bus);
        EXPECT_EQ(Text(device), c.device);
        EXPECT_EQ(Text(function), c.function);
    }
}

TEST_F(ParsePciLocationTest, RefusesTextsThatDoNotYieldThreeNumbersAndLeavesTheOutputs)
{
    // Missing parts, extra parts and misplaced commas are all refused; the outputs start as single
    // letters so that any write would show.
    const std::u16string refused[] = {
        u"",
        u"PCI bus 12, device 31",
        u"PCI bus 12, device 31, function 6, extra 1",
        u"PCI bus 12",
        // A comma before the blank that should precede the number.
        u"PCI,bus 3, device 0, function 0",
        u"PCI bus,3 device 0, function 0",
    };
    for (const std::u16string& location : refused) {
        SCOPED_TRACE(std::string(location.begin(), location.end()));
        kstd::WString bus(u"b"), device(u"d"), function(u"f");
        EXPECT_EQ(os_resources::ParsePciLocation(W(location), bus, device, function), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(Text(bus), u"b");
        EXPECT_EQ(Text(device), u"d");
        EXPECT_EQ(Text(function), u"f");
    }
}

TEST_F(ParsePciLocationTest, RunsOutOfMemoryWithoutLeaking)
{
    const kstd::WString location(u"PCI bus 12, device 31, function 6");
    kstd::WString bus, device, function;
    // After each run the cleanup replaces the outputs with empty strings, releasing what that run
    // allocated before the next run starts.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] { return os_resources::ParsePciLocation(location, bus, device, function); },
        [&] {
            bus = kstd::WString();
            device = kstd::WString();
            function = kstd::WString();
        });
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 3u) << "the bus, the device and the function";
}

}  // namespace
