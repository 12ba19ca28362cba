/*
 * Tests the receive filter through a subclass that stores the packet filter it is given and copies
 * multicast lists under the base's list lock. Bind must supply a lock factory and Initialize must
 * then create the list lock from it, so BindAndInitialize runs before any dump or list change. The
 * tests cover the fixed supported values, the flag-by-flag Dump text, locking during the dump,
 * refused or failing setup, and TracePacketFilters output gated by trace area and level.
 */
#include "HardwareAbstraction/HardwareRxFilter.h"

#include <gtest/gtest.h>

#include "HardwareTreeTest.h"
#include "ObjectTree/LockHolder.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"

using namespace hardware_abstraction;
using namespace hardware_testing;

namespace {

// Stores what it is given, as the product's filter does before it programs
// the hardware.
class TestRxFilter final : public HardwareRxFilter {
public:
    explicit TestRxFilter(ObjectTreeNode* parent) : HardwareRxFilter(parent, kstd::WString(u"Rx Filter"), 0x1F, 32) {}

    NTSTATUS SetFilters(PacketFilter filters) override
    {
        m_currentFilters = filters;
        return STATUS_SUCCESS;
    }
    NTSTATUS RestoreFilters() override { return STATUS_SUCCESS; }
    NTSTATUS SetMulticastAddressList(const kstd::Vector<MacAddress>& addresses) override
    {
        // Without a successful Bind and Initialize there is no lock to hold, so the call reports
        // STATUS_INVALID_DEVICE_STATE instead of touching the list.
        LockHolder holder(m_multicastAddressListLock.Get());
        if (!holder.IsHeld()) {
            return STATUS_INVALID_DEVICE_STATE;
        }
        m_multicastAddressList = addresses;
        // A stored copy shorter than the source is treated as an allocation failure and reported
        // as STATUS_NO_MEMORY.
        return m_multicastAddressList.GetSize() == addresses.GetSize() ? STATUS_SUCCESS : STATUS_NO_MEMORY;
    }
};

class HardwareRxFilterTest : public HardwareTreeTest {
protected:
    void SetUp() override
    {
        HardwareTreeTest::SetUp();
        filter = new TestRxFilter(root);
    }
    void TearDown() override
    {
        delete filter;
        HardwareTreeTest::TearDown();
    }

    // Bind supplies the factory and Initialize creates the list lock from it, so this order
    // matters. Each step is asserted, which stops the test at the first failure.
    void BindAndInitialize()
    {
        ASSERT_EQ(filter->Bind(lockFactory), STATUS_SUCCESS);
        ASSERT_EQ(filter->Initialize(), STATUS_SUCCESS);
    }

    std::u16string DumpText()
    {
        DumpRecorder dump;
        filter->Dump(dump);
        return dump.text;
    }

