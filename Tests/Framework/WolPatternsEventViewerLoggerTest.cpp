/*
 * Tests WolPatternsEventViewerLogger, which reads LogWolEvent during Initialize and posts entries
 * naming wake sources through the viewer. Each entry's first insertion string is the message.
 * Sources are joined with "; ", and when they do not fit one entry they continue in a second entry
 * with the same prefix. A hardware wake reason yields an entry only when it matches a named
 * source.
 */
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
        // The logger reports itself enabled even before Initialize has read the flag.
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
    // Only the keyword name's allocation fails, and Initialize has to report it instead of reading
    // the flag as off.
    EXPECT_EQ(wake->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    ASSERT_EQ(wake->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)), STATUS_SUCCESS);
    EXPECT_TRUE(wake->IsEnabled());
}

TEST_F(WolPatternsEventViewerLoggerTest, EntriesNameTheWakeSources)
{
    InitializeWake(true);
    // Both bits set give one entry, with the names in the order they appear in the expected text.
    wake->PostWakeSourcesRequested(framework::sc_wakeSourceMagicPacket | framework::sc_wakeSourceLinkStatusChange);
    wake->PostWakeTrigger(hardware_abstraction::WakeReasonPacketFilter);
    wake->PostWakeSourcesArmedForS5(framework::sc_wakeSourceBitmapPattern);
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{
                           u"The OS requested to wake from: Magic packet; Link status change",
                           u"System wake triggered by: Packet filter",
                           u"Driver enabled wake during S5 from: Bitmap pattern",
                       }));
    // Each post writes its own event code, in the order the calls were made.
    EXPECT_EQ(Codes(), (std::vector<ULONG>{framework::sc_eventWakeSourcesRequested, framework::sc_eventWakeTriggered,
                                           framework::sc_eventWakeSourcesArmedForS5}));
}

// The hardware names what it saw; the entry names the source of the same name,
// and a wake the system made itself, or one the hardware could not place, has none.
TEST_F(WolPatternsEventViewerLoggerTest, AWakeTriggerNamesTheSourceOfTheHardwaresReason)
{
    InitializeWake(true);
    const struct {
        UINT32 reason;
        const char16_t* entry;
    } cases[] = {
        {hardware_abstraction::WakeReasonUnknown, nullptr},
        {hardware_abstraction::WakeReasonOperatingSystem, nullptr},
        {hardware_abstraction::WakeReasonLinkStatusChange, u"System wake triggered by: Link status change"},
        {hardware_abstraction::WakeReasonMagicPacket, u"System wake triggered by: Magic packet"},
        {hardware_abstraction::WakeReasonPacketFilter, u"System wake triggered by: Packet filter"},
        {hardware_abstraction::WakeReasonBitmapPattern, u"System wake triggered by: Bitmap pattern"},
        {6, nullptr},
        {0xF, nullptr},
    };
    // Reasons 6 and 0xF match no named source, and neither do Unknown or OperatingSystem, so these
    // write nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        platform::error_log::ClearWrittenEntries();
        wake->PostWakeTrigger(static_cast<hardware_abstraction::WakeReason>(c.reason));
        if (c.entry == nullptr) {
            EXPECT_TRUE(Texts().empty());
        } else {
            EXPECT_EQ(Texts(), std::vector<std::u16string>{c.entry});
            EXPECT_EQ(Codes(), std::vector<ULONG>{framework::sc_eventWakeTriggered});
        }
    }
}

TEST_F(WolPatternsEventViewerLoggerTest, SourcesThatDoNotFitOneEntryContinueInAnother)
{
    InitializeWake(true);
    // All four after the longest prefix make 99 characters, past the 95 an entry holds.
    wake->PostWakeSourcesArmedForS5(0xF);
    // The first entry fills 84 characters: a 36-character prefix and 48 for three names. Appending
    // "; Packet filter" would make 99, so it starts a second entry.
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{
                           u"Driver enabled wake during S5 from: Magic packet; Bitmap pattern; Link status change",
                           u"Driver enabled wake during S5 from: Packet filter",
                       }));
}

TEST_F(WolPatternsEventViewerLoggerTest, NothingIsWrittenWhileDisabledOrWithoutSources)
{
    InitializeWake(true);
    wake->PostWakeTrigger(hardware_abstraction::WakeReasonUnknown);
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
    // Initializing again with the flag off disables the logger that was on.
    InitializeWake(false);
    wake->PostWakeSourcesRequested(framework::sc_wakeSourceMagicPacket);
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
}

}  // namespace
