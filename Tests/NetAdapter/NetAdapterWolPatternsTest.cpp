// The adapter side's wake record: bitmap patterns turned into flexible
// filters, the refusals that keep the list as it was, and the dump.
#include "NetAdapter/NetAdapterWolPatterns.h"

#include <string>
#include <vector>

#include "NetAdapterTreeTest.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Wdf.h"

namespace {

using net_adapter::NetAdapterWolPatterns;
using testing_support::DumpRecorder;
using testing_support::sc_testTag;

// The hardware component as the adapter side sees it: its capabilities and
// what it was asked to program.
class RecordingWolPatterns final : public hardware_abstraction::HardwareWolPatterns {
public:
    const hardware_abstraction::WakeCapabilities& GetWakeCapabilities() const override { return capabilities; }
    void SetMagicPacketWakeEnabled(bool enabled) override { magicPacket = enabled; }
    void SetLinkStatusChangeWakeEnabled(bool enabled) override { linkStatusChange = enabled; }
    void SetUnicastWakeEnabled(bool enabled) override { unicast = enabled; }
    void SetMulticastWakeEnabled(bool enabled) override { multicast = enabled; }
    void SetBroadcastWakeEnabled(bool enabled) override { broadcast = enabled; }
    // Reported as on when any one of the three packet-filter flags is set, so the second sleep in
    // the arming test shows all three being set by one source.
    bool GetPacketFilterWakeEnabled() const override { return unicast || multicast || broadcast; }
    NTSTATUS ConfigureFlexibleFilter(ULONG index, UINT32 id, const kstd::Vector<UINT32>& pattern,
                                     const kstd::Vector<UINT8>& mask) override
    {
        // Only the slot, the id and the two sizes are recorded, not the contents. A 128-byte
        // pattern arrives as 32 UINT32 elements, which the arming test checks. The call always
        // succeeds, so any refusal comes from the adapter side.
        filters.push_back({index, id, pattern.GetSize(), mask.GetSize()});
        return STATUS_SUCCESS;
    }
    // Emptied on each arm before the new filters are configured, so a later sleep with no bitmap
    // sources leaves the record empty.
    void ClearFlexibleFilters() override { filters.clear(); }
    NTSTATUS ArmWake() override
    {
        // Counted so tests can tell whether a source list reached the hardware (1) or was refused
        // before arming (0).
        ++armed;
        return STATUS_SUCCESS;
    }
    NTSTATUS SaveWakeReason() override
    {
        ++saved;
        return STATUS_SUCCESS;
    }
    void PreventOwnershipTransfer() override {}
    UINT32 GetWakeReason() override { return 0; }
    kstd::WString WakeReasonToString(UINT32) const override { return kstd::WString(u"Unknown"); }

