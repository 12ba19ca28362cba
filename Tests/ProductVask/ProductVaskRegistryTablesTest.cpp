/*
 * Checks the product registry tables in two ways. First it compares their keyword lists with the
 * standard tables. Then it reads them through the configuration initializer into a device's store.
 * The comparison requires the product integer and boolean entries to be the standard ones followed
 * by the product's own, in a fixed order. Each row of the reading test writes one value into a
 * reset registry, reads it into a fresh device and checks what the store holds.
 */
#include "ProductVask/ProductVaskRegistryTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/RegistryConfigurationInitializer.h"
#include "InterruptsTestSupport.h"
#include "Platform/Testing/Registry.h"
#include "Support/AllocationSweep.h"

namespace {

using testing_support::sc_testTag;
using testing_support::Text;

// Keyword lengths are byte counts, so dividing by sizeof(WCHAR) gives the character count; the
// buffer is copied by length, not read to a terminator.
std::vector<std::u16string> Keywords(const kstd::Vector<hardware_abstraction::RegistryIntegerEntry>& entries)
{
    std::vector<std::u16string> keywords;
    for (SIZE_T index = 0; index < entries.GetSize(); ++index) {
        keywords.emplace_back(entries[index].keyword.Buffer, entries[index].keyword.Length / sizeof(WCHAR));
    }
    return keywords;
}
// The same conversion for the boolean table; only the entry type differs.
std::vector<std::u16string> Keywords(const kstd::Vector<hardware_abstraction::RegistryBooleanEntry>& entries)
{
    std::vector<std::u16string> keywords;
    for (SIZE_T index = 0; index < entries.GetSize(); ++index) {
        keywords.emplace_back(entries[index].keyword.Buffer, entries[index].keyword.Length / sizeof(WCHAR));
    }
    return keywords;
}

class ProductVaskRegistryTablesTest : public testing_support::PoolCheckedTest {};

TEST_F(ProductVaskRegistryTablesTest, TheProductKeywordsFollowTheStandardOnesInTableOrder)
{
    hardware_abstraction::RegistryTables standard;
    product_vask::ProductVaskRegistryTables tables;
    ASSERT_EQ(tables.GetStatus(), STATUS_SUCCESS);

    // The vectors are compared element by element, so a product keyword placed between standard
    // ones, or in another order, fails the test.
    std::vector<std::u16string> integers = Keywords(standard.GetIntegerEntries());
    for (const char16_t* keyword : {u"*NumRssQueues", u"DynamicLtrIntervalCheckMsec",
                                    u"LsoWorkaroundFirstDescriptorLength", u"NumberOfPhyRetries"}) {
        integers.push_back(keyword);
    }
    EXPECT_EQ(Keywords(tables.GetIntegerEntries()), integers);
    std::vector<std::u16string> booleans = Keywords(standard.GetBooleanEntries());
    for (const char16_t* keyword :
         {u"ULPMode", u"DynamicPowerGating", u"EnablePhyRecoveryOnCorporate", u"EnableWaitForManageabilityToMoveToPcie",
          u"EnableLanphypcWorkaroundOnCorporate", u"EnableDeviceRestartOnHwFailure",
          u"DisableMasterResetOnD0EntryFromS0"}) {
        booleans.push_back(keyword);
    }
    EXPECT_EQ(Keywords(tables.GetBooleanEntries()), booleans);
    // String entries get no product keywords: the counts must match, and each default must equal
    // the standard default at the same index.
    ASSERT_EQ(tables.GetStringEntries().GetSize(), standard.GetStringEntries().GetSize());
    for (SIZE_T index = 0; index < tables.GetStringEntries().GetSize(); ++index) {
        EXPECT_EQ(Text(tables.GetStringEntries()[index].defaultValue),
                  Text(standard.GetStringEntries()[index].defaultValue));
    }
}

TEST_F(ProductVaskRegistryTablesTest, ATableThatCannotGrowSaysSo)
{
    // The lambda builds the tables afresh on each run and hands back GetStatus, so an allocation
    // failure inside the constructor can only show through that status.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures([] {
        product_vask::ProductVaskRegistryTables tables;
        return tables.GetStatus();
    });
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 18u);
}

// The tables read into a device's configuration store.
class ProductKeywordReadingTest : public productvask_testing::InterruptsTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InterruptsTest::SetUp());
        // The fake registry is reached through free functions and shared between tests, so it is
        // cleared on both sides of each test.
        platform::registry::Reset();
    }
    void TearDown() override
    {
        platform::registry::Reset();
        InterruptsTest::TearDown();
    }
    void Read()
    {
        // Uses a new initializer and a new table object on each call; Bind must succeed before
        // ReadConfiguration fills the device's store.
        framework::RegistryConfigurationInitializer initializer(root);
        ASSERT_EQ(initializer.Bind(kstd::MakeShared<product_vask::ProductVaskRegistryTables>(sc_testTag)),
                  STATUS_SUCCESS);
        ASSERT_EQ(initializer.ReadConfiguration(device), STATUS_SUCCESS);
    }
};

