// The transmit and receive statistics groups over the modelled controller's
// clear-on-read registers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Pool.h"
#include "ProductVask/HardwareRxCounters.h"
#include "ProductVask/HardwareTxCounters.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"

namespace {

using os_resources::MemoryMappedIoAccessor;
using Row = std::tuple<std::u16string, std::u16string, std::u16string>;

// Widens each char to one char16_t by value, which only converts ASCII correctly; the tests pass
// it just the decimal digits from std::to_string.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One statistics register: its byte offset in the controller's window and the counter name its
// group is expected to export for it.
struct Register {
    ULONG offset;
    const char16_t* name;
};

// The transmit group's registers in the order its export is expected to list them; the tests index
// the export by this order, with row 3 being Total Packet Transmitted.
const std::vector<Register> kTransmitTable = {
    {0x4034, u"Transmit With No CRS"},
    {0x403C, u"Host Transmit Discarded Packets By MAC"},
    {0x4080, u"Good Packet Transmitted"},
    {0x40D4, u"Total Packet Transmitted"},
    {0x40D8, u"Packet Transmitted 64"},
    {0x40DC, u"Packet Transmitted 127"},
    {0x40E0, u"Packet Transmitted 255"},
    {0x40E4, u"Packet Transmitted 511"},
    {0x40E8, u"Packet Transmitted 1023"},
    {0x40EC, u"Packet Transmitted 1522"},
    {0x40F0, u"Multicast Packet Transmitted"},
    {0x40F4, u"Broadcast Packet Transmitted"},
    {0x40F8, u"TCP Segmentation Context"},
};

// The receive group's registers in expected export order; the reset test reads Missed Packets as
// row 2.
const std::vector<Register> kReceiveTable = {
    {0x4000, u"CRC Error"},
    {0x4004, u"Alignment Error"},
    {0x4010, u"Missed Packets"},
    {0x4014, u"Single Collision"},
    {0x4018, u"Excessive Collision"},
    {0x401C, u"Multiple Collision"},
    {0x4020, u"Late Collision"},
    {0x4028, u"Collision"},
    {0x402C, u"Receive Error"},
    {0x4030, u"Defer"},
    {0x4040, u"ReceiveLengthError"},
    {0x405C, u"Packet Receive 64"},
    {0x4060, u"Packet Receive 127"},
    {0x4064, u"Packet Receive 255"},
    {0x4068, u"Packet Receive 511"},
    {0x406C, u"Packet Receive 1023"},
    {0x4070, u"Packet Receive 1522"},
    {0x4074, u"Good Packet Receive"},
    {0x4078, u"Broadcast Packet Receive"},
    {0x407C, u"Multicast Packet Receive"},
    {0x40A0, u"Receive No Buffers"},
    {0x40A8, u"Receive Fragment"},
    {0x40D0, u"Total Packet Receive"},
    {0x4100, u"Interrupt Assertion"},
};

class HardwareStatisticsCountersTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        // Register 0x8 is given this value in the model before MapRegisters, so the mapping sees
        // it from the first access.
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
    }

    void TearDown() override
    {
        // The groups are destroyed before the base fixture tears down the root and the accessor
        // they were made with.
        tx.reset();
        rx.reset();
        MappedDeviceTest::TearDown();
    }

    // With `bind` false the groups get no accessor before AddCounters, which is the case the
    // unbound test checks. A failed ASSERT returns only from this helper, so AddCounters is
    // skipped and the calling test goes on.
    void MakeGroups(bool bind)
    {
        tx = std::make_unique<product_vask::HardwareTxCounters>(root.get());
        rx = std::make_unique<product_vask::HardwareRxCounters>(root.get());
        if (bind) {
            ASSERT_EQ(tx->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor)), STATUS_SUCCESS);
            ASSERT_EQ(rx->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor)), STATUS_SUCCESS);
        }
        tx->AddCounters();
        rx->AddCounters();
    }

    // Adds to the model's counter. Because the registers clear on read, the amount only builds up
    // between two reads by a group.
    void Count(ULONG offset, ULONG amount) { controller->Registers().AddToCounter(offset, amount); }

    // Each call reads the group's registers, and the tests rely on this when they export between
    // counts; a row is (group name, counter name, value as decimal text).
    static std::vector<Row> Export(HardwareCounterGroup& group)
    {
        testing_support::AttributeRecorder recorder;
        group.ExportAttributes(recorder);
        return recorder.attributes;
    }

    // The dump shows one "Name = value" line per counter, which the tests search for.
    static std::u16string DumpText(HardwareCounterGroup& group)
    {
        testing_support::DumpRecorder writer;
        group.Dump(writer);
        return writer.text;
    }

    std::unique_ptr<product_vask::HardwareTxCounters> tx;
    std::unique_ptr<product_vask::HardwareRxCounters> rx;
};

// Each register gets a count of its own (its place in the table times 3): the
// export shows every counter, in table order, under its name with the count
// of its own register.
TEST_F(HardwareStatisticsCountersTest, EachGroupHasItsTableOfRegistersInOrder)
{
    MakeGroups(true);
    struct Case {
        HardwareCounterGroup* group;
        const char16_t* groupName;
        const std::vector<Register>* table;
    };
    for (const Case& c : {Case{tx.get(), u"Tx Counters", &kTransmitTable}, Case{rx.get(), u"Rx Counters", &kReceiveTable}}) {
        // The char16_t name is narrowed one unit at a time to label the trace.
        SCOPED_TRACE(std::string(c.groupName, c.groupName + std::char_traits<char16_t>::length(c.groupName)));
        EXPECT_EQ(c.group->GetCounterCount(), c.table->size());
        EXPECT_EQ(testing_support::Text(c.group->GetName()), c.groupName);
        EXPECT_TRUE(c.group->IsDumpable());
        EXPECT_EQ(c.group->GetImportance(), 1000u);
        std::vector<Row> expected;
        for (size_t i = 0; i < c.table->size(); ++i) {
            // Register i gets 3 * (i + 1), giving 3, 6, 9 and so on, so that no two registers
            // share a value and a name paired with the wrong register fails the comparison.
            Count((*c.table)[i].offset, ULONG(3 * (i + 1)));
            expected.emplace_back(c.groupName, (*c.table)[i].name, Wide(std::to_string(3 * (i + 1))));
        }
        EXPECT_EQ(Export(*c.group), expected);
    }
}