    struct Filter {
        ULONG index;
        UINT32 id;
        SIZE_T elements;
        SIZE_T maskBytes;
    };
    // The tests rely on 32 patterns fitting and the 33rd being refused, and on a 128-byte filter
    // (flexibleFilterSize, which one test lowers to 64). The six flags are left as given.
    hardware_abstraction::WakeCapabilities capabilities{32, 128, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
    bool magicPacket = false;
    bool linkStatusChange = false;
    bool unicast = false;
    bool multicast = false;
    bool broadcast = false;
    std::vector<Filter> filters;
    int armed = 0;
    int saved = 0;
};

const char16_t kFlagLines[] = u"m_magicPacketWakeEnabled = false\n"
                              u"m_linkStatusChangeWakeByCableConnect = false\n"
                              u"m_linkStatusChangeWakeByCableDisconnect = false\n"
                              u"m_packetFilterWakeEnabled = false\n"
                              u"m_bitmapPatternsWakeEnabled = false\n";

class NetAdapterWolPatternsTest : public netadapter_testing::NetAdapterTreeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterTreeTest::SetUp());
        hardware = kstd::MakeShared<RecordingWolPatterns>(sc_testTag);
        wol = kstd::MakeShared<NetAdapterWolPatterns>(sc_testTag, root);
        ASSERT_TRUE(hardware && wol);
        // Bind must succeed before any Update, because the adapter side takes its filter count and
        // size from the hardware's capabilities.
        ASSERT_EQ(wol->Bind(kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns>(hardware),
                            kstd::SharedPointer<LockFactory>(lockFactory)),
                  STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The adapter side is released before the hardware it holds, and both before the base
        // fixture tears down the tree they hang from.
        wol.Reset();
        hardware.Reset();
        NetAdapterTreeTest::TearDown();
    }
    NTSTATUS Update(ULONG id, const std::vector<uint8_t>& pattern, const std::vector<uint8_t>& mask)
    {
        NET_WAKE_SOURCE_BITMAP_PARAMETERS parameters;
        NET_WAKE_SOURCE_BITMAP_PARAMETERS_INIT(&parameters);
        parameters.Id = id;
        // An empty vector passes nullptr with size 0; this is how the "no mask" and "empty
        // pattern" cases reach the adapter side.
        parameters.Pattern = pattern.empty() ? nullptr : pattern.data();
        parameters.PatternSize = pattern.size();
        parameters.Mask = mask.empty() ? nullptr : mask.data();
        parameters.MaskSize = mask.size();
        return wol->UpdateFlexibleFiltersList(parameters);
    }
    std::u16string Dump()
    {
        DumpRecorder dump;
        wol->Dump(dump);
        return dump.text;
    }
    static std::vector<std::u16string> Lines(const std::u16string& text)
    {
        std::vector<std::u16string> lines;
        size_t start = 0;
        // Splits on '\n' and drops anything after the last newline. Since every dump line ends in
        // one, "a\nb\n" yields {"a", "b"}.
        for (size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    kstd::SharedPointer<RecordingWolPatterns> hardware;
    kstd::SharedPointer<NetAdapterWolPatterns> wol;
};

TEST_F(NetAdapterWolPatternsTest, ARecordDumpsSixteenLinesWithTheMaskedBytesInBraces)
{
    const std::vector<uint8_t> pattern = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Mask 0x03 sets bits 0 and 1, so only the first two pattern bytes are shown in braces.
    ASSERT_EQ(Update(7, pattern, {0x03}), STATUS_SUCCESS);
    const auto lines = Lines(Dump());
    // A 128-byte filter dumps as 16 lines of 8 bytes each, and the labels step by 16 per line, up
    // to [240].
    ASSERT_EQ(lines.size(), 5u + 16u);
    EXPECT_EQ(lines[5], u"[0] {0x11} {0x22} 0x33 0x44 0x55 0x66 0x77 0x88 ");
    // Bytes past the pattern's end are zero and unbraced.
    EXPECT_EQ(lines[6], u"[16] 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 ");
    for (size_t line = 0; line < 16; ++line) {
        const std::string digits = std::to_string(16 * line);
        const std::u16string label = u"[" + std::u16string(digits.begin(), digits.end()) + u"] ";
        EXPECT_EQ(lines[5 + line].substr(0, label.size()), label) << line;
    }
}

TEST_F(NetAdapterWolPatternsTest, TwoPatternsDumpThirtyTwoLinesFirstPatternFirstAndClearingLeavesTheFlags)
{
    ASSERT_EQ(Update(1, {0xAA}, {0x01}), STATUS_SUCCESS);
    ASSERT_EQ(Update(2, {0xBB}, {0x01}), STATUS_SUCCESS);
    const auto lines = Lines(Dump());
    // Each record takes 16 lines, so the second record starts at 5 + 16 = 21, after the first.
    ASSERT_EQ(lines.size(), 5u + 32u);
    EXPECT_EQ(lines[5].substr(0, 10), u"[0] {0xAA}");
    EXPECT_EQ(lines[21].substr(0, 10), u"[0] {0xBB}");
    wol->ClearFlexibleFilterParametersList();
    EXPECT_EQ(Dump(), kFlagLines);
}

TEST_F(NetAdapterWolPatternsTest, AConversionCopiesNoMoreThanThePatternTheMaskAndTheFilterHold)
{
    // A 10-byte pattern with a 20-byte mask: the mask bits past the pattern's
    // last byte are dropped, the filter's other bytes are zero.
    std::vector<uint8_t> mask(20, 0xFF);
    ASSERT_EQ(Update(3, std::vector<uint8_t>(10, 0x5A), mask), STATUS_SUCCESS);
    const auto lines = Lines(Dump());
    // Only the pattern's 10 bytes are braced: 8 on the first line and 2 on the next. The mask's
    // other 80 bits have nothing to select.
    EXPECT_EQ(lines[5], u"[0] {0x5A} {0x5A} {0x5A} {0x5A} {0x5A} {0x5A} {0x5A} {0x5A} ");
    EXPECT_EQ(lines[6], u"[16] {0x5A} {0x5A} 0x00 0x00 0x00 0x00 0x00 0x00 ");
    EXPECT_EQ(lines[20], u"[240] 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 ");

    // A whole filter's pattern is taken.
    ASSERT_EQ(Update(4, std::vector<uint8_t>(128, 0x01), std::vector<uint8_t>(16, 0x80)), STATUS_SUCCESS);
    EXPECT_EQ(wol->GetFlexibleFilterCount(), 2u);
}

TEST_F(NetAdapterWolPatternsTest, APatternThatDoesNotFitAFilterIsRefusedAndTheListKept)
{
    // One accepted record gives the refusals a list to leave untouched; each case compares the
    // whole dump with it.
    ASSERT_EQ(Update(1, {0xAA}, {0x01}), STATUS_SUCCESS);
    const std::u16string before = Dump();
    struct Case {
        const char* name;
        std::vector<uint8_t> pattern;
        std::vector<uint8_t> mask;
        NTSTATUS status;
    };
    // The cases in order: 129 bytes exceed the 128-byte filter; 2 mask bytes cover only 16 of 17
    // bytes; a null mask; a null pattern.
    const Case cases[] = {
        {"a pattern longer than a filter", std::vector<uint8_t>(129, 1), std::vector<uint8_t>(17, 0xFF),
         STATUS_INVALID_PARAMETER},
        {"a mask shorter than its pattern", std::vector<uint8_t>(17, 1), std::vector<uint8_t>(2, 0xFF),
         STATUS_INVALID_PARAMETER},
        {"no mask", std::vector<uint8_t>(8, 1), {}, STATUS_INVALID_PARAMETER},
        {"an empty pattern", {}, std::vector<uint8_t>(1, 0xFF), STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Update(9, c.pattern, c.mask), c.status) << c.name;
        EXPECT_EQ(Dump(), before) << c.name;
    }
}

// The trace's conversions take no length modifier: the 64-bit size is "%u".
TEST_F(NetAdapterWolPatternsTest, ARefusedPatternIsTracedWithConversionsTheTraceKnows)
{
    // All flags at verbose level, so the refusal's trace message is captured. The check matches
    // the format string, not the formatted text.
    platform::trace::Start(0xFFFFFFFF, TRACE_LEVEL_VERBOSE);
    EXPECT_EQ(Update(9, std::vector<uint8_t>(129, 1), std::vector<uint8_t>(17, 0xFF)), STATUS_INVALID_PARAMETER);
    bool traced = false;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        traced = traced || message.format.find(u"bytes refused") != std::u16string::npos;
    }
    EXPECT_TRUE(traced);
}

TEST_F(NetAdapterWolPatternsTest, MorePatternsThanFiltersAreRefusedAndTheListKept)
{
    // Filling all 32 filters makes the 33rd the first pattern with no slot; it gets
    // STATUS_INSUFFICIENT_RESOURCES and the count stays 32.
    for (ULONG id = 0; id < 32; ++id) {
        ASSERT_EQ(Update(id, {uint8_t(id)}, {0x01}), STATUS_SUCCESS) << id;
    }
    EXPECT_EQ(Update(32, {0x20}, {0x01}), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(wol->GetFlexibleFilterCount(), 32u);
}

TEST_F(NetAdapterWolPatternsTest, TheDumpWalksTheSizesARecordHas)
{
    // A controller with filters of 64 bytes: 16 elements and 8 mask bytes, 8 lines.
    hardware->capabilities.flexibleFilterSize = 64;
    // Mask 0x02 sets only bit 1, so 0x12 is plain and 0x34 is braced. A 64-byte filter dumps as 8
    // lines, the last labelled [112], and a 65-byte pattern no longer fits.
    ASSERT_EQ(Update(5, {0x12, 0x34}, {0x02}), STATUS_SUCCESS);
    const auto lines = Lines(Dump());
    ASSERT_EQ(lines.size(), 5u + 8u);
    EXPECT_EQ(lines[5], u"[0] 0x12 {0x34} 0x00 0x00 0x00 0x00 0x00 0x00 ");
    EXPECT_EQ(lines[12].substr(0, 6), u"[112] ");
    EXPECT_EQ(Update(6, std::vector<uint8_t>(65, 1), std::vector<uint8_t>(9, 0xFF)), STATUS_INVALID_PARAMETER);
}

TEST_F(NetAdapterWolPatternsTest, AFailedAllocationLeavesTheListAsItWas)
{
    ASSERT_EQ(Update(1, {0xAA}, {0x01}), STATUS_SUCCESS);
    const std::u16string before = Dump();
    // Fails the first, second, third allocation and so on until an update succeeds, so every
    // allocation the update makes is failed once. ClearFailures runs before Dump so the dump's own
    // allocations succeed, and the 20-step bound stops a loop that never succeeds.
    for (size_t nth = 1;; ++nth) {
        platform::pool::FailNthAllocation(nth);
        const NTSTATUS status = Update(2, {0xBB}, {0x01});
        platform::pool::ClearFailures();
        if (status == STATUS_SUCCESS) {
            break;
        }
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES) << nth;
        EXPECT_EQ(Dump(), before) << nth;
        ASSERT_LT(nth, 20u);
    }
    EXPECT_EQ(wol->GetFlexibleFilterCount(), 2u);
}

// The arming inside the device's arm-wake callback, as the framework calls it.
NetAdapterWolPatterns* g_armed = nullptr;
NTSTATUS g_armStatus = STATUS_SUCCESS;
// The framework's arm-wake callback takes no context, so the object under test is reached through
// g_armed. The result is both kept and returned, so a refusal becomes the status of entering low
// power.
NTSTATUS ArmWakeFromSx(WDFDEVICE device)
{
    g_armStatus = g_armed->ArmWakeSources(device);
    return g_armStatus;
}

class NetAdapterWolArmingTest : public NetAdapterWolPatternsTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterWolPatternsTest::SetUp());
        // Set before the device exists, because the arm-wake callback may run from then on.
        g_armed = wol.Get();
        PWDFDEVICE_INIT init = platform::device::AllocateInit();
        ASSERT_EQ(NetDeviceInitConfig(init), STATUS_SUCCESS);
        WDF_POWER_POLICY_EVENT_CALLBACKS callbacks;
        WDF_POWER_POLICY_EVENT_CALLBACKS_INIT(&callbacks);
        callbacks.EvtDeviceArmWakeFromSx = ArmWakeFromSx;
        WdfDeviceInitSetPowerPolicyEventCallbacks(init, &callbacks);
        // The power-policy callbacks are set on init before WdfDeviceCreate, which takes the init.
        ASSERT_EQ(WdfDeviceCreate(&init, nullptr, &device), STATUS_SUCCESS);
        NETADAPTER_INIT* adapterInit = NetAdapterInitAllocate(device);
        NET_ADAPTER_DATAPATH_CALLBACKS datapath;
        NET_ADAPTER_DATAPATH_CALLBACKS_INIT(&datapath, [](NETADAPTER, NETTXQUEUE_INIT*) { return STATUS_SUCCESS; },
                                            [](NETADAPTER, NETRXQUEUE_INIT*) { return STATUS_SUCCESS; });
        NetAdapterInitSetDatapathCallbacks(adapterInit, &datapath);
        ASSERT_EQ(NetAdapterCreate(adapterInit, nullptr, &adapter), STATUS_SUCCESS);
        // Freed after NetAdapterCreate has used it, whether or not the create succeeds.
        NetAdapterInitFree(adapterInit);
        ASSERT_EQ(platform::device::PrepareHardware(device, {}), STATUS_SUCCESS);
        // The device must be in D0 before Sleep can take it to low power.
        ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The device is removed while g_armed still points at a live object, then the pointer is
        // cleared before the base fixture releases that object.
        platform::device::Remove(device);
        g_armed = nullptr;
        NetAdapterWolPatternsTest::TearDown();
    }
    NTSTATUS Sleep(std::vector<platform::netadapter::WakeSource> sources)
    {
        platform::netadapter::SetWakeSources(adapter, std::move(sources));
        // Entering low power runs ArmWakeFromSx, so this status is ArmWakeSources' result. Leaving
        // low power afterwards lets a test call Sleep again.
        const NTSTATUS status = platform::device::EnterLowPower(device, true);
        EXPECT_EQ(platform::device::LeaveLowPower(device), STATUS_SUCCESS);
        return status;
    }
    static platform::netadapter::WakeSource Source(NET_WAKE_SOURCE_TYPE type)
    {
        platform::netadapter::WakeSource source;
        source.type = type;
        return source;
    }
    static platform::netadapter::WakeSource Bitmap(ULONG id, size_t patternSize, size_t maskSize)
    {
        platform::netadapter::WakeSource source = Source(NetWakeSourceTypeBitmapPattern);
        source.id = id;
        // Every pattern byte is the id's low byte, and the mask is all 0xFF, so a mask shorter
        // than patternSize / 8 bytes leaves bytes unmasked.
        source.pattern.assign(patternSize, uint8_t(id));
        source.mask.assign(maskSize, 0xFF);
        return source;
    }

    WDFDEVICE device = nullptr;
    NETADAPTER adapter = nullptr;
};

