/*
 * Exercises ProductVaskHardwareReceiveScaling against a simulated controller. Each test binds one
 * component to the mapped register window with two queues. It then calls the enable, key,
 * indirection-table, bind or dump methods and checks the register values written, the status
 * returned and the text the log sink received. Registers are preset with Poke and read back with
 * Peek, so each case checks only the bits the component changes. The component is created in SetUp
 * and released in TearDown before the base fixture tears down the window.
 */
#include "ProductVask/ProductVaskHardwareReceiveScaling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Pool.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestSpinLockFactory.h"

namespace {

using hardware_abstraction::IndirectionTableEntry;
using product_vask::ProductVaskHardwareReceiveScaling;

// kMrqc is the multiple-receive-queues control register that Enable and Disable change, kRxcsum
// holds bit 13 that puts the hash in the descriptors, and kKey and kReta are the first of the ten
// key registers and of the 32 table registers.
constexpr uint32_t kMrqc = 0x5818;
constexpr uint32_t kRxcsum = 0x5000;
constexpr uint32_t kKey = 0x5C80;
constexpr uint32_t kReta = 0x5C00;

class ProductVaskHardwareReceiveScalingTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        // Bound with two queues, so queue ids 0 and 1 are valid in the table tests; Bind refuses
        // counts of 0 and 3.
        scaling = kstd::MakeShared<ProductVaskHardwareReceiveScaling>(testing_support::sc_testTag, root.get(),
                                                                      testing_support::MakeSpinLockFactory());
        ASSERT_TRUE(scaling);
        ASSERT_EQ(scaling->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor), 2), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // Released before the base TearDown so the component drops its reference to the register
        // window first.
        scaling.Reset();
        MappedDeviceTest::TearDown();
    }

    uint32_t Register(uint32_t offset) { return controller->Registers().Peek(offset); }
    void Preset(uint32_t offset, uint32_t value) { controller->Registers().Poke(offset, value); }
    // Each table register holds four one-byte positions, so 32 words cover positions 0 to 127.
    std::vector<uint32_t> Table()
    {
        std::vector<uint32_t> table;
        for (uint32_t i = 0; i < 32; ++i) {
            table.push_back(Register(kReta + 4 * i));
        }
        return table;
    }
    // Entries keep the given order; SetIndirectionTable fills in each entry's status, so callers
    // keep the vector to inspect it afterwards.
    static kstd::Vector<IndirectionTableEntry> Entries(std::initializer_list<std::pair<UINT32, UINT32>> indexQueue)
    {
        kstd::Vector<IndirectionTableEntry> entries(indexQueue.size());
        SIZE_T i = 0;
        for (const auto& [index, queue] : indexQueue) {
            entries[i].index = index;
            entries[i].queueId = queue;
            ++i;
        }
        return entries;
    }
    // The bytes count up from 0x10, so each byte shows where it landed: with little-endian
    // packing, key register i holds 0x10 + 4i in its low byte.
    static kstd::Vector<UINT8> Key(size_t length)
    {
        kstd::Vector<UINT8> key(length);
        for (size_t i = 0; i < length; ++i) {
            key[i] = static_cast<UINT8>(0x10 + i);
        }
        return key;
    }
    // Returns an empty string when nothing was logged, so a comparison fails with a readable
    // mismatch instead of reading past an empty vector.
    std::u16string LastLogMessage() { return sink->calls.empty() ? u"" : sink->calls.back().message; }

    kstd::SharedPointer<ProductVaskHardwareReceiveScaling> scaling;
};

// The multiple-receive-queues control register for each set of protocol
// types, over a register whose bits 3-15 must survive.
TEST_F(ProductVaskHardwareReceiveScalingTest, EnableWritesTheModeAndTheHashTypesOfTheProtocolTypes)
{
    // Each case starts from 0x12345678. Masking to bits 3-15 keeps 0x5678, and the low three bits
    // become 1, giving 0x5679. The upper half holds the hash types: 0x0002 for IPv4 alone, 0x0014
    // for IPv6 with TCP, and 0x0017 when all three are set.
    struct Case {
        UINT32 protocolTypes;
        uint32_t written;
    } cases[] = {
        {0x15, 0x00175679},                // IPv4, IPv6, TCP
        {0x01, 0x00025679},                // IPv4
        {0x10, 0x00005679},                // TCP alone hashes nothing
        {0x04, 0x00105679},                // IPv6
        {0x14, 0x00145679},                // IPv6 and TCP
        {0x3F, 0x00175679},                // options, extensions and UDP change nothing
        {0x00, 0x00005679},
    };
    for (const Case& c : cases) {
        // Both registers are preset before every case so no case sees what the previous Enable
        // left.
        Preset(kMrqc, 0x12345678);
        Preset(kRxcsum, 0x00000300);
        ASSERT_EQ(scaling->Enable(c.protocolTypes), STATUS_SUCCESS);
        EXPECT_EQ(Register(kMrqc), c.written) << "protocol types 0x" << std::hex << c.protocolTypes;
        // 0x300 becomes 0x2300: Enable sets bit 13 and keeps every other bit.
        EXPECT_EQ(Register(kRxcsum), 0x00002300u);
        EXPECT_TRUE(scaling->IsEnabled());
    }
}

