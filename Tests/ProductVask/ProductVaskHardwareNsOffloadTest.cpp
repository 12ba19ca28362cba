/*
 * Checks neighbor-solicitation offload, which programs the target IPv6 addresses of a list of
 * records into the PHY and then enables the offload. OffloadTest supplies the component and a log
 * of the PHY and receive-control calls it makes, and List builds the record list from the compact
 * target notation described below. The tests trace the order of calls and the slot indices for
 * good lists, refusal of bad lists before any call is made, a write that fails midway, and
 * disabling.
 */
#include "ProductVask/ProductVaskHardwareNsOffload.h"

#include "OffloadTestDoubles.h"

namespace {

using namespace productvask_testing;
using hardware_abstraction::HardwareNsOffloadParameters;
using hardware_abstraction::Ipv6Address;
using product_vask::ProductVaskHardwareNsOffload;
using NsList = kstd::Vector<kstd::SharedPointer<HardwareNsOffloadParameters>>;

// A target as the tests write it: 0 is the unspecified address, n > 0 an
// address whose last byte is n, -1 an empty reference.
using Targets = std::vector<int>;

class HardwareNsOffloadTest : public OffloadTest<ProductVaskHardwareNsOffload> {
protected:
    // One record per entry of `records`; an empty Targets with `emptyRecord`
    // set stands for an empty record reference.
    NsList List(const std::vector<Targets>& records, int emptyRecordAt = -1)
    {
        NsList list;
        // The list is sized first, so a skipped record stays an empty reference at its position.
        EXPECT_EQ(kstd::ResizeVector(list, records.size()), STATUS_SUCCESS);
        for (size_t r = 0; r < records.size(); ++r) {
            if (int(r) == emptyRecordAt) {
                continue;
            }
            auto record = kstd::MakeShared<HardwareNsOffloadParameters>(testing_support::sc_testTag);
            EXPECT_TRUE(record);
            // Sized the same way, so a -1 target leaves an empty address reference in its slot.
            EXPECT_EQ(kstd::ResizeVector(record->targetIpv6Addresses, records[r].size()), STATUS_SUCCESS);
            for (size_t i = 0; i < records[r].size(); ++i) {
                const int target = records[r][i];
                if (target < 0) {
                    continue;
                }
                UINT8 bytes[16] = {};
                // Non-zero targets start with 0x20 0x01 and end in n, which the log shows as
                // "..:n"; 0 stays all zero, the unspecified address.
                if (target > 0) {
                    bytes[0] = 0x20;
                    bytes[1] = 0x01;
                    bytes[15] = static_cast<UINT8>(target);
                }
                record->targetIpv6Addresses[i] = kstd::MakeShared<Ipv6Address>(testing_support::sc_testTag, bytes);
            }
            list[r] = record;
        }
        return list;
    }
};

TEST_F(HardwareNsOffloadTest, AddressesFillTheSlotsDenselyInListOrderAndTheRestAreTakenOutOfAnswering)
{
    struct Case {
        const char* name;
        std::vector<Targets> records;
        OffloadCalls calls;
    } const cases[] = {
        {"one record with unspecified entries",
         {{0, 1, 0, 2}},
         {"AcceptBroadcast()", "ProgramIpv6Address(..:1, 0)", "ProgramIpv6Address(..:2, 1)", "InvalidateIpv6Addresses(2)",
          "SetNsOffloadEnabled(true)"}},
        {"four addresses over two records",
         {{1, 2}, {3, 0, 4}},
         {"AcceptBroadcast()", "ProgramIpv6Address(..:1, 0)", "ProgramIpv6Address(..:2, 1)", "ProgramIpv6Address(..:3, 2)",
          "ProgramIpv6Address(..:4, 3)", "InvalidateIpv6Addresses(4)", "SetNsOffloadEnabled(true)"}},
        {"only the unspecified address",
         {{0}},
         {"AcceptBroadcast()", "InvalidateIpv6Addresses(0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offload->EnableNsOffload(List(c.records)), STATUS_SUCCESS);
        EXPECT_EQ(log.Take(), c.calls);
    }
    EXPECT_TRUE(LogMessages().empty());
}

// The whole list is looked at before anything is written, so input the PHY
// cannot take leaves the previous addresses and enable in force.
TEST_F(HardwareNsOffloadTest, BadListsAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        std::vector<Targets> records;
        int emptyRecordAt;
        NTSTATUS status;
        std::vector<std::u16string> messages;
    } const cases[] = {
        {"an empty list", {}, -1, STATUS_UNSUCCESSFUL, {}},
        {"more addresses than the PHY holds", {{1, 2, 3}, {4, 5, 6}}, -1, STATUS_INVALID_PARAMETER,
         {u"CheckList(list) Failed with status 0xC000000D"}},
        {"an empty record", {{1}, {}}, 1, STATUS_INVALID_PARAMETER,
         {u"record is null", u"CheckList(list) Failed with status 0xC000000D"}},
        {"an empty address after a good one", {{1, -1}}, -1, STATUS_INVALID_PARAMETER,
         {u"ipv6Address is null", u"CheckList(list) Failed with status 0xC000000D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink->calls.clear();
        EXPECT_EQ(offload->EnableNsOffload(List(c.records, c.emptyRecordAt)), c.status);
        EXPECT_TRUE(log.Take().empty());
        EXPECT_EQ(LogMessages(), c.messages);
    }
}

TEST_F(HardwareNsOffloadTest, AFailedWriteStopsAtOnceAndLeavesTheOffloadAsItWas)
{
    // The second address write fails, so the calls after it must never be made.
    log.FailOn("ProgramIpv6Address(..:2, 1)", STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(offload->EnableNsOffload(List({{1, 2, 3}})), STATUS_DEVICE_DATA_ERROR);
    // Programming stops at the failing index: no invalidation and no enable follow it.
    EXPECT_EQ(log.Take(), (OffloadCalls{"AcceptBroadcast()", "ProgramIpv6Address(..:1, 0)", "ProgramIpv6Address(..:2, 1)"}));
    // The PHY call and the component's own write step each report the failure, innermost first.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::u16string>{
                  u"m_phy->ProgramIpv6Address(kstd::move(ipv6Address), index) Failed with status 0xC000009C",
                  u"WriteIpv6ToHardware(kstd::move(ipv6Address), ipv6AddressIndex) Failed with status 0xC000009C"}));
    for (const auto& call : sink->calls) {
        EXPECT_EQ(call.fileNumber, ULONG(SourceFileProductVaskHardwareNsOffload));
    }
}

TEST_F(HardwareNsOffloadTest, DisableOnlyTellsThePhyAndTheOffloadKindIsTwo)
{
    ASSERT_EQ(offload->EnableNsOffload(List({{1}})), STATUS_SUCCESS);
    (void)log.Take();
    EXPECT_EQ(offload->DisableNsOffload(), STATUS_SUCCESS);
    EXPECT_EQ(log.Take(), (OffloadCalls{"SetNsOffloadEnabled(false)"}));
    EXPECT_EQ(offload->GetOffloadKind(), 2u);
}

}  // namespace
