/*
 * Checks how the event dispatcher turns a code, an optional dump and an optional string into one
 * error-log entry for its device object. Each test calls WriteEntry and then reads back what the
 * test error log recorded: the entry's bytes, its header fields, its dump and its strings. An
 * entry is only written if a device object was set and the entry fits in 240 bytes. The fixture
 * sets the device object in SetUp, before any test writes.
 */
#include "OsAbstractions/OsEventDispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/Testing/ErrorLog.h"
#include "ResourcesTestSupport.h"

namespace {

using os_resources::OsEventDispatcher;
using os_resources_testing::W;

class OsEventDispatcherTest : public os_resources_testing::ResourcesTest {
protected:
    // The device object must be set before any WriteEntry call. Without it nothing is written, as
    // the last test shows.
    void SetUp() override
    {
        ResourcesTest::SetUp();
        dispatcher = std::make_unique<OsEventDispatcher>(root.get());
        dispatcher->SetDeviceObject(WdfDeviceWdmGetDeviceObject(device));
    }

    void TearDown() override
    {
        // This check runs while the dispatcher still exists. Every entry it asked the log for must
        // have been written by now, so a leaked entry fails here rather than vanishing with the
        // fixture.
        EXPECT_EQ(platform::error_log::OutstandingEntries(), 0u);
        dispatcher.reset();
        ResourcesTest::TearDown();
    }

    // Builds the string part without its terminator, so n characters take (n + 1) * 2 bytes in an
    // entry.
    static std::u16string Characters(size_t count) { return std::u16string(count, u'x'); }

    std::unique_ptr<OsEventDispatcher> dispatcher;
};

TEST_F(OsEventDispatcherTest, AnEntryCarriesTheCodeTheDumpAndTheStringBehindIt)
{
    // The dump starts at 0x28, so after three dump bytes the string offset is 0x28 + 3. Nothing
    // pads it to an even address.
    const UCHAR dump[] = {1, 2, 3};  // an odd size: the string follows directly
    const kstd::WString text(u"eth0");
    dispatcher->WriteEntry(0xC0000001, dump, sizeof(dump), &text);

    const auto entries = platform::error_log::WrittenEntries();
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries[0];
    EXPECT_EQ(entry.ioObject, WdfDeviceWdmGetDeviceObject(device));
    // 48 is the fixed part. 3 is the dump. 10 is "eth0" with its terminator: five 16-bit units.
    EXPECT_EQ(entry.bytes.size(), 48u + 3u + 10u);
    EXPECT_EQ(static_cast<ULONG>(entry.errorCode), 0xC0000001u);
    EXPECT_EQ(entry.majorFunctionCode, 0);
    EXPECT_EQ(entry.retryCount, 0);
    EXPECT_EQ(entry.uniqueErrorValue, 0u);
    EXPECT_EQ(entry.finalStatus, STATUS_SUCCESS);
    EXPECT_EQ(entry.sequenceNumber, 0u);
    EXPECT_EQ(entry.dumpData, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(entry.stringOffset, 0x28 + 3);
    EXPECT_EQ(entry.strings, (std::vector<std::u16string>{u"eth0"}));
}

TEST_F(OsEventDispatcherTest, WithoutDumpOrStringOnlyTheFixedPartIsWritten)
{
    // A null dump contributes no bytes, even with a size of 8. A null string adds no string, so
    // only the 48-byte fixed part is written.
    dispatcher->WriteEntry(0x60040020, nullptr, 8, nullptr);
    const kstd::WString noStorage;
    dispatcher->WriteEntry(0x60040021, nullptr, 0, &noStorage);
    const auto entries = platform::error_log::WrittenEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].bytes.size(), 48u);
    EXPECT_TRUE(entries[0].dumpData.empty());
    EXPECT_TRUE(entries[0].strings.empty());
    // An empty string without storage is written as its terminator alone.
    EXPECT_EQ(entries[1].bytes.size(), 50u);
    EXPECT_EQ(entries[1].strings, (std::vector<std::u16string>{u""}));
}

TEST_F(OsEventDispatcherTest, EntriesAboveTwoHundredFortyBytesAreNotWritten)
{
    // Each row is traced through 48 + dump + (characters + 1) * 2. The size goes back through an
    // eight-bit out-parameter, which is why totals of 256 and above must be refused.
    const struct {
        size_t characters;
        UCHAR dumpSize;
        bool written;
    } cases[] = {
        {95, 0, true},    // 48 + 192 = 240
        {96, 0, false},   // 242
        {91, 8, true},    // 48 + 8 + 184 = 240
        {92, 8, false},
        {103, 0, false},  // 256: wraps to 0 in eight bits
        {127, 0, false},  // 304: wraps to 48 in eight bits, which would overflow the entry
        {1000, 0, false},
    };
    const UCHAR dump[8] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characters);
        platform::error_log::Reset();
        const kstd::WString text = W(Characters(c.characters));
        // 0xAA is a sentinel value. It shows that ComputeEntrySize overwrites size on success,
        // where it becomes 240, and on refusal, where it becomes 0.
        UCHAR size = 0xAA;
        EXPECT_EQ(EventLogWriter::ComputeEntrySize(dump, c.dumpSize, &text, size),
                  c.written ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL);
        dispatcher->WriteEntry(0x60040020, dump, c.dumpSize, &text);
        const auto entries = platform::error_log::WrittenEntries();
        if (c.written) {
            EXPECT_EQ(size, 240);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].bytes.size(), 240u);
            EXPECT_EQ(entries[0].strings.at(0), Characters(c.characters));
        } else {
            EXPECT_EQ(size, 0);
            EXPECT_TRUE(entries.empty());
            // Refused before any entry was asked for.
            EXPECT_TRUE(platform::error_log::AllocationSizes().empty());
        }
    }
}

TEST_F(OsEventDispatcherTest, AnEntryWithoutMemoryOrDeviceObjectIsDropped)
{
    // The first allocation fails, so the entry is dropped. That attempt still shows up once in
    // AllocationSizes below.
    platform::error_log::FailNextAllocations(1);
    dispatcher->WriteEntry(0x60040020, nullptr, 0, nullptr);
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());

    // This dispatcher never gets a device object, so it refuses before asking for memory. The
    // allocation count stays at the one from the failed attempt above.
    OsEventDispatcher unset(root.get());
    unset.WriteEntry(0x60040020, nullptr, 0, nullptr);
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
    EXPECT_EQ(platform::error_log::AllocationSizes().size(), 1u);
}

}  // namespace
