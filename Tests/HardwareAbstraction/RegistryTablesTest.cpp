/*
 * Checks RegistryTables, which keeps three ordered lists of registry keywords (integers with a
 * default and a range, booleans with a default, strings with a default text) and merges additions
 * into them. The helpers below flatten each list into plain rows, so a whole table compares
 * against an expected list in one EXPECT_EQ. A merge replaces an entry whose keyword matches
 * exactly, keeping its position, and appends new keywords at the end. Allocation failures are
 * injected through the test pool; they must turn GetStatus into STATUS_NO_MEMORY while the other
 * additions still go in.
 */
#include "HardwareAbstraction/RegistryTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"
#include "Support/WideText.h"

using hardware_abstraction::RegistryBooleanEntry;
using hardware_abstraction::RegistryIntegerEntry;
using hardware_abstraction::RegistryKeyword;
using hardware_abstraction::RegistryStringEntry;
using hardware_abstraction::RegistryTables;

namespace {

// Converts a counted UNICODE_STRING to text. Length is in bytes, so Length 6 gives three
// characters. A null Buffer yields empty text whatever Length says, instead of reading through the
// null pointer.
std::u16string KeywordText(const UNICODE_STRING& keyword)
{
    if (keyword.Buffer == nullptr) {
        return std::u16string();
    }
    return std::u16string(keyword.Buffer, keyword.Length / sizeof(WCHAR));
}

using testing_support::Text;

// One integer entry in a comparable form; operator== and the stream operator below let gtest
// compare whole vectors and print the rows that differ.
struct IntegerRow {
    std::u16string keyword;
    UINT32 defaultValue;
    UINT32 minimum;
    UINT32 maximum;
    bool operator==(const IntegerRow& other) const
    {
        return keyword == other.keyword && defaultValue == other.defaultValue && minimum == other.minimum &&
               maximum == other.maximum;
    }
};

// Each UTF-16 unit is narrowed to char only for printing; the keywords here are ASCII, so failure
// messages stay readable.
std::ostream& operator<<(std::ostream& stream, const IntegerRow& row)
{
    return stream << std::string(row.keyword.begin(), row.keyword.end()) << " " << row.defaultValue << " ("
                  << row.minimum << " to " << row.maximum << ")";
}

// Reads the table's vector by index in stored order, so comparing the result also checks that
// merges keep positions.
std::vector<IntegerRow> IntegerRows(const RegistryTables& tables)
{
    std::vector<IntegerRow> rows;
    const auto& entries = tables.GetIntegerEntries();
    for (SIZE_T index = 0; index < entries.GetSize(); ++index) {
        rows.push_back({KeywordText(entries[index].keyword), entries[index].defaultValue, entries[index].minimum,
                        entries[index].maximum});
    }
    return rows;
}

// Boolean defaults come out as int so they compare directly with the 0 and 1 values in
// sc_standardBooleans.
std::vector<std::pair<std::u16string, int>> BooleanRows(const RegistryTables& tables)
{
    std::vector<std::pair<std::u16string, int>> rows;
    const auto& entries = tables.GetBooleanEntries();
    for (SIZE_T index = 0; index < entries.GetSize(); ++index) {
        rows.emplace_back(KeywordText(entries[index].keyword), entries[index].defaultValue);
    }
    return rows;
}

std::vector<std::pair<std::u16string, std::u16string>> StringRows(const RegistryTables& tables)
{
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    const auto& entries = tables.GetStringEntries();
    for (SIZE_T index = 0; index < entries.GetSize(); ++index) {
        // Text turns the stored kstd::WString default into std::u16string for comparison.
        rows.emplace_back(KeywordText(entries[index].keyword), Text(entries[index].defaultValue));
    }
    return rows;
}

// Expected integer list of a default-built table, in stored order. Tests copy it and edit entries
// by index: index 2 is ITR and index 6 is *JumboPacket.
const std::vector<IntegerRow> sc_standardIntegers = {
    {u"*FlowControl", 3, 0, 3},
    {u"*TCPChecksumOffloadIPv4", 3, 0, 3},
    {u"ITR", 64, 0, 8191},
    {u"IdleTimeoutMs", 0, 0, 0xFFFFFFFF},
    {u"*SpeedDuplex", 0, 0, 2500},
    {u"WaitAutoNegComplete", 2, 0, 2},
    {u"*JumboPacket", 1514, 1514, 9014},
    {u"LatencyToleranceReporting", 1, 0, 2},
};

// Expected boolean defaults in stored order; tests below change index 1 (*RSS) and index 4 (*EEE).
const std::vector<std::pair<std::u16string, int>> sc_standardBooleans = {
    {u"*InterruptModeration", 1}, {u"*RSS", 0},        {u"*PMARPOffload", 1},
    {u"*PMNSOffload", 1},         {u"*EEE", 0},        {u"WakeOnMagicPacketFromS5", 1},
    {u"EnableD3ColdInS0", 1},     {u"SurpriseRemovalSupport", 0}, {u"LogLinkStateEvent", 1},
    {u"LogWolEvent", 0},          {u"FakeRxLinkSpeed", 0},
};

// Expected string defaults; merge tests replace the text at index 0 or index 1.
const std::vector<std::pair<std::u16string, std::u16string>> sc_standardStrings = {
    {u"DataCollectorPath", u"c:\\temp"},
    {u"DriverDesc", u"Olvex(R) Ethernet"},
};

class RegistryTablesTest : public testing_support::PoolCheckedTest {};

TEST_F(RegistryTablesTest, StandardListsHoldEveryKeywordWithItsDefaultAndRangeInOrder)
{
    RegistryTables tables;

    // A default-built table must report success and hold exactly the three standard lists.
    EXPECT_EQ(tables.GetStatus(), STATUS_SUCCESS);
    EXPECT_EQ(IntegerRows(tables), sc_standardIntegers);
    EXPECT_EQ(BooleanRows(tables), sc_standardBooleans);
    EXPECT_EQ(StringRows(tables), sc_standardStrings);
}

TEST_F(RegistryTablesTest, KeywordsAreCountedWithoutTheirTerminator)
{
    RegistryTables tables;
    // Index 2 is ITR. Its three characters give a Length of 6 bytes, and MaximumLength counts one
    // more character, room for the terminator.
    const UNICODE_STRING& itr = tables.GetIntegerEntries()[2].keyword;

    EXPECT_EQ(itr.Length, 3 * sizeof(WCHAR));
    EXPECT_EQ(itr.MaximumLength, 4 * sizeof(WCHAR));
}

TEST_F(RegistryTablesTest, MergeReplacesTheEntryOfTheSameKeywordInPlaceAndAppendsOthers)
{
    RegistryTables tables;
    std::vector<IntegerRow> expected = sc_standardIntegers;

    // ITR already exists, so its entry at index 2 is overwritten in place, minimum and maximum
    // included, and the list does not grow.
    tables.MergeIntegerEntries({{RegistryKeyword(u"ITR"), 100, 0, 200}});
    expected[2] = {u"ITR", 100, 0, 200};
    EXPECT_EQ(IntegerRows(tables), expected);

    // Keywords compare exactly: a different case is a new keyword.
    tables.MergeIntegerEntries({{RegistryKeyword(u"itr"), 5, 1, 9}});
    expected.push_back({u"itr", 5, 1, 9});
    EXPECT_EQ(IntegerRows(tables), expected);

    // A prefix or an extension of a keyword is another keyword as well.
    tables.MergeIntegerEntries({{RegistryKeyword(u"IT"), 1, 1, 1}, {RegistryKeyword(u"ITRX"), 2, 2, 2}});
    expected.push_back({u"IT", 1, 1, 1});
    expected.push_back({u"ITRX", 2, 2, 2});
    EXPECT_EQ(IntegerRows(tables), expected);
    EXPECT_EQ(tables.GetStatus(), STATUS_SUCCESS);
}

TEST_F(RegistryTablesTest, KeywordTwiceInOneMergeIsAppendedOnceAndTakesTheSecondValues)
{
    RegistryTables tables;

    // Neither addition matches a standard keyword. The first is appended and the second then
    // matches it, so a single last row holds 3, 2, 4.
    tables.MergeIntegerEntries({{RegistryKeyword(u"NumberOfPhyRetries"), 1, 1, 5},
                                {RegistryKeyword(u"NumberOfPhyRetries"), 3, 2, 4}});

    std::vector<IntegerRow> expected = sc_standardIntegers;
    expected.push_back({u"NumberOfPhyRetries", 3, 2, 4});
    EXPECT_EQ(IntegerRows(tables), expected);
}

TEST_F(RegistryTablesTest, BooleanMergeChangesOnlyTheDefault)
{
    RegistryTables tables;
    EXPECT_EQ(BooleanRows(tables)[1], std::make_pair(std::u16string(u"*RSS"), 0));

    // *RSS at index 1 takes the default 1 in place, and ULPMode is appended.
    tables.MergeBooleanEntries({{RegistryKeyword(u"*RSS"), 1}, {RegistryKeyword(u"ULPMode"), 1}});

    auto expected = sc_standardBooleans;
    expected[1].second = 1;
    expected.emplace_back(u"ULPMode", 1);
    EXPECT_EQ(BooleanRows(tables), expected);
}

TEST_F(RegistryTablesTest, StringMergeKeepsItsOwnCopyOfTheText)
{
    RegistryTables tables;
    {
        kstd::Vector<RegistryStringEntry> additions(2);
        additions[0].keyword = RegistryKeyword(u"DriverDesc");
        additions[0].defaultValue = kstd::WString(u"Other Ethernet");
        additions[1].keyword = RegistryKeyword(u"ExtraText");
        additions[1].defaultValue = kstd::WString(u"extra");
        tables.MergeStringEntries(additions);
    }

    auto expected = sc_standardStrings;
    expected[1].second = u"Other Ethernet";
    expected.emplace_back(u"ExtraText", u"extra");
    EXPECT_EQ(StringRows(tables), expected);
    // The replaced text at index 1 must still have a buffer after the source vector is gone.
    EXPECT_NE(tables.GetStringEntries()[1].defaultValue.GetBuffer(), nullptr);
}

TEST_F(RegistryTablesTest, EmptyAdditionsChangeNothing)
{
    RegistryTables tables;
    // Capacity is recorded so the test also shows that an empty merge does not reallocate the
    // integer vector.
    SIZE_T capacity = tables.GetIntegerEntries().GetCapacity();

    tables.MergeIntegerEntries({});
    tables.MergeBooleanEntries({});
    tables.MergeStringEntries({});

    EXPECT_EQ(IntegerRows(tables), sc_standardIntegers);
    EXPECT_EQ(tables.GetIntegerEntries().GetCapacity(), capacity);
    EXPECT_EQ(BooleanRows(tables), sc_standardBooleans);
    EXPECT_EQ(StringRows(tables), sc_standardStrings);
}

TEST_F(RegistryTablesTest, AbsentKeywordTextCountsAsTheEmptyKeyword)
{
    RegistryTables tables;
    // Length claims four bytes but Buffer is null. It is read as the empty keyword, so both
    // additions name the same keyword.
    UNICODE_STRING absent{4, 4, nullptr};
    UNICODE_STRING empty = RegistryKeyword(u"");

    tables.MergeIntegerEntries({{absent, 1, 0, 1}, {empty, 2, 0, 2}});

    ASSERT_EQ(tables.GetIntegerEntries().GetSize(), sc_standardIntegers.size() + 1);
    // The two additions produce one appended row, at index 8 right after the eight standard
    // integers. It holds the second addition's default of 2, as with any repeated keyword.
    EXPECT_EQ(tables.GetIntegerEntries()[8].defaultValue, 2u);
}

TEST_F(RegistryTablesTest, ConstructorMergesIntegerThenBooleanThenStringAdditions)
{
    kstd::Vector<RegistryStringEntry> strings(1);
    strings[0].keyword = RegistryKeyword(u"DataCollectorPath");
    strings[0].defaultValue = kstd::WString(u"d:\\logs");

    // *JumboPacket (index 6) takes 9014 in place and the new integer is appended. *EEE (boolean
    // index 4) becomes 1, and DataCollectorPath (string index 0) takes the new path.
    RegistryTables tables({{RegistryKeyword(u"*JumboPacket"), 9014, 1514, 9014},
                           {RegistryKeyword(u"DynamicLtrIntervalCheckMsec"), 1000, 10, 5000}},
                          {{RegistryKeyword(u"*EEE"), 1}}, strings);

    EXPECT_EQ(tables.GetStatus(), STATUS_SUCCESS);
    auto integers = sc_standardIntegers;
    integers[6].defaultValue = 9014;
    integers.push_back({u"DynamicLtrIntervalCheckMsec", 1000, 10, 5000});
    EXPECT_EQ(IntegerRows(tables), integers);
    EXPECT_EQ(BooleanRows(tables)[4], std::make_pair(std::u16string(u"*EEE"), 1));
    EXPECT_EQ(StringRows(tables)[0].second, u"d:\\logs");
}

// An addition that cannot be stored used to vanish without a trace, and the
// device ran without the keyword; now the tables say so.
TEST_F(RegistryTablesTest, AdditionThatCannotBeAppendedMakesTheTablesReportNoMemory)
{
    RegistryTables tables;
    kstd::Vector<RegistryIntegerEntry> additions{{RegistryKeyword(u"First"), 1, 0, 1},
                                                 {RegistryKeyword(u"Second"), 2, 0, 2},
                                                 {RegistryKeyword(u"ITR"), 100, 0, 200}};

    // Only error-level messages under the hardware flag are captured, so the single message
    // checked below is the report of the failed addition.
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_ERROR);
    // The first pool allocation after this point fails. It falls on appending First, the first new
    // keyword in additions.
    platform::pool::FailNthAllocation(1);
    tables.MergeIntegerEntries(additions);
    platform::pool::ClearFailures();

