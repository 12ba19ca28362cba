/*
 * Tests the group that reads counter registers through a mapped-I/O accessor and keeps a 64-bit
 * running total for each counter. The group reads at dump and export time. The dump shows the
 * total since the last reset, and the export shows the total since creation. In the simulated
 * controller each read returns what was counted since the previous read. The fixture maps the
 * registers and builds the group under root; an accessor must be bound before counters can be
 * added.
 */
#include "HardwareAbstraction/HardwareCounterGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Support/AllocationSweep.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TreeTestDoubles.h"

namespace {

using os_resources::MemoryMappedIoAccessor;
using testing_support::DumpRecorder;
using testing_support::RecordingLogSink;
using testing_support::TestNode;
using testing_support::AttributeRecorder;

constexpr ULONG kGoodPackets = 0x4074;
constexpr ULONG kCollisions = 0x4028;
constexpr ULONG kStatus = 0x8;

class HardwareCounterGroupTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        // The status register is given this value before the register window is mapped.
        controller->Registers().Poke(kStatus, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        group = std::make_unique<HardwareCounterGroup>(kstd::WString(u"Rx Counters"), root.get(), 1000);
    }

    void TearDown() override
    {
        group.reset();
        MappedDeviceTest::TearDown();
    }

    // Binds the fixture's accessor and then adds the counters in list order. A failed ASSERT here
    // returns only from this helper, not from the calling test.
    void BindAndAdd(std::initializer_list<std::pair<const char16_t*, ULONG>> counters)
    {
        ASSERT_EQ(group->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor)), STATUS_SUCCESS);
        for (const auto& counter : counters) {
            ASSERT_EQ(group->AddCounter(testing_support::W(counter.first), counter.second), STATUS_SUCCESS);
        }
    }

    // Raises the simulated counter; the next read of that register returns the amount.
    void Count(ULONG offset, ULONG amount) { controller->Registers().AddToCounter(offset, amount); }

    std::u16string DumpText()
    {
        DumpRecorder writer;
        group->Dump(writer);
        return writer.text;
    }

    std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> Export()
    {
        AttributeRecorder recorder;
        group->ExportAttributes(recorder);
        return recorder.attributes;
    }

    std::unique_ptr<HardwareCounterGroup> group;
};

TEST_F(HardwareCounterGroupTest, ReadsAccumulateAndAResetOnlyMovesTheBaselineOfTheDump)
{
    BindAndAdd({{u"Good Packets Received", kGoodPackets}});
    Count(kGoodPackets, 5);
    EXPECT_EQ(DumpText(), u"Good Packets Received = 5\n");
    Count(kGoodPackets, 7);
    EXPECT_EQ(DumpText(), u"Good Packets Received = 12\n");

    group->ResetStatistics();
    // Each of the two dumps read the register once; ResetStatistics added no read.
    EXPECT_EQ(controller->Log().CountReads(kGoodPackets), 2u);  // the reset does not touch the register
    Count(kGoodPackets, 3);
    EXPECT_EQ(DumpText(), u"Good Packets Received = 3\n");
    // The export gives the total since creation.
    using Row = std::tuple<std::u16string, std::u16string, std::u16string>;
    // 5 + 7 + 3 = 15: the reset moved only the dump's baseline, not the running total.
    EXPECT_EQ(Export(), (std::vector<Row>{Row{u"Rx Counters", u"Good Packets Received", u"15"}}));
}

TEST_F(HardwareCounterGroupTest, CountersAreDumpedAndExportedInTheOrderTheyWereAdded)
{
    BindAndAdd({{u"Collisions", kCollisions}, {u"Good Packets Received", kGoodPackets}, {u"Collisions", kCollisions}});
    // Adding a name and offset that are already listed is accepted and counted again.
    EXPECT_EQ(group->GetCounterCount(), 3u);
    Count(kCollisions, 4);
    Count(kGoodPackets, 9);
    // Both counters of the same register share what each read finds.
    EXPECT_EQ(DumpText(), u"Collisions = 4\nGood Packets Received = 9\nCollisions = 0\n");
    using Row = std::tuple<std::u16string, std::u16string, std::u16string>;
    EXPECT_EQ(Export(), (std::vector<Row>{Row{u"Rx Counters", u"Collisions", u"4"},
                                          Row{u"Rx Counters", u"Good Packets Received", u"9"},
                                          Row{u"Rx Counters", u"Collisions", u"0"}}));
}

