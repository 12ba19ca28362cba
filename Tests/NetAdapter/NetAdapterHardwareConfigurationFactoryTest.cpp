// The hardware-configuration factory: registry values from the configuration
// store become the values of the shared hardware configuration.
#include <functional>

#include "NetAdapter/NetAdapterHardwareConfigurationFactory.h"
#include "NetAdapterTreeTest.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"

namespace {

using net_adapter::NetAdapterHardwareConfigurationFactory;

// Tests the factory over the base fixture's configuration store. The adapter layer's trace
// consumer is started at information level, so the factory's refusals (error level) and its chosen
// values (information level) can both be counted.
class NetAdapterHardwareConfigurationFactoryTest : public netadapter_testing::NetAdapterTreeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterTreeTest::SetUp());
        platform::trace::Start(TraceFlagNetAdapter, TRACE_LEVEL_INFORMATION);
        // Made after tracing starts, under the base fixture's root, so anything the factory writes
        // is caught by the consumer.
        factory = new NetAdapterHardwareConfigurationFactory(root);
    }
    void TearDown() override
    {
        // Deleted before the base tear-down, the reverse of the order SetUp made things in.
        delete factory;
        NetAdapterTreeTest::TearDown();
    }

    void Store(const char16_t* keyword, ULONG value)
    {
        // Adds the value or overwrites one left by an earlier case. The name's length is counted
        // up to the literal's terminator, so the terminator is not part of the keyword.
        ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(keyword, std::char_traits<char16_t>::length(keyword)),
                                                    value, AccessMode::WR, 0),
                  STATUS_SUCCESS);
    }

    // The consumer's messages at `level` that name `text`.
    size_t Messages(UCHAR level, const std::u16string& text) const
    {
        // Counts messages, not arguments: the break stops a message that names the text twice from
        // counting twice.
        size_t count = 0;
        for (const auto& message : platform::trace::ConsumerMessages()) {
            for (const auto& argument : message.Texts()) {
                if (message.level == level && argument == text) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    NetAdapterHardwareConfigurationFactory* factory = nullptr;
};

// The stored value and the value read back are on different scales for some keywords. For example,
// *SpeedDuplex stored as 6 reads as 5 and 2500 reads as 6, while 5 and 2499 are refused and fall
// back to 0. A refusal writes one error naming the keyword, and every read writes one information
// message naming the value chosen.
TEST_F(NetAdapterHardwareConfigurationFactoryTest, EachKeywordKeepsTheValuesTheHardwareTakesAndFallsBackOtherwise)
{
    using Reader = UINT32 (NetAdapterHardwareConfigurationFactory::*)();
    struct Case {
        const char16_t* keyword;
        Reader reader;
        ULONG stored;
        UINT32 expected;
        bool refused;
        const char16_t* resultName;
    };
    const Case cases[] = {
        {u"*SpeedDuplex", &NetAdapterHardwareConfigurationFactory::GetSpeedDuplexFromRegistry, 4, 4, false, u"Speed100mFull"},
        {u"*SpeedDuplex", &NetAdapterHardwareConfigurationFactory::GetSpeedDuplexFromRegistry, 5, 0, true, u"SpeedAuto"},
        {u"*SpeedDuplex", &NetAdapterHardwareConfigurationFactory::GetSpeedDuplexFromRegistry, 6, 5, false, u"Speed1gFull"},
        {u"*SpeedDuplex", &NetAdapterHardwareConfigurationFactory::GetSpeedDuplexFromRegistry, 2499, 0, true, u"SpeedAuto"},
        {u"*SpeedDuplex", &NetAdapterHardwareConfigurationFactory::GetSpeedDuplexFromRegistry, 2500, 6, false, u"Speed2_5gFull"},
        {u"WaitAutoNegComplete", &NetAdapterHardwareConfigurationFactory::GetAutoNegFromRegistry, 1, 1, false, u"On"},
        {u"WaitAutoNegComplete", &NetAdapterHardwareConfigurationFactory::GetAutoNegFromRegistry, 3, 2, true, u"AutoDetect"},
        {u"*FlowControl", &NetAdapterHardwareConfigurationFactory::GetFlowControlFromRegistry, 2, 2, false, u"RxOnly"},
        {u"*FlowControl", &NetAdapterHardwareConfigurationFactory::GetFlowControlFromRegistry, 4, 3, true, u"Full"},
        {u"*JumboPacket", &NetAdapterHardwareConfigurationFactory::GetJumboPacketFromRegistry, 4088, 4088, false, u"4KB"},
        {u"*JumboPacket", &NetAdapterHardwareConfigurationFactory::GetJumboPacketFromRegistry, 9000, 1514, true, u"1.5KB"},
        {u"*JumboPacket", &NetAdapterHardwareConfigurationFactory::GetJumboPacketFromRegistry, 9014, 9014, false, u"9KB"},
        {u"LatencyToleranceReporting", &NetAdapterHardwareConfigurationFactory::GetLatencyToleranceReportingFromRegistry, 1, 1, false, u"Dynamic"},
        {u"LatencyToleranceReporting", &NetAdapterHardwareConfigurationFactory::GetLatencyToleranceReportingFromRegistry, 3, 2, true, u"Enabled"},
    };
    for (const Case& c : cases) {
        // The value is stored and the messages cleared before the read, so each case counts only
        // the messages of its own read.
        Store(c.keyword, c.stored);
        platform::trace::ClearMessages();
        // The case index comes from the element's distance from the array's start.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << ", value " << c.stored);
        // Calls the case's reader through its member-function pointer on the shared factory.
        EXPECT_EQ((factory->*c.reader)(), c.expected);
        EXPECT_EQ(Messages(TRACE_LEVEL_ERROR, c.keyword), c.refused ? 1u : 0u);
        EXPECT_EQ(Messages(TRACE_LEVEL_INFORMATION, c.resultName), 1u);
    }
}

// With nothing stored, every field reads 0 except jumboPacket, where 0 is refused, falls back to
// 1514 and writes one error.
TEST_F(NetAdapterHardwareConfigurationFactoryTest, MissingKeywordsReadAsZeroNotAsTheirDefaults)
{
    auto configuration = factory->CreateHardwareConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->speedDuplex, 0u);
    EXPECT_EQ(configuration->waitAutoNeg, 0u);  // Off, not the default AutoDetect
    EXPECT_EQ(configuration->flowControl, 0u);
    EXPECT_EQ(configuration->jumboPacket, 1514u);  // 0 is not a size: refused
    EXPECT_EQ(Messages(TRACE_LEVEL_ERROR, u"*JumboPacket"), 1u);
    EXPECT_EQ(configuration->latencyToleranceReporting, 0u);

    Store(u"*SpeedDuplex", 6);
    Store(u"WaitAutoNegComplete", 2);
    Store(u"*FlowControl", 3);
    Store(u"*JumboPacket", 9014);
    Store(u"LatencyToleranceReporting", 1);
    // Only *SpeedDuplex is translated: 6 becomes 5. The other four stored values pass through
    // unchanged.
    configuration = factory->CreateHardwareConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->speedDuplex, 5u);
    EXPECT_EQ(configuration->waitAutoNeg, 2u);
    EXPECT_EQ(configuration->flowControl, 3u);
    EXPECT_EQ(configuration->jumboPacket, 9014u);
    EXPECT_EQ(configuration->latencyToleranceReporting, 1u);

    // With a pool allocation set to fail, creating the configuration returns an empty pointer
    // instead of a partial one.
    platform::pool::FailNthAllocation(1);
    EXPECT_FALSE(factory->CreateHardwareConfiguration());
}

TEST_F(NetAdapterHardwareConfigurationFactoryTest, IsANamedObjectOfItsParentsTreeWithoutChildren)
{
    EXPECT_EQ(testing_support::Text(factory->GetName()), u"Net adapter hardware configurator");
    EXPECT_NE(factory->GetUid(), 0u);
    EXPECT_EQ(factory->GetConfigurationStore().Get(), store.Get());
    // Creating the factory adds no child under the root.
    EXPECT_EQ(root->GetChildren().GetCount(), 1u);  // the OS services only
}

}  // namespace
