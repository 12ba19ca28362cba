/*
 * Checks kstd::WString's buffer rules through the pool counters and fault injection: the
 * 64-character floor, growth to about twice the need, reuse of a buffer that fits, and the
 * terminator after the length. It also checks what each operation leaves behind when its
 * allocation fails or its input is empty. Assign copies up to the first zero while Append copies
 * exactly count characters, and += chooses between them by whether the target has a buffer.
 * Further tests cover Resize, the out-of-range subscript, Substring, Find, equality, copies,
 * moves, concatenation, and the verifier stop for a pool copy above DISPATCH_LEVEL.
 */
#include <string>

#include "Platform/Testing/Irql.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/WString.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"
#include "Support/WideText.h"

namespace {

constexpr ULONG kStringTag = platform::pool::MakeTag("kstr");

using testing_support::Text;

// The invariant every successful operation keeps.
void ExpectWellFormed(const kstd::WString& string)
{
    if (string.GetBuffer() == nullptr) {
        EXPECT_EQ(string.GetLength(), 0u);
        EXPECT_EQ(string.GetCapacity(), 0u);
    } else {
        // The strict less-than leaves room for the terminator, so 63 characters is the most a
        // 64-character buffer holds.
        EXPECT_LT(string.GetLength(), string.GetCapacity());
        EXPECT_EQ(string.GetBuffer()[string.GetLength()], u'\0');
    }
}

std::u16string Repeated(char16_t c, size_t count) { return std::u16string(count, c); }

class WStringTest : public testing_support::PoolCheckedTest {};

TEST_F(WStringTest, AssignGrowsToTwiceTheNeedAndReusesABufferThatFits)
{
    struct Step {
        bool fresh;
        ULONG64 count;
        ULONG64 capacity;
        bool sameBuffer;
    };
    // Fresh strings: 1 -> 64 (the floor), 40 -> 2 x 41. Then 81 fits in 82 and 82
    // does not (2 x 83).
    const Step steps[] = {{true, 1, 64, false}, {true, 40, 82, false}, {false, 81, 82, true}, {false, 82, 166, false}};

    kstd::WString string;
    for (const Step& step : steps) {
        if (step.fresh) {
            // Assigning a default WString drops the buffer, so the next Assign starts from nothing
            // and the floor or growth rule applies.
            string = kstd::WString();
            ASSERT_EQ(string.GetBuffer(), nullptr);
        }
        std::u16string text = Repeated(u'x', step.count);
        const WCHAR* before = string.GetBuffer();
        ASSERT_EQ(string.Assign(text.data(), text.size()), STATUS_SUCCESS) << step.count;
        EXPECT_EQ(string.GetCapacity(), step.capacity) << step.count;
        // Only the third step reuses the buffer: 81 characters plus the terminator fill the 82
        // exactly.
        EXPECT_EQ(string.GetBuffer() == before, step.sameBuffer) << step.count;
        EXPECT_EQ(Text(string), text);
        ExpectWellFormed(string);
        // Whether the buffer was reused or regrown, one buffer remains, so the old one was freed.
        EXPECT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 1u);
    }
}

TEST_F(WStringTest, AssignStopsAtTheFirstZero)
{
    const WCHAR text[] = {u'a', u'b', 0, u'c', u'd'};
    kstd::WString string;
    ASSERT_EQ(string.Assign(text, 5), STATUS_SUCCESS);
    // Assign stops at the zero, so only two of the five characters are kept.
    EXPECT_EQ(string.GetLength(), 2u);
    EXPECT_EQ(Text(string), u"ab");
    ExpectWellFormed(string);
}

