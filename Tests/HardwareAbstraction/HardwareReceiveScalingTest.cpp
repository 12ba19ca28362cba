/*
 * Tests the receive-scaling component through a subclass whose key and table setters only record
 * into the base's two event histories, while Enable and Disable do nothing. The tests check the
 * text of the configuration flags, the Dump output, the format of history entries, that histories
 * keep their own copies and that failed allocations add no entry. Each test gets a fresh component
 * parented at the fixture's root and built with its lock factory, and TearDown deletes it before
 * the base fixture tears the tree down. History text is read through DumpBody and then searched
 * with Occurrences.
 */
#include "HardwareAbstraction/HardwareReceiveScaling.h"

#include <gtest/gtest.h>

#include "HardwareAbstraction/HashSecretKeyHistoryEntry.h"
#include "HardwareAbstraction/IndirectionTableHistoryEntry.h"
#include "HardwareTreeTest.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"

using namespace hardware_abstraction;
using namespace hardware_testing;

namespace {

// Records every write it accepts, as the product does before programming.
class TestReceiveScaling final : public HardwareReceiveScaling {
public:
    TestReceiveScaling(ObjectTreeNode* parent, const kstd::SharedPointer<LockFactory>& lockFactory)
        : HardwareReceiveScaling(kstd::WString(u"Receive Scaling"), parent, lockFactory)
    {
    }

    // Both succeed without side effects, so the tests exercise only the recording paths; the queue
    // count passed to Enable is ignored.
    NTSTATUS Enable(UINT32) override { return STATUS_SUCCESS; }
    NTSTATUS Disable() override { return STATUS_SUCCESS; }
    // Each accepted key is recorded before success is returned, so every successful call should
    // add one entry to the key history, as the key test checks after two calls.
    NTSTATUS SetHashSecretKey(const kstd::Vector<UINT8>& key) override
    {
        RecordHashSecretKey(key);
        return STATUS_SUCCESS;
    }
    NTSTATUS SetIndirectionTable(kstd::Vector<IndirectionTableEntry>& table) override
    {
        RecordIndirectionTable(table);
        return STATUS_SUCCESS;
    }