    TestRxFilter* filter = nullptr;
};

const std::u16string sc_supportedLines =
    u"directed = true\nmulticast = true\nallMulticast = true\nbroadcast = true\npromiscuous = true\n";

TEST_F(HardwareRxFilterTest, FixedValuesComeBackAndTheCurrentFilterStartsEmpty)
{
    EXPECT_EQ(filter->GetSupportedFilters(), 0x1Fu);
    EXPECT_EQ(filter->GetMaxMulticastAddresses(), 32u);
    EXPECT_EQ(filter->GetCurrentFilters(), 0u);

    ASSERT_EQ(filter->SetFilters(sc_packetFilterDirected | sc_packetFilterBroadcast), STATUS_SUCCESS);
    // Directed is bit 0x01 and broadcast is 0x08, so the pair reads back as 0x09. In dump order
    // the flags are 0x01, 0x02, 0x04, 0x08 and 0x10.
    EXPECT_EQ(filter->GetCurrentFilters(), 0x09u);
}

TEST_F(HardwareRxFilterTest, DumpShowsBothFiltersFlagByFlagAndAnEmptyList)
{
    BindAndInitialize();
    // 0x0A sets multicast (0x02) and broadcast (0x08), so these two are the only true lines in the
    // current-filter block.
    ASSERT_EQ(filter->SetFilters(0x0A), STATUS_SUCCESS);

    EXPECT_EQ(DumpText(), u"Current Rx Filters: \n"
                          u"directed = false\nmulticast = true\nallMulticast = false\nbroadcast = true\n"
                          u"promiscuous = false\n"
                          u"\nSupported Rx Filters: \n" +
                              sc_supportedLines + u"\nMulticast Address List: Empty\n");
}

TEST_F(HardwareRxFilterTest, DumpListsTheMulticastAddressesUnderTheListLock)
{
    BindAndInitialize();
    const UINT8 first[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    const UINT8 second[6] = {0x33, 0x33, 0x00, 0x00, 0x00, 0x0A};
    kstd::Vector<MacAddress> addresses(2);
    addresses[0].Assign(first);
    addresses[1].Assign(second);
    ASSERT_EQ(filter->SetMulticastAddressList(addresses), STATUS_SUCCESS);
    // The dump must take the list lock exactly once and release it before it returns.
    int acquiresBefore = lockFactory->lastLock->acquires;

    std::u16string text = DumpText();

    EXPECT_EQ(text.substr(text.find(u"\nMulticast")),
              u"\nMulticast Address List: size = 2\n\n01:00:5E:00:00:01\n33:33:00:00:00:0A\n");
    EXPECT_EQ(lockFactory->lastLock->acquires, acquiresBefore + 1);
    EXPECT_FALSE(lockFactory->lastLock->held);
}

TEST_F(HardwareRxFilterTest, BindRefusesAnEmptyFactory)
{
    EXPECT_EQ(filter->Bind(kstd::SharedPointer<LockFactory>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogEntriesWithText(u"lockFactory is null"), 1u);
}

TEST_F(HardwareRxFilterTest, InitializeWithoutALockFailsWithNoMemory)
{
    // Before Bind there is no factory to make the lock. A bound factory whose lock creation fails
    // gives the same status, and each of the two failures logs once.
    EXPECT_EQ(filter->Initialize(), STATUS_NO_MEMORY);

    auto failing = kstd::MakeShared<FailingLockFactory>(sc_testTag);
    ASSERT_EQ(filter->Bind(failing), STATUS_SUCCESS);
    EXPECT_EQ(filter->Initialize(), STATUS_NO_MEMORY);

    EXPECT_EQ(LogEntriesWithText(u"m_multicastAddressListLock is null"), 2u);
    EXPECT_EQ(logger->calls.back().fileNumber, 89u);
}

TEST_F(HardwareRxFilterTest, InitializeThatFindsNoMemoryFailsAndKeepsNothing)
{
    TestRxFilter* made = nullptr;
    // Each allocation made by construction, Bind and Initialize is failed in turn. The cleanup
    // deletes the filter and clears the log so that runs never see each other's entries.
    auto result = testing_support::SweepAllocationFailures(
        [&] {
            made = new TestRxFilter(root);
            NTSTATUS status = made->Bind(lockFactory);
            return status == STATUS_SUCCESS ? made->Initialize() : status;
        },
        [&] {
            delete made;
            made = nullptr;
            logger->calls.clear();
        },
        testing_support::NodeNameAndListing());

    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 5u);
}

TEST_F(HardwareRxFilterTest, TracePacketFiltersWritesTheTitleAndOneLinePerFlagAtInformationLevel)
{
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_INFORMATION);

    // 0x11 sets directed and promiscuous. The title comes first, then one line per flag in bit
    // order, five lines in all.
    filter->TracePacketFilters(0x11, u"New filters");

    auto messages = platform::trace::ConsumerMessages();
    std::vector<std::u16string> lines;
    for (const auto& message : messages) {
        EXPECT_EQ(message.level, TRACE_LEVEL_INFORMATION);
        EXPECT_EQ(message.flag, TraceFlagHardware);
        lines.push_back(message.Texts().back());
    }
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"New filters", u"directed = true", u"multicast = false",
                                                   u"allMulticast = false", u"broadcast = false",
                                                   u"promiscuous = true"}));
}

TEST_F(HardwareRxFilterTest, TracePacketFiltersWritesNothingBelowInformationOrWithoutTheHardwareArea)
{
    // Neither a hardware session at warning level nor a framework-only session at verbose level
    // records anything, so output needs both the hardware flag and at least information level.
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_WARNING);
    filter->TracePacketFilters(0x1F, u"title");
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_VERBOSE);
    filter->TracePacketFilters(0x1F, nullptr);

    EXPECT_TRUE(platform::trace::RecordedMessages().empty());
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
}

}  // namespace