TEST_F(WStringTest, AssignOfAnEmptyTextIsRefusedAndKeepsTheText)
{
    kstd::WString string(u"abc");
    // Assign refuses a zero count or a null text with STATUS_UNSUCCESSFUL and keeps the old text,
    // whereas Append uses STATUS_INVALID_PARAMETER for the same cases.
    EXPECT_EQ(string.Assign(u"xyz", 0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(string.Assign(nullptr, 3), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Text(string), u"abc");

    kstd::WString empty;
    EXPECT_EQ(empty.Assign(u"", 0), STATUS_UNSUCCESSFUL);
    // Even a refused assignment on an empty string allocates nothing.
    EXPECT_EQ(empty.GetBuffer(), nullptr);
}

TEST_F(WStringTest, AssignThatCannotAllocateLeavesTheStringEmptyWithoutABuffer)
{
    std::u16string longText = Repeated(u'y', 100);
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures([&] {
        kstd::WString string(u"abc");
        // If the constructor's allocation is the one that failed, there is nothing to assign to,
        // and the run reports itself as failed.
        if (string.GetLength() != 3) {
            return STATUS_NO_MEMORY;
        }
        NTSTATUS status = string.Assign(longText.data(), longText.size());
        if (status == STATUS_SUCCESS) {
            EXPECT_EQ(Text(string), longText);
        } else {
            EXPECT_EQ(status, STATUS_NO_MEMORY);
            // A failed Assign gives up the old buffer rather than keep "abc".
            EXPECT_EQ(string.GetBuffer(), nullptr);
            EXPECT_EQ(string.GetLength(), 0u);
            EXPECT_EQ(string.GetCapacity(), 0u);
        }
        return status;
    });
    EXPECT_TRUE(result.succeeded);
    // The two failing runs are the constructor's buffer and the larger buffer the 100 characters
    // need; beyond those, every allocation succeeds.
    EXPECT_EQ(result.failedRuns, 2u);
}

TEST_F(WStringTest, AppendCopiesExactlyCountCharactersZerosIncluded)
{
    kstd::WString string(u"ab");
    const WCHAR* buffer = string.GetBuffer();
    const WCHAR tail[] = {u'c', 0, u'd'};
    ASSERT_EQ(string.Append(tail, 3), STATUS_SUCCESS);
    EXPECT_EQ(string.GetLength(), 5u);
    EXPECT_EQ(Text(string), std::u16string(u"abc\0d", 5));
    // Five characters plus the terminator fit in 64, so no new buffer is needed.
    EXPECT_EQ(string.GetBuffer(), buffer) << "room enough: appended in place";
    ExpectWellFormed(string);
}

TEST_F(WStringTest, AppendBeyondTheCapacityGrowsToTwiceTheNewLength)
{
    std::u16string sixty = Repeated(u'a', 60);
    kstd::WString small(u"a");
    ASSERT_EQ(small.GetCapacity(), 64u);
    // Make a 60-character string in a 64-character buffer.
    ASSERT_EQ(small.Append(sixty.data(), 59), STATUS_SUCCESS);
    ASSERT_EQ(small.GetCapacity(), 64u);
    ASSERT_EQ(small.GetLength(), 60u);

    ASSERT_EQ(small.Append(u"0123456789", 10), STATUS_SUCCESS);
    // 60 + 10 = 70 exceeds 63, so the buffer grows to 2 x 70 = 140, twice the new length, whereas
    // Assign and Resize use twice count + 1.
    EXPECT_EQ(small.GetCapacity(), 140u);
    EXPECT_EQ(Text(small), Repeated(u'a', 60) + u"0123456789");
    ExpectWellFormed(small);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 1u) << "the old buffer is freed";
}

TEST_F(WStringTest, AppendRefusesAnEmptyText)
{
    kstd::WString string(u"abc");
    EXPECT_EQ(string.Append(u"x", 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(string.Append(nullptr, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Text(string), u"abc");
}

TEST_F(WStringTest, AppendThatCannotAllocateLeavesTheStringUnchanged)
{
    std::u16string longText = Repeated(u'z', 70);
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures([&] {
        kstd::WString string(u"abc");
        if (string.GetLength() != 3) {
            return STATUS_NO_MEMORY;
        }
        const WCHAR* buffer = string.GetBuffer();
        NTSTATUS status = string.Append(longText.data(), longText.size());
        if (status == STATUS_SUCCESS) {
            EXPECT_EQ(Text(string), u"abc" + longText);
        } else {
            EXPECT_EQ(status, STATUS_NO_MEMORY);
            EXPECT_EQ(Text(string), u"abc");
            // A failed Append keeps the old buffer and text, unlike a failed Assign.
            EXPECT_EQ(string.GetBuffer(), buffer);
            EXPECT_EQ(string.GetCapacity(), 64u);
        }
        return status;
    });
    EXPECT_TRUE(result.succeeded);
    // The two failing runs are the constructor's buffer and the grown buffer for 73 characters.
    EXPECT_EQ(result.failedRuns, 2u);
}

TEST_F(WStringTest, AppendingAStringToItselfDoublesIt)
{
    kstd::WString string(u"abc");
    // The source and the target share one buffer here.
    string += string;
    EXPECT_EQ(Text(string), u"abcabc");

    std::u16string forty = Repeated(u'q', 40);
    kstd::WString full(forty.data(), forty.size());
    ASSERT_EQ(full.GetCapacity(), 82u);
    full += full;  // 80 characters still fit: copied within the buffer
    ASSERT_EQ(full.GetCapacity(), 82u);
    full += full;  // 160 do not: the new buffer is filled from the old one before it goes
    // 320 = 2 x 160.
    EXPECT_EQ(full.GetCapacity(), 320u);
    EXPECT_EQ(Text(full), Repeated(u'q', 160));
}

// A range of the string's own buffer that must grow the buffer was read after
// the buffer was freed.
TEST_F(WStringTest, AssignFromItsOwnBufferCopiesBeforeTheOldBufferGoes)
{
    std::u16string text = Repeated(u'r', 63);
    kstd::WString string(text.data(), text.size());
    // 63 characters need twice 64, which is 128 and above the floor.
    ASSERT_EQ(string.GetCapacity(), 128u);

    // Within the buffer: its tail moves to the front.
    ASSERT_EQ(string.Assign(string.GetBuffer() + 60, 3), STATUS_SUCCESS);
    EXPECT_EQ(Text(string), u"rrr");
    // Moving text within the buffer keeps the capacity.
    EXPECT_EQ(string.GetCapacity(), 128u);

    // A count of the whole capacity grows it; the copy stops at the terminator.
    ASSERT_EQ(string.Assign(text.data(), text.size()), STATUS_SUCCESS);
    const WCHAR* old = string.GetBuffer();
    // Growth uses the requested count, 2 x (128 + 1) = 258, even though only 62 characters are
    // copied before the terminator.
    ASSERT_EQ(string.Assign(string.GetBuffer() + 1, string.GetCapacity()), STATUS_SUCCESS);
    EXPECT_NE(string.GetBuffer(), old);
    EXPECT_EQ(string.GetCapacity(), 2u * 129u);
    EXPECT_EQ(Text(string), Repeated(u'r', 62));
    ExpectWellFormed(string);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 1u);
}

TEST_F(WStringTest, PlusEqualsOnAStringWithoutBufferAssignsAndSoStopsAtAZero)
{
    kstd::WString withZero(u"x");
    const WCHAR tail[] = {u'a', 0, u'b'};
    ASSERT_EQ(withZero.Append(tail, 3), STATUS_SUCCESS);  // "xa\0b"

    kstd::WString empty;
    // empty has no buffer, so += assigns and stops at the zero, giving "xa".
    empty += withZero;
    EXPECT_EQ(Text(empty), u"xa");

    kstd::WString buffered(u"y");
    // buffered has a buffer, so += appends all four characters, the zero included.
    buffered += withZero;
    EXPECT_EQ(Text(buffered), std::u16string(u"yxa\0b", 5));

    kstd::WString unchanged(u"abc");
    // Appending a string with no text leaves the target as it was.
    unchanged += kstd::WString();
    EXPECT_EQ(Text(unchanged), u"abc");
}

TEST_F(WStringTest, ResizeSetsTheLengthAndZeroesNewCharacters)
{
    struct Case {
        const char16_t* start;
        ULONG64 count;
        ULONG64 capacity;
    };
    // From nothing, shrinking, staying, and growing inside the buffer (which once
    // left the string unchanged) or beyond it.
    const Case cases[] = {
        {u"", 3, 64}, {u"abcdef", 2, 64}, {u"abcdef", 6, 64}, {u"abcdef", 10, 64}, {u"abcdef", 63, 64},
        {u"abcdef", 64, 130}, {u"abcdef", 100, 202},
    };
    // Up to 63 characters stay in the 64 buffer. Beyond that, the buffer grows to 2 x (count + 1):
    // 64 gives 130 and 100 gives 202. From nothing, the floor applies, so 3 gives 64.
    for (const Case& c : cases) {
        std::u16string start(c.start);
        kstd::WString string;
        if (!start.empty()) {
            ASSERT_EQ(string.Assign(start.data(), start.size()), STATUS_SUCCESS);
        }
        string.Resize(c.count);
        EXPECT_EQ(string.GetLength(), c.count) << c.count;
        EXPECT_EQ(string.GetCapacity(), c.capacity) << c.count;
        std::u16string expected = start.substr(0, c.count);
        // Expected text is the kept prefix followed by zeros up to the new length.
        expected.resize(c.count, u'\0');
        EXPECT_EQ(Text(string), expected) << c.count;
        ExpectWellFormed(string);
    }
}

TEST_F(WStringTest, ResizeInsideTheBufferClearsStaleCharacters)
{
    kstd::WString string(u"abcdef");
    string.Resize(2);
    string.Resize(5);
    EXPECT_EQ(string.GetLength(), 5u);
    // The old 'c', 'd' and 'e' still in the buffer must read as zeros.
    EXPECT_EQ(Text(string), std::u16string(u"ab\0\0\0", 5));
    ExpectWellFormed(string);
}

TEST_F(WStringTest, ResizeThatCannotAllocateLeavesTheStringUnchanged)
{
    kstd::WString string(u"abc");
    const WCHAR* buffer = string.GetBuffer();
    platform::pool::FailAll();
    // Growth fails under FailAll, and the string is left untouched.
    string.Resize(200);
    platform::pool::ClearFailures();
    EXPECT_EQ(Text(string), u"abc");
    EXPECT_EQ(string.GetBuffer(), buffer);
    EXPECT_EQ(string.GetCapacity(), 64u);

    kstd::WString empty;
    platform::pool::FailAll();
    // With no buffer, a failed Resize keeps length 0 rather than set a length that has no storage
    // behind it.
    empty.Resize(3);
    platform::pool::ClearFailures();
    EXPECT_EQ(empty.GetBuffer(), nullptr);
    EXPECT_EQ(empty.GetLength(), 0u);
}

TEST_F(WStringTest, SubscriptAtOrPastTheCapacityUsesTheSpareCharacter)
{
    kstd::WString none;
    // With no buffer, every index reads the spare character, which starts as zero.
    EXPECT_EQ(none[0], u'\0');
    none[5] = u'S';
    EXPECT_EQ(none[0], u'S') << "every out-of-range index is the one spare character";
    EXPECT_EQ(none.GetBuffer(), nullptr);

    kstd::WString string(u"abc");
    ASSERT_EQ(string.GetCapacity(), 64u);
    // Index 63 is inside the 64-character buffer. 64 and 1000 are beyond it and share the spare,
    // so the second write replaces the first.
    EXPECT_EQ(string[63], u'\0');
    string[64] = u'X';
    string[1000] = u'Y';
    EXPECT_EQ(string[64], u'Y');
    // Writes to the spare never reach the buffer.
    EXPECT_EQ(Text(string), u"abc");
    string[1] = u'B';
    EXPECT_EQ(Text(string), u"aBc");
}

TEST_F(WStringTest, SubstringCutsAtTheEnd)
{
    struct Case {
        ULONG64 position;
        ULONG64 count;
        const char16_t* expected;
    };
    // Positions at or past the length of 6 give an empty string, and the count is cut at the end:
    // (4, 10) gives "ef".
    const Case cases[] = {
        {0, 3, u"abc"}, {2, 2, u"cd"}, {4, 10, u"ef"}, {5, 1, u"f"}, {6, 1, u""}, {100, 1, u""}, {1, 0, u""},
    };
    kstd::WString string(u"abcdef");
    for (const Case& c : cases) {
        kstd::WString part = string.Substring(c.position, c.count);
        EXPECT_EQ(Text(part), c.expected) << c.position << "," << c.count;
        ExpectWellFormed(part);
    }
}

TEST_F(WStringTest, FindReturnsTheFirstMatchOrAllOnes)
{
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        ULONG64 expected;
    };
    const ULONG64 none = ~ULONG64(0);
    // For "abcabd", the partial "ab" at 0 must not stop the search from finding the match at 3. An
    // empty pattern matches at 0, even in an empty text, and a pattern longer than the text never
    // matches.
    const Case cases[] = {
        {u"abcabc", u"bc", 1}, {u"abcabc", u"abc", 0}, {u"abcabd", u"abd", 3}, {u"ab", u"abc", none},
        {u"abc", u"x", none},  {u"abc", u"", 0},       {u"", u"", 0},          {u"abc", u"c", 2},
    };
    for (const Case& c : cases) {
        std::u16string text(c.text);
        std::u16string pattern(c.pattern);
        kstd::WString string;
        if (!text.empty()) {
            ASSERT_EQ(string.Assign(text.data(), text.size()), STATUS_SUCCESS);
        }
        EXPECT_EQ(string.Find(pattern.data(), pattern.size()), c.expected) << std::string(text.begin(), text.end());
    }
    kstd::WString string(u"abc");
    // A null pattern gives all ones even with a count of 2.
    EXPECT_EQ(string.Find(nullptr, 2), none);
}

TEST_F(WStringTest, EqualityComparesLengthAndCharacters)
{
    EXPECT_TRUE(kstd::WString(u"abc") == kstd::WString(u"abc"));
    EXPECT_FALSE(kstd::WString(u"abc") == kstd::WString(u"abd"));
    EXPECT_FALSE(kstd::WString(u"abc") == kstd::WString(u"ab"));
    EXPECT_FALSE(kstd::WString(u"abc") == kstd::WString(u"ABC")) << "no case folding";
    EXPECT_TRUE(kstd::WString() == kstd::WString());
    kstd::WString emptied(u"abc");
    emptied.Resize(0);
    // A string with a buffer but length 0 equals one without buffer, because only length and
    // characters are compared.
    EXPECT_TRUE(emptied == kstd::WString());
    EXPECT_TRUE(kstd::WString(u"abc") != kstd::WString(u"ab"));
}

TEST_F(WStringTest, CopiesOwnTheirBuffers)
{
    kstd::WString original(u"name");
    kstd::WString copy(original);
    EXPECT_NE(copy.GetBuffer(), original.GetBuffer());
    copy[0] = u'N';
    EXPECT_EQ(Text(original), u"name");
    EXPECT_EQ(Text(copy), u"Name");

    kstd::WString emptyCopy{kstd::WString()};
    EXPECT_EQ(emptyCopy.GetBuffer(), nullptr);

    kstd::WString target(u"old text");
    target = original;
    EXPECT_EQ(Text(target), u"name");
    target = kstd::WString();
    EXPECT_EQ(Text(target), u"") << "assigning an empty string empties the target";
    ExpectWellFormed(target);
    // On purpose: the compiler's warning about assigning a value to itself is off here only.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wself-assign-overloaded"
#endif
    // After a self-assignment, only well-formedness is checked.
    target = target;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    ExpectWellFormed(target);
}

TEST_F(WStringTest, MovingEmptiesTheSourceAndFreesTheTargetsOldBuffer)
{
    kstd::WString source(u"moved");
    const WCHAR* buffer = source.GetBuffer();
    kstd::WString constructed(kstd::move(source));
    EXPECT_EQ(constructed.GetBuffer(), buffer);
    EXPECT_EQ(Text(constructed), u"moved");
    EXPECT_EQ(source.GetBuffer(), nullptr);
    EXPECT_EQ(source.GetLength(), 0u);
    EXPECT_EQ(source.GetCapacity(), 0u);
    source = kstd::WString(u"again");  // the emptied source is usable again
    EXPECT_EQ(Text(source), u"again");

    kstd::WString target(u"old");
    // constructed, source and target each hold one buffer.
    ASSERT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 3u);
    target = kstd::move(constructed);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 2u) << "the target's old buffer is freed";
    EXPECT_EQ(target.GetBuffer(), buffer);
    EXPECT_EQ(Text(target), u"moved");
    EXPECT_EQ(constructed.GetBuffer(), nullptr);
    EXPECT_EQ(constructed.GetLength(), 0u);

    target = kstd::move(target);
    EXPECT_EQ(Text(target), u"moved") << "moving onto itself keeps the text";
}

