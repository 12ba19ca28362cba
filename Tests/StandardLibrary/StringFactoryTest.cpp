/*
 * Checks the string factory's lifecycle and its fallbacks through the pool's
 * outstanding-allocation counters. Create makes a factory and a default string. MakeString returns
 * a new shared copy of a WString, or that default string when the copy cannot be made. Destroy
 * frees the factory, while strings already handed out keep living. Allocation failures are forced
 * one at a time, by order or by tag, and the counts before and after show that nothing from a
 * failed step stays. A second fixture sends the factory's failure traces to a recorder log and
 * checks which messages each failing allocation produces.
 */
#include <string>
#include <vector>

#include "Platform/Testing/Trace.h"
#include "Platform/Wpp.h"
#include "StandardLibrary/LibraryTraceLog.h"
#include "StandardLibrary/StringFactory.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Pool tags counted below: the factory object, the default string's shared block, and the shared
// block of each string MakeString makes.
constexpr ULONG kFactoryTag = platform::pool::MakeTag("strf");
constexpr ULONG kDefaultBlockTag = platform::pool::MakeTag("00cb");
constexpr ULONG kMadeBlockTag = platform::pool::MakeTag("00cc");
// The default string's text is 25 characters long, the length the first test checks.
const std::u16string kDefaultText = u"Failed to allocate string";

// Turns a shared WString into comparable text. A null pointer and a string without buffer both
// give the empty text, so a failed MakeString compares as "" instead of being dereferenced.
std::u16string Text(const kstd::SharedPointer<kstd::WString>& string)
{
    if (!string || string->GetBuffer() == nullptr) {
        return std::u16string();
    }
    return std::u16string(string->GetBuffer(), string->GetLength());
}

class StringFactoryTest : public testing_support::PoolCheckedTest {
protected:
    // Every test starts with a created factory; tests that need none call Destroy first.
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
    }
    // Destroy runs before the base TearDown so the factory and its default string are freed first.
    // It also does nothing harmful when a test already destroyed the factory, as the first test
    // shows.
    void TearDown() override
    {
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
    }

    // An empty text cannot be copied, so MakeString falls back: asking for a copy of an empty
    // WString is how these tests reach the default string.
    kstd::SharedPointer<kstd::WString> DefaultString() { return kstd::StringFactory::MakeString(kstd::WString()); }
};

TEST_F(StringFactoryTest, CreateMakesTheFactoryAndItsDefaultStringAndDestroyFreesThem)
{
    // Right after Create there is one factory object and one default-string block.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kFactoryTag), 1u);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kDefaultBlockTag), 1u);
    kstd::SharedPointer<kstd::WString> fallback = DefaultString();
    EXPECT_EQ(Text(fallback), kDefaultText);
    EXPECT_EQ(fallback->GetLength(), 25u);
    // The test's reference is dropped so that Destroy can leave the pool empty.
    fallback.Reset();

    kstd::StringFactory::Destroy();
    ExpectPoolEmpty();
    kstd::StringFactory::Destroy();  // a second Destroy finds nothing to do
}

TEST_F(StringFactoryTest, MakeStringReturnsAnOwnCopyWithASingleReference)
{
    kstd::WString name(u"Rx Queue 0 Interrupt Control");
    kstd::SharedPointer<kstd::WString> made = kstd::StringFactory::MakeString(name);
    ASSERT_TRUE(made);
    EXPECT_TRUE(*made == name);
    // Different buffers show that the text was copied, not shared with the caller's WString.
    EXPECT_NE(made->GetBuffer(), name.GetBuffer());
    // A use count of 1 means the factory keeps no reference to the strings it makes.
    EXPECT_EQ(made.GetControlBlock()->GetUseCount(), 1);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kMadeBlockTag), 1u);

    kstd::SharedPointer<kstd::WString> other = kstd::StringFactory::MakeString(name);
    EXPECT_NE(other.Get(), made.Get()) << "every call makes a new string";
}