    EventHistory& KeyHistory() { return *m_hashSecretKeyHistory; }
    EventHistory& TableHistory() { return *m_indirectionTableHistory; }
};

std::u16string HistoryText(EventHistory& history)
{
    DumpRecorder dump;
    history.DumpBody(dump, 0, false);
    return dump.text;
}

size_t Occurrences(const std::u16string& text, const std::u16string& piece)
{
    size_t count = 0;
    // Restarting one past each hit also counts overlapping matches: "aa" in "aaa" is found at 0
    // and then at 1, giving 2. An empty text gives 0.
    for (size_t at = text.find(piece); at != std::u16string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

kstd::Vector<IndirectionTableEntry> TwoEntryTable()
{
    // Entry 0 maps to queue 1 with a success status; entry 1's status is never set, and the table
    // test expects its default to print as 0xC0000001.
    kstd::Vector<IndirectionTableEntry> table(2);
    table[0].index = 0;
    table[0].queueId = 1;
    table[0].status = STATUS_SUCCESS;
    table[1].index = 1;
    table[1].queueId = 0;
    return table;
}

class HardwareReceiveScalingTest : public HardwareTreeTest {
protected:
    void SetUp() override
    {
        HardwareTreeTest::SetUp();
        scaling = new TestReceiveScaling(root, lockFactory);
    }
    void TearDown() override
    {
        delete scaling;
        HardwareTreeTest::TearDown();
    }

    TestReceiveScaling* scaling = nullptr;
};

TEST_F(HardwareReceiveScalingTest, ConfigurationTextsNameEveryFlag)
{
    // Hash types print one name per set bit, each followed by a separator: 0x11 sets the first and
    // fifth flags, IPv4 and TCP, and 0x3F sets all six. When none of the six bits is set, as with
    // 0 or 0x40, the text is None; unknown function and target values print their default names.
    EXPECT_EQ(Text(HashTypesToString(0x11)), u"IPv4, TCP, ");
    EXPECT_EQ(Text(HashTypesToString(0x3F)), u"IPv4, IPv4Options, IPv6, IPv6Extensions, TCP, UDP, ");
    EXPECT_EQ(Text(HashTypesToString(0)), u"None");
    EXPECT_EQ(Text(HashTypesToString(0x40)), u"None");
    EXPECT_EQ(Text(HashFunctionToString(0)), u"None");
    EXPECT_EQ(Text(HashFunctionToString(1)), u"Toeplitz");
    EXPECT_EQ(Text(UnhashedTargetTypeToString(0)), u"Unspecified");
    EXPECT_EQ(Text(UnhashedTargetTypeToString(1)), u"HashIndex");
    EXPECT_EQ(Text(UnhashedTargetTypeToString(2)), u"Unspecified");
}

TEST_F(HardwareReceiveScalingTest, DumpShowsTheConfiguredState)
{
    DumpRecorder before;
    scaling->Dump(before);
    EXPECT_EQ(before.text, u"m_enabled = false\n\nIndirection table size: 0\nUnhashed target type: Unspecified\n"
                           u"Unhashed target index: 0\nSupported hash types: None\nSupported protocol types: None\n");

    // Enabled state, table size, unhashed target type and index, hash function and hash types each
    // replace their default in the second dump.
    scaling->SetEnabled(true);
    scaling->SetIndirectionTableSize(128);
    scaling->SetUnhashedTarget(sc_unhashedTargetHashIndex, 5);
    scaling->SetHashFunction(sc_receiveScalingHashFunctionToeplitz);
    scaling->SetHashTypes(sc_receiveScalingHashTypeIpv4 | sc_receiveScalingHashTypeTcp);

    DumpRecorder after;
    scaling->Dump(after);
    EXPECT_EQ(after.text, u"m_enabled = true\n\nIndirection table size: 128\nUnhashed target type: HashIndex\n"
                          u"Unhashed target index: 5\nSupported hash types: Toeplitz\n"
                          u"Supported protocol types: IPv4, TCP, \n");
}

TEST_F(HardwareReceiveScalingTest, TableEntryPrintsItsStampAndOneLinePerTableEntry)
{
    IndirectionTableHistoryEntry entry(TwoEntryTable());

    DumpRecorder dump;
    entry.Dump(dump, 0);
    // The stamp's value varies from run to run, so only its prefix is checked, and the rest of the
    // text is compared from the first newline on.
    ASSERT_EQ(dump.text.rfind(u"Time stamp: ", 0), 0u);
    size_t stampEnd = dump.text.find(u'\n');
    EXPECT_EQ(dump.text.substr(stampEnd + 1), u"[0] Queue ID: 1, Status: 0x0\n[1] Queue ID: 0, Status: 0xC0000001\n");

    // Print writes nothing, and Dump with 1 as its second argument writes nothing either.
    DumpRecorder printed;
    entry.Print(printed, 0);
    entry.Dump(printed, 1);
    EXPECT_TRUE(printed.text.empty());
}

TEST_F(HardwareReceiveScalingTest, KeyHistoryHoldsOneStampPerKeyAndNoKeyByte)
{
    kstd::Vector<UINT8> key(40);
    for (SIZE_T index = 0; index < key.GetSize(); ++index) {
        key[index] = UINT8('A' + index % 26);
    }
    ASSERT_EQ(scaling->SetHashSecretKey(key), STATUS_SUCCESS);
    ASSERT_EQ(scaling->SetHashSecretKey(key), STATUS_SUCCESS);

    // Past the history's own two lines and the empty line, every line is a stamp.
    std::u16string text = HistoryText(scaling->KeyHistory());
    std::u16string entries = text.substr(text.find(u"\n\n") + 2);
    EXPECT_EQ(Occurrences(entries, u"\n"), 2u);
    EXPECT_EQ(Occurrences(entries, u"Time stamp: "), 2u);
    EXPECT_EQ(entries.rfind(u"Time stamp: ", 0), 0u);
    // The first newline is where the second stamp starts, so each entry is a single stamp line and
    // holds no key byte.
    EXPECT_EQ(entries.find(u"\nTime stamp: "), entries.find(u'\n'));

    HashSecretKeyHistoryEntry entry;
    DumpRecorder printed;
    entry.Print(printed, 0);
    entry.Dump(printed, 1);
    EXPECT_TRUE(printed.text.empty());
}

TEST_F(HardwareReceiveScalingTest, TableHistoryKeepsItsOwnCopyOfEachTable)
{
    {
        auto table = TwoEntryTable();
        ASSERT_EQ(scaling->SetIndirectionTable(table), STATUS_SUCCESS);
        // The table is changed after it is recorded and then destroyed at the end of the block;
        // the dump still shows queue 1, so the history holds its own copy.
        table[0].queueId = 7;
    }

    std::u16string text = HistoryText(scaling->TableHistory());
    EXPECT_EQ(Occurrences(text, u"Time stamp: "), 1u);
    EXPECT_EQ(Occurrences(text, u"[0] Queue ID: 1, Status: 0x0\n"), 1u);
}

TEST_F(HardwareReceiveScalingTest, WritesThatCannotBeRecordedAreLeftOut)
{
    auto table = TwoEntryTable();
    kstd::Vector<UINT8> key(4);

    // First only vector allocations, tagged kvec, fail; then every allocation fails for both
    // record calls. The record methods return nothing, so the only evidence is that neither
    // history gained an entry.
    platform::pool::FailTag(platform::pool::MakeTag("kvec"));
    scaling->RecordIndirectionTable(table);
    platform::pool::ClearFailures();
    platform::pool::FailAll();
    scaling->RecordHashSecretKey(key);
    scaling->RecordIndirectionTable(table);
    platform::pool::ClearFailures();

    EXPECT_EQ(scaling->TableHistory().GetEntryCount(), 0u);
    EXPECT_EQ(scaling->KeyHistory().GetEntryCount(), 0u);
}

TEST_F(HardwareReceiveScalingTest, EveryAllocationFailureWhileRecordingLeavesTheHistoryAsItWas)
{
    auto table = TwoEntryTable();
    // Each allocation made while recording the table is failed in turn, and the second lambda
    // resets the history between runs. A run counts as a success only when exactly one entry is
    // present afterwards. The text copy is passed as an optional allocation.
    auto result = testing_support::SweepAllocationFailures(
        [&] {
            scaling->RecordIndirectionTable(table);
            return scaling->TableHistory().GetEntryCount() == 1 ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] { scaling->TableHistory().ResetStatistics(true); },
        testing_support::OptionalAllocations{testing_support::sc_textCopy});

    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 4u);
    EXPECT_EQ(result.toleratedRuns, 6u);
}

TEST_F(HardwareReceiveScalingTest, BothHistoriesAreInfoNodesOfTheComponent)
{
    std::vector<std::u16string> names;
    for (const auto& node : scaling->GetInfoNodes()) {
        names.push_back(Text(node->GetName()));
        EXPECT_EQ(node->GetImportance(), 1000u);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Hash Secret Key History", u"Indirection Table History"}));
    EXPECT_EQ(scaling->KeyHistory().GetLimit(), 32u);
    EXPECT_EQ(scaling->TableHistory().GetLimit(), 32u);
}

}  // namespace