TEST_F(WStringTest, ConcatenationForms)
{
    kstd::WString name(u"m_lock");
    EXPECT_EQ(Text(name + u" is null"), u"m_lock is null");
    // A literal on the left works the same way.
    EXPECT_EQ(Text(u"Os Interrupt " + name), u"Os Interrupt m_lock");
    EXPECT_EQ(Text(name + kstd::WString(u"!")), u"m_lock!");
    EXPECT_EQ(Text(kstd::WString() + u"abc"), u"abc");
    EXPECT_EQ(Text(name), u"m_lock");

    std::u16string forty = Repeated(u'L', 40);
    kstd::WString longText(forty.data(), forty.size());
    // 40 + 23 + 40 = 103 characters, well past a first buffer, so the chain must grow as it goes.
    EXPECT_EQ(Text(longText + u"No handler for IOCTL 0x" + longText), forty + u"No handler for IOCTL 0x" + forty);
}

TEST_F(WStringTest, ConcatenationUnderMemoryExhaustionKeepsWhatSucceeded)
{
    kstd::WString left(u"left");

    // The copy of the left operand works; the string made from the literal does not.
    platform::pool::FailNthAllocation(2);
    kstd::WString leftOnly = left + u" right";
    platform::pool::ClearFailures();
    EXPECT_EQ(Text(leftOnly), u"left");

    platform::pool::FailAll();
    kstd::WString nothing = left + u" right";
    platform::pool::ClearFailures();
    // With every allocation failing, even the copy of the left operand fails, and the result has
    // no buffer.
    EXPECT_EQ(nothing.GetBuffer(), nullptr);
    EXPECT_EQ(nothing.GetLength(), 0u);
}