TEST_F(StringFactoryTest, AnEmptyTextOrAFailedCopyGivesTheDefaultString)
{
    kstd::SharedPointer<kstd::WString> fallback = DefaultString();
    ASSERT_EQ(Text(fallback), kDefaultText);
    // The copy tried for the empty text had its block allocated and then freed, so no block with
    // that tag remains.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kMadeBlockTag), 0u) << "the empty copy was released";

    kstd::WString name(u"Tx Queue 0");
    // The block, the object and the text buffer: whichever of them fails, the
    // caller still gets a name and nothing of the failed copy stays.
    for (uint64_t failing = 1; failing <= 3; ++failing) {
        // Measured in each iteration, so a piece of a failed copy left behind would show as a
        // higher count at the end of that same iteration.
        size_t before = platform::pool::OutstandingCount();
        platform::pool::FailNthAllocation(failing);
        kstd::SharedPointer<kstd::WString> made = kstd::StringFactory::MakeString(name);
        platform::pool::ClearFailures();
        EXPECT_EQ(made.Get(), fallback.Get()) << "allocation " << failing;
        EXPECT_EQ(Text(made), kDefaultText);
        EXPECT_EQ(platform::pool::OutstandingCount(), before) << "allocation " << failing;
    }
    // Each iteration's made went out of scope, so only two references remain.
    EXPECT_EQ(fallback.GetControlBlock()->GetUseCount(), 2) << "the factory's reference and ours";
}

TEST_F(StringFactoryTest, StringsOutliveTheFactory)
{
    kstd::SharedPointer<kstd::WString> name = kstd::StringFactory::MakeString(kstd::WString(u"Net Adapter"));
    kstd::SharedPointer<kstd::WString> fallback = DefaultString();
    kstd::StringFactory::Destroy();

    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kFactoryTag), 0u);
    // A made string keeps its own text after the factory is destroyed.
    EXPECT_EQ(Text(name), u"Net Adapter");
    EXPECT_EQ(Text(fallback), kDefaultText);
    // With the factory gone, only the test's reference holds the default string, so resetting it
    // frees the block.
    EXPECT_EQ(fallback.GetControlBlock()->GetUseCount(), 1);
    fallback.Reset();
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kDefaultBlockTag), 0u) << "gone with its last name";
}