TEST_F(ProductVaskHardwareReceiveScalingTest, DisableClearsTheModeTheHashTypesAndTheHashInTheDescriptors)
{
    ASSERT_EQ(scaling->Enable(0x15), STATUS_SUCCESS);
    // Presetting all ones after Enable shows exactly which bits Disable clears. From MRQC it
    // clears the mask 0xFFFF0007, so 0xFFFFFFFF becomes 0x0000FFF8. From RXCSUM it clears bit 13,
    // giving 0xFFFFDFFF.
    Preset(kMrqc, 0xFFFFFFFF);
    Preset(kRxcsum, 0xFFFFFFFF);
    EXPECT_EQ(scaling->Disable(), STATUS_SUCCESS);
    EXPECT_EQ(Register(kMrqc), 0x0000FFF8u);
    EXPECT_EQ(Register(kRxcsum), 0xFFFFDFFFu);
    EXPECT_FALSE(scaling->IsEnabled());
}

TEST_F(ProductVaskHardwareReceiveScalingTest, AFortyByteKeyFillsTheTenKeyRegistersLittleEndian)
{
    ASSERT_EQ(scaling->SetHashSecretKey(Key(40)), STATUS_SUCCESS);
    EXPECT_EQ(Register(kKey), 0x13121110u);
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t b = 0x10 + 4 * i;
        EXPECT_EQ(Register(kKey + 4 * i), b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24) << i;
    }
    // A 16-byte key rewrites only registers 0 to 3. Register 3 holds bytes 12 to 15 (0x1C to
    // 0x1F), and register 4 still holds bytes 16 to 19 of the 40-byte key.
    ASSERT_EQ(scaling->SetHashSecretKey(Key(16)), STATUS_SUCCESS);
    EXPECT_EQ(Register(kKey + 0xC), 0x1F1E1D1Cu);
    EXPECT_EQ(Register(kKey + 0x10), 0x23222120u);  // past the shorter key: as before
}

// A key the registers cannot hold whole used to lose its last bytes (or, past
// 40, be refused only after it was recorded): it is refused, nothing written.
TEST_F(ProductVaskHardwareReceiveScalingTest, AKeyTheRegistersCannotHoldWholeIsRefusedAndThePreviousKeyStays)
{
    ASSERT_EQ(scaling->SetHashSecretKey(Key(40)), STATUS_SUCCESS);
    const uint32_t first = Register(kKey);
    // Lengths 0, 6, 39, 41 and 44 are refused here, while 8, 16 and 40 are accepted elsewhere in
    // this file. A written 0xEE byte would show in the first key register.
    for (size_t length : {size_t(0), size_t(6), size_t(39), size_t(41), size_t(44)}) {
        kstd::Vector<UINT8> key(length);
        for (size_t i = 0; i < length; ++i) {
            key[i] = 0xEE;
        }
        EXPECT_EQ(scaling->SetHashSecretKey(key), STATUS_INVALID_PARAMETER) << length;
        EXPECT_EQ(Register(kKey), first) << length;
    }
}

TEST_F(ProductVaskHardwareReceiveScalingTest, EntriesSetTheQueueBitOfTheirPositions)
{
    // Position p lives in register p / 4, byte p % 4, and queue 1 sets bit 7 of that byte.
    // Position 5 gives register 1, byte 1, so 0x00008000. Queue 0 leaves the byte at zero, so
    // position 6 adds nothing.
    auto entries = Entries({{5, 1}, {6, 0}});
    ASSERT_EQ(scaling->SetIndirectionTable(entries), STATUS_SUCCESS);
    std::vector<uint32_t> expected(32, 0);
    expected[1] = 0x00008000;
    EXPECT_EQ(Table(), expected);
    EXPECT_EQ(entries[0].status, STATUS_SUCCESS);
    EXPECT_EQ(entries[1].status, STATUS_SUCCESS);

    // Positions 0 to 3 fill register 0 with 0x80808080, and position 127 is register 31, byte 3,
    // 0x80000000. Register 1 keeps position 5 from the first call.
    auto all = Entries({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {127, 1}});
    ASSERT_EQ(scaling->SetIndirectionTable(all), STATUS_SUCCESS);
    expected[0] = 0x80808080;
    expected[31] = 0x80000000;
    EXPECT_EQ(Table(), expected);
}