TEST_F(NetAdapterWolArmingTest, TheArmedSourcesBecomeTheFlagsAndFiltersProgrammedInTheHardware)
{
    auto media = Source(NetWakeSourceTypeMediaChange);
    media.mediaDisconnect = true;
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket), Bitmap(5, 16, 2), media, Bitmap(6, 128, 16)}),
              STATUS_SUCCESS);
    EXPECT_TRUE(hardware->magicPacket);
    EXPECT_TRUE(hardware->linkStatusChange);
    EXPECT_FALSE(hardware->unicast || hardware->multicast || hardware->broadcast);
    // Filters are numbered from 0 in the order the bitmap sources appear, skipping the other
    // source kinds between them.
    ASSERT_EQ(hardware->filters.size(), 2u);
    EXPECT_EQ(hardware->filters[0].index, 0u);
    EXPECT_EQ(hardware->filters[0].id, 5u);
    EXPECT_EQ(hardware->filters[1].index, 1u);
    EXPECT_EQ(hardware->filters[1].id, 6u);
    // 128 pattern bytes as 32 UINT32 elements, with all 16 mask bytes passed on.
    EXPECT_EQ(hardware->filters[1].elements, 32u);
    EXPECT_EQ(hardware->filters[1].maskBytes, 16u);
    EXPECT_EQ(hardware->armed, 1);

    // The next sleep's sources replace these.
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypePacketFilterMatch)}), STATUS_SUCCESS);
    EXPECT_FALSE(hardware->magicPacket);
    EXPECT_TRUE(hardware->unicast && hardware->multicast && hardware->broadcast);
    EXPECT_TRUE(hardware->filters.empty());
    EXPECT_EQ(wol->GetFlexibleFilterCount(), 0u);
}