    auto messages = platform::trace::ConsumerMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(messages[0].flag, TraceFlagHardware);
    EXPECT_EQ(messages[0].Texts(), std::vector<std::u16string>{u"First"});

    // The one addition is left out; the merge goes on with the next ones.
    auto expected = sc_standardIntegers;
    // ITR is replaced without any allocation, Second is appended, and only First is missing. The
    // status stays STATUS_NO_MEMORY even though later additions succeed.
    expected[2] = {u"ITR", 100, 0, 200};
    expected.push_back({u"Second", 2, 0, 2});
    EXPECT_EQ(IntegerRows(tables), expected);
    EXPECT_EQ(tables.GetStatus(), STATUS_NO_MEMORY);
}

TEST_F(RegistryTablesTest, StringReplacementThatCannotCopyKeepsTheOldTextAndReportsNoMemory)
{
    RegistryTables tables;
    kstd::Vector<RegistryStringEntry> additions(1);
    additions[0].keyword = RegistryKeyword(u"DriverDesc");
    additions[0].defaultValue = kstd::WString(u"Other Ethernet");

    // Every allocation with this tag fails, so copying the new text fails. The old DriverDesc text
    // must stay unchanged rather than being emptied.
    platform::pool::FailTag(platform::pool::MakeTag("kstr"));
    tables.MergeStringEntries(additions);
    platform::pool::ClearFailures();

    EXPECT_EQ(StringRows(tables), sc_standardStrings);
    EXPECT_EQ(tables.GetStatus(), STATUS_NO_MEMORY);
}