// The class extension hands over only the entries it changes; a call used to
// send every position it did not name back to queue 0.
TEST_F(ProductVaskHardwareReceiveScalingTest, APartialUpdateKeepsThePositionsItDoesNotName)
{
    auto first = Entries({{5, 1}, {64, 1}, {100, 1}});
    ASSERT_EQ(scaling->SetIndirectionTable(first), STATUS_SUCCESS);
    // Position 64 (register 16, byte 0) returns to queue 0 and position 7 (register 1, byte 3)
    // joins position 5. Position 100 from the first call is not named and keeps queue 1.
    auto second = Entries({{64, 0}, {7, 1}});
    ASSERT_EQ(scaling->SetIndirectionTable(second), STATUS_SUCCESS);
    std::vector<uint32_t> expected(32, 0);
    expected[1] = 0x80008000;  // positions 5 and 7
    expected[25] = 0x00000080;  // position 100: register 25, byte 0
    EXPECT_EQ(Table(), expected);

    // An empty entry list succeeds and leaves every position as it was.
    auto none = Entries({});
    ASSERT_EQ(scaling->SetIndirectionTable(none), STATUS_SUCCESS);
    EXPECT_EQ(Table(), expected);
}

// An index of 128 or more used to write past the 32-word shadow.
TEST_F(ProductVaskHardwareReceiveScalingTest, AnEntryPastTheTableIsRefusedInItsStatusAndWritesNothing)
{
    ASSERT_EQ(scaling->SetHashSecretKey(Key(40)), STATUS_SUCCESS);
    const uint32_t keyWord = Register(kKey);
    // Indices 128 and 0xFFFFFFFF are both out of range, and only position 9 (register 2, byte 1)
    // is written. The call as a whole still returns success because refusals are reported per
    // entry.
    auto entries = Entries({{128, 1}, {0xFFFFFFFF, 1}, {9, 1}});
    ASSERT_EQ(scaling->SetIndirectionTable(entries), STATUS_SUCCESS);
    EXPECT_EQ(entries[0].status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(entries[1].status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(entries[2].status, STATUS_SUCCESS);
    std::vector<uint32_t> expected(32, 0);
    expected[2] = 0x00008000;
    EXPECT_EQ(Table(), expected);
    // kKey is 0x5C00 + 32 * 4, the register right after the table, so an unchanged key word shows
    // no write spilled past position 127.
    EXPECT_EQ(Register(kKey), keyWord);
}

// An entry naming a queue the controller does not have is refused and its
// position keeps the queue it had.
TEST_F(ProductVaskHardwareReceiveScalingTest, AnEntryNamingAnUnknownQueueIsRefusedAndItsPositionKeepsItsQueue)
{
    auto first = Entries({{7, 1}});
    ASSERT_EQ(scaling->SetIndirectionTable(first), STATUS_SUCCESS);
    // With two queues bound, queue 2 is out of range. Position 7 keeps queue 1, so register 1
    // stays 0x80000000. Position 8 (register 2, byte 0) takes queue 1.
    auto entries = Entries({{7, 2}, {8, 1}});
    ASSERT_EQ(scaling->SetIndirectionTable(entries), STATUS_SUCCESS);
    EXPECT_EQ(entries[0].status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(entries[1].status, STATUS_SUCCESS);
    EXPECT_EQ(Register(kReta + 4), 0x80000000u);
    EXPECT_EQ(Register(kReta + 8), 0x00000080u);

    // With one queue, queue 1 is unknown too.
    auto single = kstd::MakeShared<ProductVaskHardwareReceiveScaling>(testing_support::sc_testTag, root.get(),
                                                                      testing_support::MakeSpinLockFactory());
    ASSERT_TRUE(single);
    // A second component on the same window, bound with one queue, so only queue 0 is valid for
    // it.
    ASSERT_EQ(single->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor), 1), STATUS_SUCCESS);
    auto one = Entries({{3, 1}});
    ASSERT_EQ(single->SetIndirectionTable(one), STATUS_SUCCESS);
    EXPECT_EQ(one[0].status, STATUS_INVALID_PARAMETER);
}

TEST_F(ProductVaskHardwareReceiveScalingTest, RefusedRegisterAccessIsReportedWithTheCallsText)
{
    // From here every register access through the window fails with STATUS_DEVICE_NOT_READY, whose
    // NTSTATUS value 0xC00000A3 ends each logged message.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    struct Case {
        const char* name;
        // Each case runs one call on the shared component and gives the text the component logs
        // for its first failing register access.
        NTSTATUS (*call)(ProductVaskHardwareReceiveScaling&);
        std::u16string text;
    } cases[] = {
        {"enable", [](ProductVaskHardwareReceiveScaling& s) { return s.EnableMultipleReceiveQueues(0x15); },
         u"m_mmioAccessor->ReadRegisterSafe(0x05818, multipleReceiveControlValue)"},
        {"disable", [](ProductVaskHardwareReceiveScaling& s) { return s.DisableMultipleReceiveQueues(); },
         u"m_mmioAccessor->UnsetMaskSafe(0x05818, (0xFFFF0000 | 0x00000007))"},
        {"hash on", [](ProductVaskHardwareReceiveScaling& s) { return s.EnableReceiveScalingHashValue(); },
         u"m_mmioAccessor->SetMaskSafe(0x05000, (1 << 13))"},
        {"hash off", [](ProductVaskHardwareReceiveScaling& s) { return s.DisableReceiveScalingHashValue(); },
         u"m_mmioAccessor->UnsetMaskSafe(0x05000, (1 << 13))"},
        {"key", [](ProductVaskHardwareReceiveScaling& s) { return s.SetHashSecretKey(Key(8)); },
         u"m_mmioAccessor->WriteRegisterSafe((0x05C80 + ((i) * 4)), hashSecretKeyData[i])"},
        {"table",
         [](ProductVaskHardwareReceiveScaling& s) {
             auto entries = Entries({{1, 1}});
             return s.SetIndirectionTable(entries);
         },
         u"m_mmioAccessor->WriteRegisterSafe((0x05C00 + ((i) * 4)), retaRegistersShadow[i])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(*scaling), STATUS_DEVICE_NOT_READY) << c.name;
        EXPECT_EQ(LastLogMessage(), c.text + u" Failed with status 0xC00000A3") << c.name;
        // Every failure of this component is logged under the same file number.
        EXPECT_EQ(sink->calls.back().fileNumber, 26u) << c.name;
    }
    // Enable fails at its first register read, so IsEnabled stays false and does not claim a state
    // the hardware never took.
    EXPECT_EQ(scaling->Enable(0x15), STATUS_DEVICE_NOT_READY);
    EXPECT_FALSE(scaling->IsEnabled());
}

TEST_F(ProductVaskHardwareReceiveScalingTest, BindNeedsTheWindowAndOneOrTwoQueues)
{
    auto other = kstd::MakeShared<ProductVaskHardwareReceiveScaling>(testing_support::sc_testTag, root.get(),
                                                                     testing_support::MakeSpinLockFactory());
    ASSERT_TRUE(other);
    // The null window is checked first and logged by name. Queue counts of 0 and 3 are refused, so
    // only 1 and 2 bind.
    EXPECT_EQ(other->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(), 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LastLogMessage(), u"mmioAccessor is null");
    EXPECT_EQ(other->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor), 0),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(other->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor), 3),
              STATUS_INVALID_PARAMETER);
    auto entries = Entries({{1, 0}});
    // After only failed binds the component has no window, so SetIndirectionTable returns
    // STATUS_DEVICE_NOT_READY without touching a register.
    EXPECT_EQ(other->SetIndirectionTable(entries), STATUS_DEVICE_NOT_READY);
}