TEST_F(HardwareStatisticsCountersTest, UnboundGroupsStayEmptyWithoutFailing)
{
    // Unbound groups add no counters, and dumping or exporting them neither touches the controller
    // model's log nor sends anything to the sink.
    MakeGroups(false);
    EXPECT_EQ(tx->GetCounterCount(), 0u);
    EXPECT_EQ(rx->GetCounterCount(), 0u);
    EXPECT_EQ(DumpText(*tx), u"");
    EXPECT_TRUE(Export(*rx).empty());
    EXPECT_TRUE(controller->Log().Empty());
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(HardwareStatisticsCountersTest, ReadsAddUpAndAResetMovesOnlyTheDumpsBaseline)
{
    MakeGroups(true);
    constexpr ULONG kMissedPackets = 0x4010;
    Count(kMissedPackets, 5);
    (void)Export(*rx);
    Count(kMissedPackets, 3);
    // The dump shows the total across both reads: 5 + 3 = 8.
    EXPECT_NE(DumpText(*rx).find(u"Missed Packets = 8\n"), std::u16string::npos);
    // The reset moves the dump's baseline to 8, so the next dump shows only 2.
    rx->ResetStatistics();
    Count(kMissedPackets, 2);
    EXPECT_NE(DumpText(*rx).find(u"Missed Packets = 2\n"), std::u16string::npos);
    const std::vector<Row> rows = Export(*rx);
    // The export ignores the reset baseline and shows the full total: 8 + 2 = 10.
    EXPECT_EQ(rows[2], (Row{u"Rx Counters", u"Missed Packets", u"10"}));
}

// The register is 32 bits wide and clears on read; the total is 64 bits: a
// register that counts past its width between two reads carries into the
// total's upper half.
TEST_F(HardwareStatisticsCountersTest, TotalCarriesWhenTheRegisterCountsPastItsWidthBetweenReads)
{
    MakeGroups(true);
    constexpr ULONG kTotalTransmitted = 0x40D4;
    Count(kTotalTransmitted, 0xFFFFFFF0);
    // 0xFFFFFFF0 is 4294967280, one read's worth of the register.
    EXPECT_EQ(Export(*tx)[3], (Row{u"Tx Counters", u"Total Packet Transmitted", u"4294967280"}));
    Count(kTotalTransmitted, 0x20);
    // Adding 0x20 (32) gives 4294967312, which is 0x100000010, so the total has carried into its
    // upper half.
    EXPECT_EQ(Export(*tx)[3], (Row{u"Tx Counters", u"Total Packet Transmitted", u"4294967312"}));
    // Past the width of the register itself, what is beyond it is not kept.
    Count(kTotalTransmitted, 0xFFFFFFFF);
    // The model's 32-bit register wraps, and 0xFFFFFFFF + 3 leaves 2, so the total only grows from
    // 4294967312 to 4294967314.
    Count(kTotalTransmitted, 3);
    EXPECT_EQ(Export(*tx)[3], (Row{u"Tx Counters", u"Total Packet Transmitted", u"4294967314"}));
}

// An allocation that fails while the counters are added loses at most the
// row it was made for: the others are there, in order, with their registers.
TEST_F(HardwareStatisticsCountersTest, AFailedAllocationLosesAtMostItsOwnRow)
{
    // Fails the n-th allocation of AddCounters for n = 1, 2, and so on, until a round where n is
    // past the last allocation and no failure is injected.
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        tx = std::make_unique<product_vask::HardwareTxCounters>(root.get());
        ASSERT_EQ(tx->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor)), STATUS_SUCCESS);
        // Armed after Bind, so only AddCounters' allocations are counted.
        platform::pool::FailNthAllocation(n);
        tx->AddCounters();
        const bool injected = platform::pool::InjectedFailureCount() != 0;
        // Cleared before the registers are set and exported, so only AddCounters can be affected
        // by the failure.
        platform::pool::ClearFailures();
        for (size_t i = 0; i < kTransmitTable.size(); ++i) {
            // Register i holds i + 1, so each row's value identifies its table entry.
            controller->Registers().Poke(kTransmitTable[i].offset, ULONG(i + 1));
        }
        const std::vector<Row> rows = Export(*tx);
        // With a failure injected, at most one row may be missing.
        ASSERT_GE(rows.size(), kTransmitTable.size() - (injected ? 1 : 0));
        ULONG previous = 0;
        for (const Row& row : rows) {
            const ULONG value = ULONG(std::stoul(std::string(std::get<2>(row).begin(), std::get<2>(row).end())));
            // Strictly rising values show that the rows are in table order with none repeated.
            ASSERT_GT(value, previous);
            previous = value;
            const std::u16string& name = std::get<1>(row);
            // A counter whose name could not be copied keeps its register.
            EXPECT_TRUE(name.empty() || name == kTransmitTable[value - 1].name);
        }
        tx.reset();
        // The first round with no injected failure must have every row, and it ends the loop.
        if (!injected) {
            EXPECT_EQ(rows.size(), kTransmitTable.size());
            break;
        }
    }
}

}  // namespace
