#include "Framework/WolPatternsEventViewerLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLogTestSupport.h"
#include "Platform/Testing/Pool.h"

namespace {

using framework::WolPatternsEventViewerLogger;

class WolPatternsEventViewerLoggerTest : public event_log_testing::EventLogTest {
protected:
    void SetUp() override
    {
        EventLogTest::SetUp();
        InitializeViewer();
        wake = kstd::MakeShared<WolPatternsEventViewerLogger>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(wake);
        EXPECT_TRUE(wake->IsEnabled());
    }

    void TearDown() override
    {
        wake.Reset();
        EventLogTest::TearDown();
    }

    void InitializeWake(bool enabled)
    {
        SetFlag(u"LogWolEvent", enabled);
        ASSERT_EQ(wake->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)),
                  STATUS_SUCCESS);
    }

    static std::vector<std::u16string> Texts()
    {
        std::vector<std::u16string> texts;
        for (const auto& entry : platform::error_log::WrittenEntries()) {
            texts.push_back(entry.strings.at(0));
        }
        return texts;
    }

    kstd::SharedPointer<WolPatternsEventViewerLogger> wake;
};

// The keyword's name could not be made, the setting read as off and the
// user's choice was lost while Initialize said success.
TEST_F(WolPatternsEventViewerLoggerTest, AKeywordNameThatCannotBeMadeFailsInitialize)
{
    SetFlag(u"LogWolEvent", true);
    platform::pool::FailTag(platform::pool::MakeTag("kstr"));
    EXPECT_EQ(wake->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    ASSERT_EQ(wake->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)), STATUS_SUCCESS);
    EXPECT_TRUE(wake->IsEnabled());
}

TEST_F(WolPatternsEventViewerLoggerTest, EntriesNameTheWakeSources)
{
    InitializeWake(true);
    wake->PostWakeSourcesRequested(framework::sc_wakeSourceMagicPacket | framework::sc_wakeSourceLinkStatusChange);
    wake->PostWakeTrigger(framework::sc_wakeSourcePacketFilter);
    wake->PostWakeSourcesArmedForS5(framework::sc_wakeSourceBitmapPattern);
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{
                           u"The OS requested to wake from: Magic packet; Link status change",
                           u"System wake triggered by: Packet filter",
                           u"Driver enabled wake during S5 from: Bitmap pattern",
                       }));
    EXPECT_EQ(Codes(), (std::vector<ULONG>{framework::sc_eventWakeSourcesRequested, framework::sc_eventWakeTriggered,
                                           framework::sc_eventWakeSourcesArmedForS5}));
}

TEST_F(WolPatternsEventViewerLoggerTest, SourcesThatDoNotFitOneEntryContinueInAnother)
{
    InitializeWake(true);
    // All four after the longest prefix make 99 characters, past the 95 an entry holds.
    wake->PostWakeSourcesArmedForS5(0xF);
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{
                           u"Driver enabled wake during S5 from: Magic packet; Bitmap pattern; Link status change",
                           u"Driver enabled wake during S5 from: Packet filter",
                       }));
}

TEST_F(WolPatternsEventViewerLoggerTest, NothingIsWrittenWhileDisabledOrWithoutSources)
{
    InitializeWake(true);
    wake->PostWakeTrigger(0);
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
    InitializeWake(false);
    wake->PostWakeSourcesRequested(framework::sc_wakeSourceMagicPacket);
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
}

}  // namespace