// The constructor cannot fail: a history it could not make used to leave the
// component working with its writes unrecorded.
TEST_F(ProductVaskHardwareReceiveScalingTest, AComponentWithoutItsHistoriesIsNotBound)
{
    auto lockFactory = testing_support::MakeSpinLockFactory();
    // The tag fails only while the component is constructed, and Bind runs with allocations
    // working again. Its STATUS_NO_MEMORY therefore reflects what construction left behind.
    platform::pool::FailTag(platform::pool::MakeTag("00b6"));
    auto other = kstd::MakeShared<ProductVaskHardwareReceiveScaling>(testing_support::sc_testTag, root.get(), lockFactory);
    platform::pool::ClearFailures();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor), 2), STATUS_NO_MEMORY);
}

TEST_F(ProductVaskHardwareReceiveScalingTest, TheDumpShowsTheConfigurationAndTheTableIsRecorded)
{
    // Hash function 1 is dumped as Toeplitz and protocol types 0x15 as IPv4, IPv6, TCP, after the
    // fixed table size of 128.
    scaling->SetHashFunction(1);
    scaling->SetHashTypes(0x15);
    ASSERT_EQ(scaling->Enable(0x15), STATUS_SUCCESS);
    testing_support::DumpRecorder dump;
    scaling->Dump(dump);
    EXPECT_EQ(dump.text, u"m_enabled = true\n\nIndirection table size: 128\nUnhashed target type: Unspecified\n"
                         u"Unhashed target index: 0\nSupported hash types: Toeplitz\n"
                         u"Supported protocol types: IPv4, IPv6, TCP, \n");
}

}  // namespace
