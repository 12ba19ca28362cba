/*
 * Checks the 8-bit kstd::String against the sizes the wide string uses: the 64-character floor,
 * growth to twice the new length, the terminator, zero-filled Resize, Find and Substring. It also
 * covers concatenation, moves, and a concatenation whose second allocation fails.
 */
#include <string>

#include "StandardLibrary/Move.h"
#include "StandardLibrary/String.h"
#include "Support/PoolCheckedTest.h"

namespace {

constexpr ULONG kStringTag = platform::pool::MakeTag("kstr");

std::string Text(const kstd::String& string)
{
    return string.GetBuffer() == nullptr ? std::string() : std::string(string.GetBuffer(), string.GetLength());
}

class StringTest : public testing_support::PoolCheckedTest {};

// The 8-bit string shares the 16-bit one's code; these check that the character
// width is right everywhere a size is computed.
TEST_F(StringTest, EightBitCharactersGrowAndTerminateLikeWideOnes)
{
    kstd::String name("ObjectTreeRoot");
    EXPECT_EQ(name.GetLength(), 14u);
    // 14 characters fit within the 64-character floor.
    EXPECT_EQ(name.GetCapacity(), 64u);

    std::string sixty(60, 'a');
    ASSERT_EQ(name.Assign(sixty.data(), sixty.size()), STATUS_SUCCESS);
    ASSERT_EQ(name.Append("0123456789", 10), STATUS_SUCCESS);
    // Appending gives 60 + 10 = 70 characters, and growth to twice that gives 140.
    EXPECT_EQ(name.GetCapacity(), 140u);
    EXPECT_EQ(Text(name), sixty + "0123456789");
    EXPECT_EQ(name.GetBuffer()[name.GetLength()], '\0');

    name.Resize(3);
    name.Resize(6);
    // Resizing to 3 and then 6 must zero the three regrown characters rather than show the old
    // 'a's again.
    EXPECT_EQ(Text(name), std::string("aaa\0\0\0", 6));
    EXPECT_EQ(name.Find("\0\0", 2), 3u);
    EXPECT_EQ(Text(name.Substring(1, 2)), "aa");
    // Only name's buffer remains, because the Substring temporary has already been freed.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 1u);
}

TEST_F(StringTest, PlusLiteralAndMove)
{
    kstd::String base("OsServices");
    kstd::String joined = base + "Log";
    EXPECT_EQ(Text(joined), "OsServicesLog");
    EXPECT_TRUE(joined == kstd::String("OsServicesLog"));

    kstd::String moved(kstd::move(joined));
    EXPECT_EQ(joined.GetBuffer(), nullptr);
    EXPECT_EQ(Text(moved), "OsServicesLog");

    // The second allocation, for the string made from the literal, fails, so the result keeps only
    // the copied left operand.
    platform::pool::FailNthAllocation(2);
    kstd::String leftOnly = base + "Log";
    platform::pool::ClearFailures();
    EXPECT_EQ(Text(leftOnly), "OsServices");
}

}  // namespace