// A sink that keeps numbers gets the 64-bit totals themselves, not their text.
TEST_F(HardwareCounterGroupTest, TotalsReachTheNumericEntryOfTheSinkAsSixtyFourBitValues)
{
    // Overrides both entries, and counts text calls only to prove that none are made for counter
    // totals.
    struct NumericSink : AttributeSink {
        void AddAttribute(const kstd::WString&, const kstd::WString& attributeName, ULONG64 value) override
        {
            numbers.emplace_back(testing_support::Text(attributeName), value);
        }
        void AddAttribute(const kstd::WString&, const kstd::WString&, const kstd::WString&) override { ++texts; }
        std::vector<std::pair<std::u16string, ULONG64>> numbers;
        int texts = 0;
    } sink;
    BindAndAdd({{u"Octets", kGoodPackets}});
    // The first export reads 0xFFFFFFFF and the second adds 2, giving 0x100000001, which needs
    // more than 32 bits.
    Count(kGoodPackets, 0xFFFFFFFF);
    group->ExportAttributes(sink);
    Count(kGoodPackets, 2);
    // The first export's entry is dropped so that only the second one is compared.
    sink.numbers.clear();
    group->ExportAttributes(sink);
    EXPECT_EQ(sink.texts, 0);
    EXPECT_EQ(sink.numbers, (std::vector<std::pair<std::u16string, ULONG64>>{{u"Octets", 0x100000001ULL}}));
}

TEST_F(HardwareCounterGroupTest, AllOnesWithAPresentDeviceIsACount)
{
    BindAndAdd({{u"Octets", kGoodPackets}});
    // A read of all ones while the device is present counts as a value, and the accessor stays
    // Available; a following read of 1 gives 4294967296.
    Count(kGoodPackets, 0xFFFFFFFF);
    EXPECT_EQ(DumpText(), u"Octets = 4294967295\n");
    Count(kGoodPackets, 1);
    EXPECT_EQ(DumpText(), u"Octets = 4294967296\n");
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateAvailable);
}

TEST_F(HardwareCounterGroupTest, RemovedDeviceAddsNothingAndMarksTheWindowRemoved)
{
    BindAndAdd({{u"Octets", kGoodPackets}});
    Count(kGoodPackets, 6);
    EXPECT_EQ(DumpText(), u"Octets = 6\n");
    // After the device is removed the dump adds nothing, keeps the 6, and the accessor is marked
    // Removed.
    controller->SurpriseRemove();
    EXPECT_EQ(DumpText(), u"Octets = 6\n");
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
}

TEST_F(HardwareCounterGroupTest, UnavailableWindowIsNotReadAndTheTotalStands)
{
    BindAndAdd({{u"Octets", kGoodPackets}});
    Count(kGoodPackets, 6);
    EXPECT_EQ(DumpText(), u"Octets = 6\n");
    // In the Unavailable state, neither the dump nor the export reads the register: the 2 counted
    // afterwards never reach the total, and the access log stays empty.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    Count(kGoodPackets, 2);
    // The log is cleared after Count, so any access recorded from here on could only come from the
    // group.
    controller->Log().Clear();
    EXPECT_EQ(DumpText(), u"Octets = 6\n");
    using Row = std::tuple<std::u16string, std::u16string, std::u16string>;
    EXPECT_EQ(Export(), (std::vector<Row>{Row{u"Rx Counters", u"Octets", u"6"}}));
    EXPECT_TRUE(controller->Log().Empty());
}

TEST_F(HardwareCounterGroupTest, CountersNeedAnAccessorFirst)
{
    // Before any Bind, AddCounter answers not-ready and lists nothing. An empty accessor is
    // refused, and the group stays unbound.
    EXPECT_EQ(group->AddCounter(kstd::WString(u"Octets"), kGoodPackets), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(group->GetCounterCount(), 0u);
    EXPECT_EQ(group->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(group->AddCounter(kstd::WString(u"Octets"), kGoodPackets), STATUS_DEVICE_NOT_READY);
    // Traced only.
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(HardwareCounterGroupTest, GroupWithoutCountersDumpsAndExportsNothing)
{
    // An empty list binds the accessor and adds nothing; with no counters, neither dump nor export
    // touches a register.
    BindAndAdd({});
    EXPECT_EQ(DumpText(), u"");
    EXPECT_TRUE(Export().empty());
    EXPECT_TRUE(controller->Log().Empty());
    EXPECT_TRUE(group->IsDumpable());
}

TEST_F(HardwareCounterGroupTest, CounterThatCannotBeKeptIsNotReportedAsAdded)
{
    // The fixture's group is dropped so that each sweep run builds its own.
    group.reset();
    SIZE_T expected = 0;
    // The first lambda builds, binds and adds under the sweep, and the second clears the group
    // between runs. The expected count follows the returned status, so a failed AddCounter must
    // never leave a counter listed.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            group = std::make_unique<HardwareCounterGroup>(kstd::WString(u"Tx Counters"), root.get(), 1000);
            EXPECT_EQ(group->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor)), STATUS_SUCCESS);
            const NTSTATUS status = group->AddCounter(kstd::WString(u"Octets"), kGoodPackets);
            expected = status == STATUS_SUCCESS ? 1 : 0;
            EXPECT_EQ(group->GetCounterCount(), expected);
            return status;
        },
        [&] { group.reset(); },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 3u);
    EXPECT_EQ(result.toleratedRuns, 7u);
}

}  // namespace
