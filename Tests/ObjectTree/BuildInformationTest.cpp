/*
 * Tests the global build record, which is made from a product name, printed as a framed banner and
 * exported as attribute rows under "Build Info". A failed allocation leaves no record, a second
 * create keeps the first record, and destroying it more than once is harmless. TearDown destroys
 * the global record so that every test starts without one. Lines splits a printed banner into its
 * rows, and HasShape checks rows such as the time and hash against a small pattern language.
 */
#include "ObjectTree/BuildInformation.h"

#include <string>
#include <vector>

#include "ObjectTree/BuildFacts.h"
#include "ObjectTree/BuildInformationNode.h"
#include "ObjectTree/UidGenerator.h"
#include "Platform/Testing/Pool.h"
#include "StandardLibrary/PoolTag.h"
#include "Support/DumpRecorder.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestTag.h"

namespace {

using testing_support::AttributeRecorder;
using testing_support::DumpRecorder;

using testing_support::sc_testTag;
// The banner opens and closes with a row of 54 '#' characters.
const std::u16string sc_row(54, u'#');

// Widen and Narrow convert each character unit one to one, so they are only exact for ASCII text
// such as the banner's.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The facts the build wrote into the driver.
const std::u16string sc_time(g_buildFacts.compileTime);
const std::u16string sc_date(g_buildFacts.compileDate);
const std::u16string sc_revision(g_buildFacts.sourceRevision);

// Whether text is the pattern's shape: literal characters, and classes such as
// [0-9a-f] or [ 1-3] that match one character, either of which {n} after it
// repeats n times. The banner's shapes need no more, and std::regex alone made
// this the slowest test source of the sanitizer build to compile.
bool HasShape(const std::string& text, const std::string& pattern)
{
    size_t at = 0;
    for (size_t p = 0; p < pattern.size();) {
        const size_t atomStart = p;
        // An atom is either a bracket class up to and including its ']', or a single literal
        // character.
        const size_t atomEnd = pattern[p] == '[' ? pattern.find(']', p) + 1 : p + 1;
        p = atomEnd;
        size_t count = 1;
        if (p < pattern.size() && pattern[p] == '{') {
            const size_t close = pattern.find('}', p);
            // The digits between '{' and '}' set how many text characters this one atom must
            // match.
            count = std::stoul(pattern.substr(p + 1, close - p - 1));
            p = close + 1;
        }
        for (size_t i = 0; i < count; ++i, ++at) {
            if (at == text.size()) {
                return false;
            }
            const char c = text[at];
            // A one-character atom matches only that exact character.
            bool matches = atomEnd - atomStart == 1 && c == pattern[atomStart];
            for (size_t k = atomStart + 1; !matches && atomEnd - atomStart > 1 && k + 1 < atomEnd; ++k) {
                // Inside a class, a '-' after a character makes a range if there is room before
                // ']'. For "[ 1-3]", position 1 is the literal space, and position 2 starts the
                // range '1' to '3', so k skips past the '3'.
                const bool range = k + 3 < atomEnd && pattern[k + 1] == '-';
                matches = range ? pattern[k] <= c && c <= pattern[k + 2] : c == pattern[k];
                k += range ? 2 : 0;
            }
            if (!matches) {
                return false;
            }
        }
    }
    // The pattern matches only if it used up the whole text, so longer text fails.
    return at == text.size();
}

std::vector<std::u16string> Lines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (size_t end = text.find(u'\n'); end != std::u16string::npos; end = text.find(u'\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Text after the last newline would be dropped from lines, so the banner must end with a
    // newline.
    EXPECT_EQ(start, text.size()) << "the banner ends with a newline";
    return lines;
}

class BuildInformationTest : public testing_support::PoolCheckedTest {
protected:
    void TearDown() override
    {
        // Destroying the global record here keeps a record made by one test from reaching the
        // next.
        DestroyBuildInformation();
        PoolCheckedTest::TearDown();
    }

    static std::u16string Banner(ULONG format = 0)
    {
        DumpRecorder recorder;
        PrintBuildInformation(recorder, format);
        return recorder.text;
    }
};

TEST_F(BuildInformationTest, BannerShowsTheBuildThatMadeTheDriver)
{
    CreateBuildInformation(kstd::WString(u"Olvex"));
    ASSERT_NE(g_buildInformation, nullptr);
    const std::vector<std::u16string> expected = {
        sc_row,
        u"# ",
        u"# Olvex Build Information",
        u"# Compiled on: " + sc_time + u", " + sc_date,
        u"# Git Hash: " + sc_revision,
        u"# Configuration: x64, " + Widen(TEST_BUILD_CONFIGURATION),
        u"# WDK Version: 10.0.26100.0",
        u"# Net Adapter Version: 2.2",
        u"# ",
        sc_row,
    };
    std::vector<std::u16string> lines = Lines(Banner());
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(lines.size(), expected.size());
    // The exact comparison pins the values; this check also confirms the compile time and date
    // have a clock and calendar shape, such as "14:05:09, Mar  7 2024".
    EXPECT_TRUE(HasShape(Narrow(lines[3]), "# Compiled on: [0-2][0-9]:[0-5][0-9]:[0-5][0-9], "
                                           "[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}"))
        << Narrow(lines[3]);
    // The revision is either twelve lowercase hex digits or the word "unknown".
    EXPECT_TRUE(HasShape(Narrow(lines[4]), "# Git Hash: [0-9a-f]{12}") || Narrow(lines[4]) == "# Git Hash: unknown")
        << Narrow(lines[4]);
    EXPECT_EQ(Banner(1), u"");
}

TEST_F(BuildInformationTest, EmptyNameLeavesTwoBlanksBeforeTheTitle)
{
    CreateBuildInformation(kstd::WString());
    std::vector<std::u16string> lines = Lines(Banner());
    ASSERT_GE(lines.size(), 3u);
    // The title is "# " plus the name plus " Build Information", so an empty name leaves two
    // spaces in a row.
    EXPECT_EQ(lines[2], u"#  Build Information");
}

TEST_F(BuildInformationTest, ExportsSevenTextsUnderBuildInfo)
{
    CreateBuildInformation(kstd::WString(u"Olvex"));
    AttributeRecorder sink;
    DumpBuildInformation(sink);
    using Row = std::tuple<std::u16string, std::u16string, std::u16string>;
    // The seven rows come out in this fixed order, all under the "Build Info" section.
    const std::vector<Row> expected = {
        {u"Build Info", u"Name", u"Olvex"},
        {u"Build Info", u"Time", sc_time},
        {u"Build Info", u"Date", sc_date},
        {u"Build Info", u"Git Hash", sc_revision},
        {u"Build Info", u"Configuration", Widen(TEST_BUILD_CONFIGURATION)},
        {u"Build Info", u"Platform", u"x64"},
        {u"Build Info", u"WDK Version", u"10.0.26100.0"},
    };
    EXPECT_EQ(sink.attributes, expected);
}

TEST_F(BuildInformationTest, WithoutARecordNothingIsPrintedOrExported)
{
    auto uidSource = kstd::MakeShared<UidGenerator>(sc_testTag);
    auto node = kstd::MakeShared<BuildInformationNode>(sc_testTag, uidSource);
    ASSERT_TRUE(node);

    // Failing the record's "binf" tag makes the create leave g_buildInformation null.
    platform::pool::FailTag(kstd::MakePoolTag("binf"));
    CreateBuildInformation(kstd::WString(u"Olvex"));
    platform::pool::ClearFailures();
    EXPECT_EQ(g_buildInformation, nullptr);

    DumpRecorder header;
    // Even without a record, the node prints its header but an empty body.
    node->DumpHeader(header, 0);
    EXPECT_EQ(header.text, u"Build Info");
    DumpRecorder body;
    node->DumpBody(body, 0, true);
    EXPECT_EQ(body.text, u"");
    AttributeRecorder sink;
    DumpBuildInformation(sink);
    EXPECT_TRUE(sink.attributes.empty());

    CreateBuildInformation(kstd::WString(u"Olvex"));
    // The node reads the global record at the time of each call, so once it exists, the body
    // equals the full banner.
    node->DumpBody(body, 0, true);
    EXPECT_EQ(body.text, Banner());
    EXPECT_EQ(node->GetImportance(), 0u);
}

TEST_F(BuildInformationTest, SecondCreateKeepsTheRecordAndDestroyIsIdempotent)
{
    CreateBuildInformation(kstd::WString(u"First"));
    BuildInformation* first = g_buildInformation;
    // A second create leaves the first record in place, so the banner still names "First".
    CreateBuildInformation(kstd::WString(u"Second"));
    EXPECT_EQ(g_buildInformation, first);
    EXPECT_NE(Banner().find(u"# First Build Information"), std::u16string::npos);
    DestroyBuildInformation();
    EXPECT_EQ(g_buildInformation, nullptr);
    // A second destroy with no record is allowed, and afterwards nothing is printed.
    DestroyBuildInformation();
    EXPECT_EQ(Banner(), u"");
}

}  // namespace