TEST_F(ProductKeywordReadingTest, DefaultsRangesAndWrongTypesOfTheProductKeywords)
{
    // Each row is one registry state. `boolean` picks the accessor that reads the result back,
    // `stored` picks how the value is written, and `expected` is what the store must hold.
    // Out-of-range values fall back to the default rather than being clamped: *NumRssQueues stored
    // as 3 reads back 1, and LsoWorkaroundFirstDescriptorLength stored as 4097 reads back 256,
    // while 0 lies inside its range and is kept.
    struct Case {
        const char16_t* keyword;
        bool boolean;
        enum { Absent, Number, Text, Binary } stored;
        ULONG number;
        const char16_t* text;
        ULONG expected;
    };
    const std::vector<Case> cases = {
        {u"*NumRssQueues", false, Case::Absent, 0, nullptr, 1},
        {u"*NumRssQueues", false, Case::Number, 0, nullptr, 1},   // below the range
        {u"*NumRssQueues", false, Case::Number, 2, nullptr, 2},
        {u"*NumRssQueues", false, Case::Number, 3, nullptr, 1},   // above it
        {u"DynamicLtrIntervalCheckMsec", false, Case::Absent, 0, nullptr, 1000},
        {u"DynamicLtrIntervalCheckMsec", false, Case::Number, 9, nullptr, 1000},
        {u"DynamicLtrIntervalCheckMsec", false, Case::Number, 5000, nullptr, 5000},
        {u"LsoWorkaroundFirstDescriptorLength", false, Case::Absent, 0, nullptr, 256},
        {u"LsoWorkaroundFirstDescriptorLength", false, Case::Number, 0, nullptr, 0},
        {u"LsoWorkaroundFirstDescriptorLength", false, Case::Number, 4097, nullptr, 256},
        {u"LsoWorkaroundFirstDescriptorLength", false, Case::Binary, 0, nullptr, 256},  // wrong type
        {u"NumberOfPhyRetries", false, Case::Absent, 0, nullptr, 1},
        {u"NumberOfPhyRetries", false, Case::Number, 5, nullptr, 5},
        {u"NumberOfPhyRetries", false, Case::Number, 6, nullptr, 1},
        {u"ULPMode", true, Case::Absent, 0, nullptr, 1},
        {u"ULPMode", true, Case::Number, 0, nullptr, 0},
        {u"ULPMode", true, Case::Number, 2, nullptr, 1},  // not 0 or 1
        {u"DynamicPowerGating", true, Case::Absent, 0, nullptr, 1},
        {u"DynamicPowerGating", true, Case::Binary, 0, nullptr, 1},  // wrong type
        {u"EnablePhyRecoveryOnCorporate", true, Case::Absent, 0, nullptr, 0},
        {u"EnableWaitForManageabilityToMoveToPcie", true, Case::Number, 1, nullptr, 1},
        {u"EnableLanphypcWorkaroundOnCorporate", true, Case::Absent, 0, nullptr, 1},
        {u"EnableDeviceRestartOnHwFailure", true, Case::Absent, 0, nullptr, 0},
        {u"DisableMasterResetOnD0EntryFromS0", true, Case::Absent, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::u16string keyword(c.keyword);
        // The keyword is narrowed one char16_t per char, which only holds for ASCII keywords; the
        // stored kind prints as its enum number.
        SCOPED_TRACE(std::string(keyword.begin(), keyword.end()) + " stored as " + std::to_string(c.stored) + " " +
                     std::to_string(c.number));
        platform::registry::Reset();
        // Absent writes nothing, so the row checks the default; Binary writes a REG_BINARY value
        // to check that a wrong type also yields the default.
        switch (c.stored) {
        case Case::Absent:
            break;
        case Case::Number:
            platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, keyword, c.number);
            break;
        case Case::Text:
            platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, keyword, c.text);
            break;
        case Case::Binary:
            platform::registry::SetValue(PLUGPLAY_REGKEY_DRIVER, keyword, REG_BINARY, {1, 2, 3});
            break;
        }
        ASSERT_NO_FATAL_FAILURE(Read());
        const AttributesStore& configuration = *root->GetConfigurationStore();
        // Booleans are folded to 0 or 1 so that both kinds compare against the same ULONG column.
        const ULONG value = c.boolean ? (configuration.GetBoolAttribute(testing_support::W(keyword)) ? 1 : 0)
                                      : configuration.GetUInt32Attribute(testing_support::W(keyword));
        EXPECT_EQ(value, c.expected);
        // A second reading of the same store is not what a device does: start over.
        TearDown();
        // SetUp resets the registry again, so the next row starts from an empty registry and a new
        // device; the framework's own TearDown still runs once after the loop.
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

}  // namespace