TEST_F(RegistryTablesTest, EveryAllocationFailureWhileBuildingIsReportedAndLeavesNothingBehind)
{
    kstd::Vector<RegistryIntegerEntry> integers{{RegistryKeyword(u"NumberOfPhyRetries"), 1, 1, 5}};
    kstd::Vector<RegistryBooleanEntry> booleans{{RegistryKeyword(u"ULPMode"), 1}};
    kstd::Vector<RegistryStringEntry> strings(1);
    strings[0].keyword = RegistryKeyword(u"ExtraText");
    strings[0].defaultValue = kstd::WString(u"extra");
    RegistryTables* tables = nullptr;

    // Runs construction with one addition of each kind under injected allocation failures. The
    // first lambda builds the table and returns its status. The second deletes the table after
    // each run, so no pool memory is left over from a run.
    auto result = testing_support::SweepAllocationFailures(
        [&] {
            tables = new RegistryTables(integers, booleans, strings);
            return tables->GetStatus();
        },
        [&] {
            delete tables;
            tables = nullptr;
        });

    EXPECT_TRUE(result.succeeded);
    // The number of runs that reported failure is fixed at nine for these additions. It changes
    // whenever building them allocates a different number of times.
    EXPECT_EQ(result.failedRuns, 9u);
}

}  // namespace