// A second Create replaced the factory and leaked the first with its default string.
TEST_F(StringFactoryTest, ASecondCreateChangesNothingAndSaysSo)
{
    kstd::SharedPointer<kstd::WString> before = DefaultString();
    const size_t outstanding = platform::pool::OutstandingCount();

    // Create on an existing factory returns STATUS_INVALID_DEVICE_STATE, allocates nothing, and
    // keeps the same default string.
    EXPECT_EQ(kstd::StringFactory::Create(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(platform::pool::OutstandingCount(), outstanding);
    EXPECT_EQ(DefaultString().Get(), before.Get());

    // The reference is dropped before Destroy so that the pool can be checked empty.
    before.Reset();
    kstd::StringFactory::Destroy();
    ExpectPoolEmpty();
}

TEST_F(StringFactoryTest, ASecondInitializeReplacesTheDefaultStringAndReleasesTheOld)
{
    kstd::SharedPointer<kstd::WString> old = DefaultString();
    // Initialize on a live factory makes a new default string in place of the current one.
    ASSERT_EQ(kstd::StringFactory::Initialize(), STATUS_SUCCESS);
    kstd::SharedPointer<kstd::WString> renewed = DefaultString();
    EXPECT_NE(renewed.Get(), old.Get());
    EXPECT_EQ(Text(renewed), kDefaultText);
    EXPECT_EQ(old.GetControlBlock()->GetUseCount(), 1) << "the factory let go of the old one";
    old.Reset();
    // Once old is reset, only the new default string's block remains.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kDefaultBlockTag), 1u);
}

TEST_F(StringFactoryTest, InitializeReportsADefaultStringItCouldNotMake)
{
    // Without its block, without its object, or without its text buffer.
    for (uint64_t failing = 1; failing <= 3; ++failing) {
        // Failing any one of the three allocations behind the default string gives
        // STATUS_NO_MEMORY.
        platform::pool::FailNthAllocation(failing);
        EXPECT_EQ(kstd::StringFactory::Initialize(), STATUS_NO_MEMORY) << "allocation " << failing;
        platform::pool::ClearFailures();
    }
    // A clean Initialize after those failures still produces the default text.
    ASSERT_EQ(kstd::StringFactory::Initialize(), STATUS_SUCCESS);
    EXPECT_EQ(Text(DefaultString()), kDefaultText);
}

TEST_F(StringFactoryTest, CreateThatFailsLeavesNothingOnceDestroyed)
{
    // The sweep must start with no factory, because each of its runs creates one and each cleanup
    // destroys it.
    kstd::StringFactory::Destroy();
    testing_support::SweepResult result =
        testing_support::SweepAllocationFailures([] { return kstd::StringFactory::Create(); },
                                                 [] { kstd::StringFactory::Destroy(); });
    // Four failing runs match Create's four allocations.
    EXPECT_EQ(result.failedRuns, 4u) << "the factory, the default string's block, object and buffer";
    EXPECT_TRUE(result.succeeded);

    // Failing the factory's own tag stops Create before anything else is allocated, so the pool is
    // empty afterwards.
    platform::pool::FailTag(kFactoryTag);
    EXPECT_EQ(kstd::StringFactory::Create(), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    ExpectPoolEmpty();
    // With no factory, MakeString still returns the copy it made.
    kstd::SharedPointer<kstd::WString> made = kstd::StringFactory::MakeString(kstd::WString(u"x"));
    EXPECT_EQ(Text(made), u"x") << "no factory: the copy itself";
    made.Reset();

    // The factory is recreated so the test ends in the state the fixture set up.
    ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
}

TEST_F(StringFactoryTest, WithoutAFactoryMakeStringGivesWhatItCouldMake)
{
    kstd::StringFactory::Destroy();
    EXPECT_EQ(Text(kstd::StringFactory::MakeString(kstd::WString(u"Link"))), u"Link");
    // With no factory and every allocation failing, MakeString returns an empty pointer.
    platform::pool::FailAll();
    kstd::SharedPointer<kstd::WString> nothing = kstd::StringFactory::MakeString(kstd::WString(u"Link"));
    platform::pool::ClearFailures();
    EXPECT_FALSE(nothing) << "no default to fall back on, and no crash";
    ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
}

// What the factory could not make is traced at error level in the common area
// (0x1), to the log the library was handed, and reaches a consumer with or
// without such a log.
class StringFactoryTraceTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // Creates a recorder log, hands it to the library, and starts tracing for area 0x1 at
        // error level, so the factory's error traces are both recorded and consumed.
        RECORDER_LOG_CREATE_PARAMS params;
        RECORDER_LOG_CREATE_PARAMS_INIT(&params, "DriverDefault");
        ASSERT_EQ(WppRecorderLogCreate(&params, &m_log), STATUS_SUCCESS);
        kstd::SetLibraryTraceLog(m_log);
        platform::trace::Start(0x1, TRACE_LEVEL_ERROR);
    }
    void TearDown() override
    {
        kstd::StringFactory::Destroy();
        // The library's log is cleared before the log is deleted, so the library never holds a
        // deleted log.
        kstd::SetLibraryTraceLog(nullptr);
        WppRecorderLogDelete(m_log);
        PoolCheckedTest::TearDown();
    }

    // One message's single text and its numeric arguments.
    struct Seen {
        std::u16string text;
        std::vector<uint64_t> numbers;
    };
    // The messages stored in the library's log, checked for level and area.
    std::vector<Seen> Recorded()
    {
        std::vector<Seen> seen;
        // Recorded also fails the test for any message at another level or area, or with other
        // than one text.
        for (const platform::trace::Message& message : platform::trace::RecordedMessages(m_log)) {
            EXPECT_EQ(message.level, TRACE_LEVEL_ERROR);
            EXPECT_EQ(message.flag, 0x1u);
            std::vector<std::u16string> texts = message.Texts();
            EXPECT_EQ(texts.size(), 1u);
            // The guard on empty keeps a failed size check from indexing past the end.
            seen.push_back({texts.empty() ? u"" : texts[0], message.Numbers()});
        }
        return seen;
    }

    RECORDER_LOG m_log = nullptr;
};

TEST_F(StringFactoryTraceTest, EveryFailureOfCreateAndInitializeIsTracedToTheLibraryLog)
{
    using Numbers = std::vector<uint64_t>;
    // NTSTATUS is signed: the recorder keeps it sign-extended.
    const uint64_t noMemory = static_cast<uint64_t>(static_cast<int64_t>(STATUS_NO_MEMORY));
    struct Case {
        uint64_t failingAllocation;  // of Create: the factory, the default string's block, object, buffer
        std::vector<std::u16string> texts;
        std::vector<Numbers> numbers;
    };
    // Failing the factory itself traces only m_instance. Failing the default string's block or
    // object traces m_defaultString and then the failed Initialize with its status. Failing the
    // text buffer traces only the Initialize failure.
    const Case cases[] = {
        {1, {u"m_instance"}, {Numbers{}}},
        {2, {u"m_defaultString", u"m_instance->Initialize()"}, {Numbers{}, Numbers{noMemory}}},
        {3, {u"m_defaultString", u"m_instance->Initialize()"}, {Numbers{}, Numbers{noMemory}}},
        {4, {u"m_instance->Initialize()"}, {Numbers{noMemory}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingAllocation);
        // Messages are cleared for each case so it sees only its own.
        platform::trace::ClearMessages();
        platform::pool::FailNthAllocation(c.failingAllocation);
        EXPECT_EQ(kstd::StringFactory::Create(), STATUS_NO_MEMORY);
        platform::pool::ClearFailures();
        // Destroy after each failed Create lets the next case start from nothing.
        kstd::StringFactory::Destroy();

        std::vector<Seen> seen = Recorded();
        ASSERT_EQ(seen.size(), c.texts.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].text, c.texts[i]);
            EXPECT_EQ(seen[i].numbers, c.numbers[i]);
        }
        // The consumer sees exactly as many messages as the log recorded.
        EXPECT_EQ(platform::trace::ConsumerMessages().size(), c.texts.size());
    }

    platform::trace::ClearMessages();
    ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
    EXPECT_TRUE(platform::trace::RecordedMessages(m_log).empty()) << "a factory that was made traces nothing";

    // A second Create is also traced, with the m_instance text.
    EXPECT_EQ(kstd::StringFactory::Create(), STATUS_INVALID_DEVICE_STATE);
    std::vector<Seen> again = Recorded();
    ASSERT_EQ(again.size(), 1u) << "a second Create";
    EXPECT_EQ(again[0].text, u"m_instance");
}

TEST_F(StringFactoryTraceTest, WithoutALogTheTraceStillReachesTheConsumer)
{
    // Detaching the log leaves m_log alive but unused, so its recorded list stays empty while the
    // consumer still gets the one message.
    kstd::SetLibraryTraceLog(nullptr);
    platform::pool::FailTag(kFactoryTag);
    EXPECT_EQ(kstd::StringFactory::Create(), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();

    EXPECT_TRUE(platform::trace::RecordedMessages(m_log).empty());
    std::vector<platform::trace::Message> consumed = platform::trace::ConsumerMessages();
    ASSERT_EQ(consumed.size(), 1u);
    EXPECT_EQ(consumed[0].level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(consumed[0].flag, 0x1u);
    EXPECT_EQ(consumed[0].Texts(), std::vector<std::u16string>{u"m_instance"});
}

}  // namespace
