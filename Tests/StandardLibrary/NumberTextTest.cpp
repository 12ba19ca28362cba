/*
 * Tests the kstd number-to-text helpers: integers in any radix from 2 up, zero padding to a width,
 * durations split into units, local time of day, and a bit-mask check. Each result goes through
 * the test support `Text` to become a `std::u16string` for comparison. `PoolCheckedTest` is the
 * fixture for each test, and the pool failure switches let a test make allocation fail.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "Platform/Testing/Clock.h"
#include "StandardLibrary/NumberText.h"
#include "Support/PoolCheckedTest.h"
#include "Support/WideText.h"

namespace {

using testing_support::Text;

template <typename T>
std::u16string Number(T value, T radix)
{
    // Wraps the value and radix in a `NumberFormat` and converts it to a `WString`. An empty
    // result may have a null buffer, which is why the terminator check is skipped then.
    kstd::WString text = kstd::ToWString(kstd::NumberFormat<T>{value, radix, 10});
    // No text longer than its digits: the length is exactly what was written.
    if (text.GetBuffer() != nullptr) {
        // The character just past `GetLength` must be the terminator, so the reported length
        // counts only the written digits.
        EXPECT_EQ(text.GetBuffer()[text.GetLength()], u'\0');
    }
    return Text(text);
}

class NumberTextTest : public testing_support::PoolCheckedTest {};

TEST_F(NumberTextTest, DigitsWithoutLeadingZerosAndUpperCaseLetters)
{
    // Zero prints as one digit in every radix and type. Letters for digits above nine are upper
    // case, so 35 in radix 36 is "Z".
    EXPECT_EQ(Number<UINT8>(0, 16), u"0");
    EXPECT_EQ(Number<UINT64>(0, 10), u"0");
    EXPECT_EQ(Number<INT32>(0, 2), u"0");
    EXPECT_EQ(Number<UINT8>(255, 16), u"FF");
    EXPECT_EQ(Number<UINT8>(255, 10), u"255");
    EXPECT_EQ(Number<UINT8>(10, 16), u"A");
    EXPECT_EQ(Number<UINT16>(0xBEEF, 16), u"BEEF");
    EXPECT_EQ(Number<UINT32>(0xC0000001u, 16), u"C0000001");
    EXPECT_EQ(Number<UINT32>(4294967295u, 10), u"4294967295");
    // The largest 64-bit value checks that no digit is lost at the top of the type's range.
    EXPECT_EQ(Number<UINT64>(std::numeric_limits<UINT64>::max(), 10), u"18446744073709551615");
    EXPECT_EQ(Number<UINT64>(std::numeric_limits<UINT64>::max(), 16), u"FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Number<UINT32>(5, 2), u"101");
    EXPECT_EQ(Number<UINT32>(35, 36), u"Z");
    EXPECT_EQ(Number<UINT32>(1000, 10), u"1000");
}

TEST_F(NumberTextTest, NegativeValuesGetAMinusSignAndTheMinimumItsFullMagnitude)
{
    EXPECT_EQ(Number<INT32>(-5, 10), u"-5");
    EXPECT_EQ(Number<INT32>(-255, 16), u"-FF");
    // The minimum of a signed type has no positive counterpart in that type. Its magnitude must
    // still come out whole: -32768, not a wrapped or truncated value.
    EXPECT_EQ(Number<INT16>(std::numeric_limits<INT16>::min(), 10), u"-32768");
    EXPECT_EQ(Number<INT16>(std::numeric_limits<INT16>::max(), 10), u"32767");
    EXPECT_EQ(Number<INT32>(std::numeric_limits<INT32>::min(), 10), u"-2147483648");
    EXPECT_EQ(Number<INT64>(std::numeric_limits<INT64>::min(), 10), u"-9223372036854775808");
    EXPECT_EQ(Number<INT64>(-1, 16), u"-1");
}

// Radix 0, 1 and any negative radix all give an empty string rather than a division by zero or an
// endless loop.
TEST_F(NumberTextTest, ARadixBelowTwoGivesNoDigitsInsteadOfFaulting)
{
    EXPECT_EQ(Number<UINT32>(42, 0), u"");
    EXPECT_EQ(Number<UINT32>(42, 1), u"");
    EXPECT_EQ(Number<INT32>(42, -10), u"");
}

TEST_F(NumberTextTest, WithoutMemoryTheNumberIsEmpty)
{
    // Every pool allocation fails until `ClearFailures`, so the conversion has no buffer. It must
    // return a null buffer with length zero, not a partial string.
    platform::pool::FailAll();
    kstd::WString text = kstd::ToWString(kstd::NumberFormat<UINT32>{1234, 10, 10});
    platform::pool::ClearFailures();
    EXPECT_EQ(text.GetBuffer(), nullptr);
    EXPECT_EQ(text.GetLength(), 0u);
}

TEST_F(NumberTextTest, ZeroPadFillsUpToTheWidth)
{
    struct Case {
        const char16_t* text;
        ULONG64 width;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"A", 2, u"0A"},
        {u"ABC", 2, u"ABC"},
        {u"AB", 2, u"AB"},
        {u"7", 8, u"00000007"},
        {u"", 3, u"000"},
        {u"", 0, u""},
        {u"1", 33, std::u16string(32, u'0') + u"1"},
        // Pads beyond one table's worth of zeros (which once gave a single "0").
        {u"1", 34, std::u16string(33, u'0') + u"1"},
        {u"FF", 100, std::u16string(98, u'0') + u"FF"},
    };
    for (const Case& c : cases) {
        std::u16string input(c.text);
        kstd::WString text;
        // Empty inputs are never assigned, so `ZeroPad` also sees a default `WString` and must
        // treat it as zero characters.
        if (!input.empty()) {
            ASSERT_EQ(text.Assign(input.data(), input.size()), STATUS_SUCCESS);
        }
        kstd::WString padded = kstd::ZeroPad(text, c.width);
        EXPECT_EQ(Text(padded), c.expected) << std::string(input.begin(), input.end()) << " to " << c.width;
    }
}

TEST_F(NumberTextTest, DurationsKeepHoursWholeAndDropLeadingZeros)
{
    const kstd::WString colon(u":");
    // 3723004005 us is 1 h, 2 min, 3 s, 4 ms and 5 us. Each unit is printed without leading zeros.
    // 90000000000 us gives 25 h, so hours are not wrapped at a day.
    EXPECT_EQ(Text(kstd::MicrosecondsToWString(3723004005ull, colon)), u"1:2:3:4:5");
    EXPECT_EQ(Text(kstd::MicrosecondsToWString(90000000000ull, colon)), u"25:0:0:0:0");
    EXPECT_EQ(Text(kstd::MicrosecondsToWString(0, colon)), u"0:0:0:0:0");
    EXPECT_EQ(Text(kstd::MicrosecondsToWString(999, colon)), u"0:0:0:0:999");
    EXPECT_EQ(Text(kstd::MillisecondsToWString(61001, colon)), u"0:1:1:1");
    EXPECT_EQ(Text(kstd::MillisecondsToWString(3599999, colon)), u"0:59:59:999");
    // The largest 64-bit millisecond count splits as 18446744073709551615 ms: 615 ms, 51 s, 25 min
    // and 5124095576030 h.
    EXPECT_EQ(Text(kstd::MillisecondsToWString(std::numeric_limits<UINT64>::max(), colon)),
              u"5124095576030:25:51:615");
    EXPECT_EQ(Text(kstd::MillisecondsToWString(61001, kstd::WString(u" - "))), u"0 - 1 - 1 - 1");
}

TEST_F(NumberTextTest, LocalTimeIsHourMinuteSecondMilliseconds)
{
    // 1 January 2026, 11:05:30.007 UTC; local time two hours behind.
    constexpr int64_t midnight = 134116992000000000LL;
    // System time here counts 100-ns units, so one second is 10000000 and 7 ms is 7 * 10000.
    constexpr int64_t second = 10000000;
    platform::clock::SetSystemTimeAtBoot(midnight + (11 * 3600 + 5 * 60 + 30) * second + 7 * 10000);
    platform::clock::SetLocalTimeBias(2 * 3600 * second);
    EXPECT_EQ(Text(kstd::LocalTimeToWString(kstd::WString(u":"))), u"9:5:30:7");

    // Adding 2 h 54 min 29.993 s to local 9:05:30.007 lands exactly on 12:00:00.000. Each field
    // must carry into the next.
    platform::clock::AdvanceMilliseconds(993 + 29 * 1000 + 54 * 60 * 1000 + 2 * 3600 * 1000);
    EXPECT_EQ(Text(kstd::LocalTimeToWString(kstd::WString(u":"))), u"12:0:0:0");
}

TEST_F(NumberTextTest, AreAllBitsSet)
{
    // True when every bit of the mask is set in the value. A zero mask is always satisfied, and a
    // missing top bit makes it false.
    EXPECT_TRUE(kstd::AreAllBitsSet(0x6, 0x2));
    EXPECT_TRUE(kstd::AreAllBitsSet(0x6, 0x6));
    EXPECT_FALSE(kstd::AreAllBitsSet(0x6, 0x3));
    EXPECT_TRUE(kstd::AreAllBitsSet(0x0, 0x0));
    EXPECT_TRUE(kstd::AreAllBitsSet(0xFFFFFFFF, 0x0));
    EXPECT_FALSE(kstd::AreAllBitsSet(0x7FFFFFFF, 0x80000000));
}

}  // namespace
