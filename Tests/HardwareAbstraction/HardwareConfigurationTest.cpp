/*
 * Checks the functions that turn configuration values into names, and the defaults of a record
 * made without registry input. The name test is table-driven: each row pairs a function pointer
 * with an input and the name it should give. Any value missing from a function's table, including
 * values just past the end, gives "Unknown".
 */
#include "HardwareAbstraction/HardwareConfiguration.h"

#include <gtest/gtest.h>

#include <string>

#include "Support/PoolCheckedTest.h"
#include "Support/WideText.h"

using namespace hardware_abstraction;

namespace {

using testing_support::Text;

class HardwareConfigurationTest : public testing_support::PoolCheckedTest {};

// A plain function pointer lets one loop cover all five conversion functions.
struct NameCase {
    kstd::WString (*toString)(UINT32);
    UINT32 value;
    const char16_t* name;
};

TEST_F(HardwareConfigurationTest, ValueNamesFollowTheirTablesAndAnythingElseIsUnknown)
{
    // The jumbo-packet names are keyed on exact frame sizes, so 1500 and 0 give Unknown. The other
    // functions take small consecutive values, and the first value past their range gives Unknown.
    const NameCase cases[] = {
        {SpeedDuplexToString, 0, u"SpeedAuto"},
        {SpeedDuplexToString, 1, u"Speed10mHalf"},
        {SpeedDuplexToString, 2, u"Speed10mFull"},
        {SpeedDuplexToString, 3, u"Speed100mHalf"},
        {SpeedDuplexToString, 4, u"Speed100mFull"},
        {SpeedDuplexToString, 5, u"Speed1gFull"},
        {SpeedDuplexToString, 6, u"Speed2_5gFull"},
        {SpeedDuplexToString, 7, u"Unknown"},
        {SpeedDuplexToString, 2500, u"Unknown"},
        {WaitAutoNegToString, 0, u"Off"},
        {WaitAutoNegToString, 1, u"On"},
        {WaitAutoNegToString, 2, u"AutoDetect"},
        {WaitAutoNegToString, 3, u"Unknown"},
        {FlowControlToString, 0, u"Disabled"},
        {FlowControlToString, 1, u"TxOnly"},
        {FlowControlToString, 2, u"RxOnly"},
        {FlowControlToString, 3, u"Full"},
        {FlowControlToString, 4, u"Unknown"},
        {JumboPacketToString, 1514, u"1.5KB"},
        {JumboPacketToString, 4088, u"4KB"},
        {JumboPacketToString, 9014, u"9KB"},
        {JumboPacketToString, 1500, u"Unknown"},
        {JumboPacketToString, 0, u"Unknown"},
        {LatencyToleranceReportingToString, 0, u"Disabled"},
        {LatencyToleranceReportingToString, 1, u"Dynamic"},
        {LatencyToleranceReportingToString, 2, u"Enabled"},
        {LatencyToleranceReportingToString, 3, u"Unknown"},
    };
    for (const NameCase& nameCase : cases) {
        // The loop has no scoped trace, so the value is streamed into the failure message to show
        // which row failed.
        EXPECT_EQ(Text(nameCase.toString(nameCase.value)), nameCase.name) << "value " << nameCase.value;
    }
}

TEST_F(HardwareConfigurationTest, RecordMadeWithoutRegistryInputHoldsTheDefaults)
{
    // These defaults are the values the name table calls SpeedAuto, AutoDetect, Full, 1.5KB and
    // Dynamic.
    auto configuration = MakeHardwareConfiguration();
    ASSERT_TRUE(configuration);

    EXPECT_EQ(configuration->speedDuplex, 0u);
    EXPECT_EQ(configuration->waitAutoNeg, 2u);
    EXPECT_EQ(configuration->flowControl, 3u);
    EXPECT_EQ(configuration->jumboPacket, 1514u);
    EXPECT_EQ(configuration->latencyToleranceReporting, 1u);
}

}  // namespace
