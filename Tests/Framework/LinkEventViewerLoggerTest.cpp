/*
 * Tests LinkEventViewerLogger, which reads the LogLinkStateEvent flag from the store during
 * Initialize and turns each reported ConnectionInfo into an event posted through the viewer. SetUp
 * initializes the viewer before creating the logger. TearDown drops the logger before the base
 * fixture tears down the tree. Each case clears the error log, posts one state and compares the
 * codes that were written.
 */
#include "Framework/LinkEventViewerLogger.h"

#include <gtest/gtest.h>

#include <vector>

#include "EventLogTestSupport.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"

namespace {

using framework::LinkEventViewerLogger;
using hardware_abstraction::ConnectionInfo;

class LinkEventViewerLoggerTest : public event_log_testing::EventLogTest {
protected:
    void SetUp() override
    {
        EventLogTest::SetUp();
        InitializeViewer();
        link = kstd::MakeShared<LinkEventViewerLogger>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(link);
    }

    void TearDown() override
    {
        link.Reset();
        EventLogTest::TearDown();
    }

    void InitializeLink(bool enabled)
    {
        // The flag is read during Initialize, so it has to be in the store first.
        SetFlag(u"LogLinkStateEvent", enabled);
        ASSERT_EQ(link->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)),
                  STATUS_SUCCESS);
    }

    static ConnectionInfo Link(UINT32 state, UINT64 speed, UINT32 duplex)
    {
        // Value-initialized so that every field the helper does not set is zero.
        ConnectionInfo info{};
        info.connectState = state;
        info.linkSpeed = speed;
        info.duplexState = duplex;
        return info;
    }

    kstd::SharedPointer<LinkEventViewerLogger> link;
};

// The keyword's name could not be made, the setting read as off and the
// user's choice was lost while Initialize said success.
TEST_F(LinkEventViewerLoggerTest, AKeywordNameThatCannotBeMadeFailsInitialize)
{
    SetFlag(u"LogLinkStateEvent", true);
    // Fails only allocations tagged "kstr", which hits the keyword name; Initialize must return
    // STATUS_NO_MEMORY rather than treating the flag as off.
    platform::pool::FailTag(platform::pool::MakeTag("kstr"));
    EXPECT_EQ(link->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    // The same object can be initialized again, and this time it reads the flag as on.
    ASSERT_EQ(link->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)), STATUS_SUCCESS);
    EXPECT_TRUE(link->IsEnabled());
}

TEST_F(LinkEventViewerLoggerTest, EachReportWritesTheEventOfItsSpeedAndDuplex)
{
    InitializeLink(true);
    const struct {
        ConnectionInfo info;
        std::vector<ULONG> codes;
    } cases[] = {
        {Link(2, 0, 0), {0xA004001B}},
        {Link(0, 0, 0), {0xA004001B}},
        {Link(1, 10000000, 2), {0x60040023}},
        {Link(1, 10000000, 1), {0x60040024}},
        {Link(1, 10000000, 0), {0x60040024}},
        {Link(1, 100000000, 2), {0x60040021}},
        {Link(1, 100000000, 1), {0x60040022}},
        {Link(1, 1000000000, 1), {0x60040020}},
        {Link(1, 1000000000, 2), {0x60040020}},
        {Link(1, 2500000000ULL, 1), {0x60040039}},
        {Link(1, 10000000000ULL, 2), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.linkSpeed);
        platform::error_log::ClearWrittenEntries();
        // Each case starts from an empty log, so Codes() holds only this post's entries.
        link->PostLinkState(c.info);
        EXPECT_EQ(Codes(), c.codes);
    }
    // Every entry carries the adapter's name for its message.
    link->PostLinkState(Link(2, 0, 0));
    // Nothing was cleared after the loop, so back() is the entry just posted.
    EXPECT_EQ(platform::error_log::WrittenEntries().back().strings.at(0), u"Test Adapter #2");
}

TEST_F(LinkEventViewerLoggerTest, ASpeedWithoutAMessageIsTracedInstead)
{
    InitializeLink(true);
    // Turns on the trace flag and level the loop below looks for; the 10 Gb/s report produces a
    // trace there instead of an entry.
    platform::trace::Start(0x400, TRACE_LEVEL_ERROR);
    link->PostLinkState(Link(1, 10000000000ULL, 2));
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
    bool traced = false;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        traced = traced || (message.flag == 0x400 && message.level == TRACE_LEVEL_ERROR);
    }
    EXPECT_TRUE(traced);
}

TEST_F(LinkEventViewerLoggerTest, ADisabledLoggerWritesNothing)
{
    InitializeLink(false);
    EXPECT_FALSE(link->IsEnabled());
    link->PostLinkState(Link(1, 1000000000, 2));
    link->PostLinkState(Link(2, 0, 0));
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
    // An empty viewer is refused even after an earlier successful Initialize.
    EXPECT_EQ(link->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>()),
              STATUS_INVALID_PARAMETER);
}

}  // namespace
