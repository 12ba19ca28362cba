#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/ErrorLog.h"
#include "TextOutput.h"

namespace {

platform::error_log::WrittenEntry Entry(ULONG code, std::vector<uint8_t> dumpData = {}, std::u16string text = u"")
{
    platform::error_log::WrittenEntry entry{};
    entry.errorCode = static_cast<NTSTATUS>(code);
    entry.dumpData = std::move(dumpData);
    if (!text.empty()) {
        entry.strings.push_back(std::move(text));
    }
    return entry;
}

// Each code the driver writes, told by its meaning; a component's failure by
// its status, with the source file and line its dump data carries.
TEST(TextOutput, EachEventLogEntryIsToldByItsMeaning)
{
    const struct {
        platform::error_log::WrittenEntry entry;
        const char* meaning;
    } cases[] = {
        {Entry(0xA004001B), "link down (or unknown)"},
        {Entry(0x60040023), "link up at 10 Mb/s, full duplex"},
        {Entry(0x60040024), "link up at 10 Mb/s, half (or unknown) duplex"},
        {Entry(0x60040021), "link up at 100 Mb/s, full duplex"},
        {Entry(0x60040022), "link up at 100 Mb/s, half (or unknown) duplex"},
        {Entry(0x60040020), "link up at 1 Gb/s (any duplex)"},
        {Entry(0x60040039), "link up at 2.5 Gb/s (any duplex)"},
        {Entry(0x60040040, {}, u"The OS requested to wake from: Magic packet"),
         "the wake sources the system asked for: \"The OS requested to wake from: Magic packet\""},
        {Entry(0x60040041, {}, u"Driver enabled wake during S5 from: Magic packet"),
         "the wake sources armed for S5: \"Driver enabled wake during S5 from: Magic packet\""},
        {Entry(0x60040042, {}, u"System wake triggered by: Link status change"),
         "what woke the system: \"System wake triggered by: Link status change\""},
        // Line 0x12C (300), then source file 0x2A (42), little-endian.
        {Entry(0xC0000001, {0x2C, 0x01, 0, 0, 0x2A, 0, 0, 0}),
         "a component's failure, status 0xC0000001 (source file 42, line 300)"},
        {Entry(0xC000009A), "a component's failure, status 0xC000009A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simulator::EventLogMeaning(c.entry), c.meaning);
    }
}

// Each part of the dump by the line its heading stands on, and the component
// log's node by the line of its name in the banner view.
TEST(TextOutput, TheDumpsPartsAreFoundByTheLinesTheyStandOn)
{
    const std::string dump = "\n"
                             "==== Object tree: banner view ====\n"
                             "=====\n"
                             "Logger\n"
                             "History Length = 32\n"
                             "\n"
                             "==== Object tree: description view ====\n"
                             "[2,1] [Description: Logger]\n"
                             "\n"
                             "==== Object tree: object/info view ====\n"
                             "\n"
                             "==== Attributes store ====\n"
                             "Logger\n"
                             "\n"
                             "==== Event-log entries written ====\n"
                             "\n"
                             "==== Device removal: what the device cleanup traced ====\n";
    const simulator::DumpSections sections = simulator::FindDumpSections(dump);
    EXPECT_EQ(sections.bannerView, 2u);
    EXPECT_EQ(sections.componentLog, 4u);
    EXPECT_EQ(sections.descriptionView, 7u);
    EXPECT_EQ(sections.objectInfoView, 10u);
    EXPECT_EQ(sections.attributesStore, 12u);
    EXPECT_EQ(sections.eventLog, 15u);
    EXPECT_EQ(sections.cleanupTrace, 17u);
    // A dump without its parts (the device never came up) has none of them.
    const simulator::DumpSections none = simulator::FindDumpSections("Logger\n");
    EXPECT_EQ(none.bannerView, 0u);
    EXPECT_EQ(none.componentLog, 0u);
    EXPECT_EQ(none.cleanupTrace, 0u);
}

}  // namespace