TEST_F(NetAdapterWolArmingTest, ASourceListThatCannotBeTakenWholeLeavesThePreviousSourcesArmed)
{
    ASSERT_EQ(Sleep({Source(NetWakeSourceTypeMagicPacket), Bitmap(5, 16, 2)}), STATUS_SUCCESS);
    const std::u16string armed = Dump();
    struct Case {
        const char* name;
        std::vector<platform::netadapter::WakeSource> sources;
        NTSTATUS status;
    };
    std::vector<platform::netadapter::WakeSource> tooMany;
    // 33 bitmap sources against 32 filters.
    for (ULONG id = 0; id < 33; ++id) {
        tooMany.push_back(Bitmap(id, 8, 1));
    }
    const Case cases[] = {
        {"an unknown source", {Bitmap(7, 8, 1), Source(NetWakeSourceTypeEapolPacket)}, STATUS_NOT_SUPPORTED},
        {"a pattern longer than a filter", {Bitmap(8, 129, 17)}, STATUS_INVALID_PARAMETER},
        {"a mask shorter than its pattern", {Bitmap(9, 24, 2)}, STATUS_INVALID_PARAMETER},
        {"more patterns than filters", tooMany, STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases) {
        // Reset per case so a case that armed the hardware would show 1 rather than inherit the
        // count from the setup sleep.
        hardware->armed = 0;
        EXPECT_EQ(Sleep(c.sources), c.status) << c.name;
        EXPECT_EQ(Dump(), armed) << c.name;
        EXPECT_EQ(hardware->armed, 0) << c.name;
        // The one filter from the setup sleep survives every refused list.
        EXPECT_EQ(wol->GetFlexibleFilterCount(), 1u) << c.name;
    }
}

}  // namespace