TEST_F(WStringTest, BuffersComeFromTheStringPool)
{
    {
        kstd::WString a(u"a");
        kstd::WString b(u"b");
        kstd::WString none;
        // none allocates nothing, so only a and b hold blocks.
        EXPECT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 2u);
    }
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kStringTag), 0u);

    platform::pool::FailTag(kStringTag);
    kstd::WString refused(u"a");
    platform::pool::ClearFailures();
    // Failing only the string tag is enough to refuse construction.
    EXPECT_EQ(refused.GetBuffer(), nullptr);
}

// Above DISPATCH_LEVEL (an interrupt service routine, a section under the
// interrupt lock) no pool call is allowed: texts may change hands there by
// moves alone.
using WStringDeathTest = WStringTest;

TEST_F(WStringDeathTest, ACopyAtDeviceLevelStopsTheSystemWhileAMoveDoesNot)
{
    kstd::WString owner(u"Owner");
    kstd::WString taken;
    {
        platform::irql::ScopedLevel isr(DEVICE_LEVEL);
        // The copy must allocate, so the verifier stops it at DEVICE_LEVEL, while the move only
        // hands over the buffer and goes through.
        EXPECT_DEATH(kstd::WString copy(owner), "VERIFIER STOP: ExAllocatePool2 of non-paged pool at level 5");
        taken = kstd::move(owner);
    }
    // Once the scope has ended, taken holds the moved text.
    EXPECT_EQ(Text(taken), u"Owner");
}

}  // namespace
