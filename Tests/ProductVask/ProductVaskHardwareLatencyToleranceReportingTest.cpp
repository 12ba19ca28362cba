#include "ProductVask/ProductVaskHardwareLatencyToleranceReporting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceModel/Controller.h"
#include "HardwareAbstraction/HardwareCounter.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "Platform/Testing/Locks.h"
#include "Platform/Testing/Trace.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestLink.h"

namespace {

using product_vask::ProductVaskHardwareLatencyToleranceReporting;
using testing_support::TestLink;

constexpr ULONG kLtrValue = 0xF8;
constexpr ULONG kPacketBufferAllocation = 0x1000;
constexpr ULONG kMissedPackets = 0x4010;

// Configuration space as the bus gives it, with a status a test can force.
class TestConfigSpace final : public os_resources::PciConfigSpaceAccessorInterface {
public:
    explicit TestConfigSpace(device_model::PciConfigSpace& space) : m_space(space) {}
    NTSTATUS Read(PVOID buffer, ULONG offset, ULONG length) override
    {
        ++reads;
        if (failAtRead != 0 && reads == failAtRead) {
            return STATUS_UNSUCCESSFUL;
        }
        return m_space.Read(buffer, offset, length) == length ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
    NTSTATUS Write(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS FindCapability(PVOID, UCHAR, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }

    int reads = 0;
    int failAtRead = 0;

private:
    device_model::PciConfigSpace& m_space;
};

// A register of the window whose reads can run a step of the test, as another
// processor would run between this one's read and its write.
class InterposingRegister final : public device_model::RegisterHook {
public:
    uint32_t Read(uint32_t) override
    {
        if (onRead) {
            auto step = std::move(onRead);
            onRead = nullptr;
            step();
        }
        return value;
    }
    void Write(uint32_t, uint32_t written) override
    {
        value = written;
        ++writes;
        this->written.push_back(written);
    }
    uint32_t value = 0;
    int writes = 0;
    // Every value written, in order (and what a test adds in between).
    std::vector<uint32_t> written;
    std::function<void()> onRead;
};

class ProductVaskHardwareLatencyToleranceReportingTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        configuration = hardware_abstraction::MakeHardwareConfiguration();
        link = kstd::MakeShared<TestLink>(testing_support::sc_testTag, root.get());
        config = kstd::MakeShared<TestConfigSpace>(testing_support::sc_testTag, controller->Config());
        ltr = kstd::MakeShared<ProductVaskHardwareLatencyToleranceReporting>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(configuration && link && config && ltr);
        ASSERT_EQ(ltr->Bind(configuration, kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                            kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor),
                            kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(config)),
                  STATUS_SUCCESS);
        // A platform that tolerates anything up to 1023 x 2^25 ns.
        SetPlatformMaximum(0x17FF, 0x17FF);
        controller->Registers().Poke(kPacketBufferAllocation, 26);
    }

    void TearDown() override
    {
        ltr.Reset();
        config.Reset();
        link.Reset();
        configuration.Reset();
        MappedDeviceTest::TearDown();
    }

    void SetPlatformMaximum(uint16_t snoop, uint16_t noSnoop)
    {
        controller->Config().Set16(0xA8, snoop);
        controller->Config().Set16(0xAA, noSnoop);
    }
    ULONG Ltr() { return controller->Registers().Peek(kLtrValue); }
    // The dynamic mode with its share read, the register behind `hook` holding `value`.
    void DynamicBehind(InterposingRegister& hook, uint32_t value)
    {
        configuration->latencyToleranceReporting = 1;
        ltr->ReadPacketBufferSize();
        controller->Registers().Attach(kLtrValue, hook);
        hook.value = value;
    }

    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration;
    kstd::SharedPointer<TestLink> link;
    kstd::SharedPointer<TestConfigSpace> config;
    kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting> ltr;
};

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, TheToleranceFollowsSpeedBufferAndFrameSize)
{
    const struct {
        UINT64 speed;
        UINT32 jumboPacket;
        ULONG receiveKilobytes;
        USHORT encoded;
        ULONG ltrValue;
    } cases[] = {
        {1000000000, 1514, 26, 0x08B9, 0xC8B988B9},  // 188768 ns: 185 x 32^2
        {100000000, 1514, 26, 0x0C3A, 0xCC3A8C3A},   // 1887680 ns: 58 x 32^3
        {10000000, 1514, 26, 0x0E41, 0xCE418E41},    // 18876800 ns: 577 x 32^3
        {1000000000, 9014, 14, 0x0000, 0xC0008000},  // 7168 bytes do not exceed the frame
        {1000000000, 1514, 2, 0x0000, 0xC0008000},   // 1024 bytes neither
        {1000000000, 1514, 4, 0x050B, 0xC50B850B},   // (2048 - 1514) x 16 = 8544 ns: 267 x 32
    };
    for (const auto& c : cases) {
        link->speed = c.speed;
        configuration->jumboPacket = c.jumboPacket;
        controller->Registers().Poke(kPacketBufferAllocation, c.receiveKilobytes);
        EXPECT_EQ(ltr->ConfigureLtr(), STATUS_SUCCESS) << c.speed << " " << c.receiveKilobytes;
        EXPECT_EQ(ltr->GetLatencyEncoded(), c.encoded) << c.speed << " " << c.receiveKilobytes;
        EXPECT_EQ(Ltr(), c.ltrValue) << c.speed << " " << c.receiveKilobytes;
    }
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, ALinkDownWritesNoRequirementAndReadsNothing)
{
    link->status = 2;
    controller->Log().Clear();
    EXPECT_EQ(ltr->ConfigureLtr(), STATUS_SUCCESS);
    EXPECT_EQ(Ltr(), 0x40000000u);
    EXPECT_EQ(controller->Log().CountReads(kPacketBufferAllocation), 0u);
    EXPECT_EQ(config->reads, 0);
}

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, ThePlatformMaximumClampsTheTolerance)
{
    const struct {
        uint16_t snoop;
        uint16_t noSnoop;
        USHORT encoded;
    } cases[] = {
        {0x0000, 0x0000, 0x0000},  // nothing tolerated: every latency clamps to 0
        {0x0C01, 0x0801, 0x0C01},  // 32768 ns beats 1024 ns: the snoop maximum
        {0x0801, 0x0C01, 0x0C01},
        {0x0C01, 0x1001, 0x08B9},  // 1048576 ns is above the latency: no clamp
        {0x0820, 0x0C01, 0x0C01},  // both 32768 ns: the no-snoop one
    };
    for (const auto& c : cases) {
        SetPlatformMaximum(c.snoop, c.noSnoop);
        EXPECT_EQ(ltr->ConfigureLtr(), STATUS_SUCCESS) << std::hex << c.snoop << " " << c.noSnoop;
        EXPECT_EQ(ltr->GetLatencyEncoded(), c.encoded) << std::hex << c.snoop << " " << c.noSnoop;
        EXPECT_EQ(Ltr(), 0xC0008000u | c.encoded | (ULONG(c.encoded) << 16)) << std::hex << c.snoop;
    }
}

// The maximum's upper bits are reserved in configuration space: taken as
// read, bit 15 set the snoop requirement and, shifted as a signed number,
// overflowed into the no-snoop half.
TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, ReservedBitsOfThePlatformMaximumNeverReachTheRegister)
{
    SetPlatformMaximum(0xE401, 0xE401);  // 1 x 32^1 with bits 13-15 set
    EXPECT_EQ(ltr->ConfigureLtr(), STATUS_SUCCESS);
    EXPECT_EQ(ltr->GetLatencyEncoded(), 0x0401);
    EXPECT_EQ(Ltr(), 0xC4018401u);

    link->status = 2;
    EXPECT_EQ(ltr->UpdateValue(false), STATUS_SUCCESS);
    EXPECT_EQ(Ltr(), 0x44010401u);  // the requirement bits stay clear with the link down
}

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, FailuresAreReportedWithTheirCallsAndLeaveTheRegister)
{
    controller->Registers().Poke(kLtrValue, 0x12345678);
    const struct {
        std::function<void()> arrange;
        NTSTATUS status;
        std::u16string innerText;
    } cases[] = {
        {[&] { link->speed = 999999; }, STATUS_UNSUCCESSFUL, u""},
        {[&] { config->failAtRead = 1; }, STATUS_UNSUCCESSFUL,
         u"m_pciConfigSpaceAccessor->Read(&buffer, 0xA8, sizeof(UINT16))"},
        {[&] { config->failAtRead = 2; }, STATUS_UNSUCCESSFUL,
         u"m_pciConfigSpaceAccessor->Read(&buffer, 0xA8 + 2, sizeof(UINT16))"},
        {[&] { configuration->jumboPacket = 0; controller->Registers().Poke(kPacketBufferAllocation, 0xFFFF); link->speed = 10000000; },
         STATUS_UNSUCCESSFUL, u""},  // 33553920 bytes at 10 Mb/s would need scale 6
    };
    for (const auto& c : cases) {
        link->speed = 1000000000;
        configuration->jumboPacket = 1514;
        controller->Registers().Poke(kPacketBufferAllocation, 26);
        config->reads = 0;
        config->failAtRead = 0;
        c.arrange();
        sink->calls.clear();
        EXPECT_EQ(ltr->ConfigureLtr(), c.status);
        EXPECT_EQ(Ltr(), 0x12345678u);
        ASSERT_FALSE(sink->calls.empty());
        EXPECT_EQ(sink->calls.back().message, u"CalculateValue(rxBufferSize) Failed with status 0xC0000001");
        EXPECT_EQ(sink->calls.back().fileNumber, 153u);
        if (!c.innerText.empty()) {
            EXPECT_EQ(sink->calls.front().message, c.innerText + u" Failed with status 0xC0000001");
        }
    }

    sink->calls.clear();
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    EXPECT_EQ(ltr->ConfigureLtr(), STATUS_DEVICE_NOT_READY);
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message,
              u"m_mmioAccessor->ReadRegisterSafe(0x01000, pbaValue) Failed with status 0xC00000A3");
    EXPECT_EQ(sink->calls[1].message, u"GetEffectiveRxBufferSize(rxBufferSize) Failed with status 0xC00000A3");
    link->status = 2;
    sink->calls.clear();
    EXPECT_EQ(ltr->ConfigureLtr(), STATUS_DEVICE_NOT_READY);
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message,
              u"m_mmioAccessor->WriteRegisterSafe(0x000F8, ltrValue) Failed with status 0xC00000A3");
    EXPECT_EQ(sink->calls[1].message, u"UpdateValue(linkUp) Failed with status 0xC00000A3");

    // A link change in the device's last moments: the speed reads 0 because
    // the controller went, which is the removal and is not logged.
    sink->calls.clear();
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    link->speed = 0;
    EXPECT_EQ(ltr->CalculateValue(13312), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(sink->calls.empty());
}

// The receive rings report from their advances: neither a report nor the
// link DPC's Configure takes a lock of the platform (the register's lock is
// the component's own, and a report only tries it).
TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, ConfigureAndTheTrafficReportsTakeNoPlatformLock)
{
    configuration->latencyToleranceReporting = 1;
    ltr->ReadPacketBufferSize();
    const uint64_t locks = platform::locks::AcquisitionCount();
    ltr->Configure();
    EXPECT_EQ(Ltr(), 0x48B908B9u);
    ltr->UpdateDynamicLtr(30000, 1000);
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    ltr->UpdateDynamicLtr(0, 1000);
    EXPECT_EQ(Ltr(), 0x48B908B9u);
    EXPECT_EQ(platform::locks::AcquisitionCount() - locks, 0u);
}

// A report that comes while Configure is between the read and the write of its
// requirement change leaves the register to it: the report writes nothing and
// reads nothing, and Configure's value stands. Once Configure is done the next
// report decides again.
TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, AReportDuringConfigureLeavesTheRegisterToIt)
{
    InterposingRegister ltrValue;
    DynamicBehind(ltrValue, 0x40000000);

    controller->Log().Clear();
    // Configure's first read of the register is its requirement clear's. It
    // holds the register at DISPATCH_LEVEL, called at PASSIVE_LEVEL (D0 entry).
    KIRQL configureLevel = PASSIVE_LEVEL;
    ltrValue.onRead = [&] {
        configureLevel = KeGetCurrentIrql();
        ltrValue.written.push_back(0);  // where the report came
        ltr->UpdateDynamicLtr(100000, 1000);
    };
    ltr->Configure();
    EXPECT_EQ(configureLevel, DISPATCH_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_EQ(ltrValue.written, (std::vector<uint32_t>{0xC8B988B9, 0, 0x48B908B9}));
    EXPECT_EQ(controller->Log().CountReads(kMissedPackets), 0u);

    ltr->UpdateDynamicLtr(100000, 1000);
    EXPECT_EQ(ltrValue.value, 0xC8B988B9u);
}

// The other way round, on two processors: Configure (the link DPC) comes
// while a report (a receive ring's advance) holds the register between its
// read and its write. Configure waits for the report to end and then writes
// its value: no write of the report lands after it, and the configuration is
// not lost.
TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, ConfigureDuringAReportWaitsForItAndIsNotLost)
{
    InterposingRegister ltrValue;
    DynamicBehind(ltrValue, 0x48B908B9);
    link->speed = 100000000;  // the link changed: 1887680 ns now
    platform::trace::Start(0xFFFFFFFF, TRACE_LEVEL_VERBOSE);
    const auto waiting = [] {
        for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
            if (platform::trace::Render(message).find("waiting for the traffic report") != std::string::npos) {
                return true;
            }
        }
        return false;
    };

    std::thread linkDpc;
    bool configureWaited = false;
    KIRQL reportLevel = PASSIVE_LEVEL;
    // The report's read of the register: Configure starts on the other
    // processor and is held at the claim, before any access of its own. The
    // report, made at PASSIVE_LEVEL, holds the register at DISPATCH_LEVEL: no
    // DPC of its own processor can come in between and wait for it.
    ltrValue.onRead = [&] {
        reportLevel = KeGetCurrentIrql();
        linkDpc = std::thread([&] { ltr->Configure(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!waiting() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        configureWaited = waiting();
        ltrValue.written.push_back(0);  // the report's write comes now
    };
    ltr->UpdateDynamicLtr(100000, 1000);
    linkDpc.join();
    EXPECT_EQ(reportLevel, DISPATCH_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(configureWaited);
    EXPECT_EQ(ltrValue.written, (std::vector<uint32_t>{0, 0xC8B988B9, 0xCC3A8C3A, 0x4C3A0C3A}));
    EXPECT_EQ(ltrValue.value, 0x4C3A0C3Au);
}

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, TheModeDecidesWhatConfigureWritesAndWhetherReportsCount)
{
    ltr->ReadPacketBufferSize();
    configuration->latencyToleranceReporting = 0;
    controller->Registers().Poke(kLtrValue, 0);
    ltr->Configure();
    EXPECT_EQ(Ltr(), 0u);

    configuration->latencyToleranceReporting = 2;
    ltr->Configure();
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    ltr->UpdateDynamicLtr(0, 1000);  // not dynamic: the requirement stays as written
    EXPECT_EQ(Ltr(), 0xC8B988B9u);

    configuration->latencyToleranceReporting = 1;
    ltr->Configure();
    EXPECT_EQ(Ltr(), 0x48B908B9u);  // the dynamic reports start from a cleared requirement
}

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, DynamicReportsSetTheRequirementUnderLoadOrMissesAndClearItWhenQuiet)
{
    configuration->latencyToleranceReporting = 1;
    ltr->ReadPacketBufferSize();
    EXPECT_EQ(ltr->GetPacketBufferSize(), 26u);
    ltr->Configure();
    ASSERT_EQ(Ltr(), 0x48B908B9u);

    ltr->UpdateDynamicLtr(30000, 1000);  // above 26 KB per ms... 26,000 bytes in 1000 ms
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    ltr->UpdateDynamicLtr(0, 1000);
    EXPECT_EQ(Ltr(), 0x48B908B9u);
    ltr->UpdateDynamicLtr(26000, 1000);  // not above the share
    EXPECT_EQ(Ltr(), 0x48B908B9u);
    controller->Registers().AddToCounter(kMissedPackets, 1);
    ltr->UpdateDynamicLtr(0, 1000);
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    controller->Log().Clear();
    ltr->UpdateDynamicLtr(0, 0);  // no time passed: ignored
    EXPECT_EQ(controller->Log().CountReads(kLtrValue), 0u);
    EXPECT_EQ(Ltr(), 0xC8B988B9u);

    const struct {
        std::function<void()> frameSize;
        ULONG share;
    } shares[] = {{[&] { configuration->jumboPacket = 4088; }, 20},
                  {[&] { configuration->jumboPacket = 9014; }, 14},
                  {[&] { configuration->jumboPacket = 1600; }, 26}};
    for (const auto& s : shares) {
        s.frameSize();
        ltr->ReadPacketBufferSize();
        EXPECT_EQ(ltr->GetPacketBufferSize(), s.share);
    }
}

// With the statistics group's counter of the register shared, as the device
// has it, the register has one reader: every missed frame reaches the
// counter's total, whichever of the two looks first, and a report decides on
// what was missed since its last look. A read the gone device cannot answer
// sets the requirement, as a read of all ones does.
TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, WithTheStatisticsCounterSharedBothSeeEveryMissedFrame)
{
    auto missedPackets = kstd::MakeShared<HardwareCounter>(testing_support::sc_testTag, kstd::WString(u"Missed Packets"),
                                                           kMissedPackets,
                                                           kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor));
    ASSERT_TRUE(missedPackets);
    ltr->ShareMissedPackets(kstd::SharedPointer<HardwareCounter>(missedPackets));
    configuration->latencyToleranceReporting = 1;
    ltr->ReadPacketBufferSize();
    ltr->Configure();
    ASSERT_EQ(Ltr(), 0x48B908B9u);

    controller->Registers().AddToCounter(kMissedPackets, 2);
    ltr->UpdateDynamicLtr(0, 1000);  // the report reads first
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    EXPECT_EQ(missedPackets->Update(), 2u);
    ltr->UpdateDynamicLtr(0, 1000);  // nothing missed since
    EXPECT_EQ(Ltr(), 0x48B908B9u);

    controller->Registers().AddToCounter(kMissedPackets, 3);
    EXPECT_EQ(missedPackets->Update(), 5u);  // the statistics read first
    ltr->UpdateDynamicLtr(0, 1000);
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    EXPECT_EQ(missedPackets->Update(), 5u);

    ltr->UpdateDynamicLtr(0, 1000);
    ASSERT_EQ(Ltr(), 0x48B908B9u);
    controller->SurpriseRemove();
    controller->Log().Clear();
    ltr->UpdateDynamicLtr(0, 1000);
    EXPECT_EQ(controller->Log().CountWrites(kLtrValue), 0u);  // set: the gone device's all ones have it
    EXPECT_EQ(missedPackets->Update(), 5u);
}

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, ARemovedDeviceMakesEveryReportSetTheRequirementWithoutWriting)
{
    configuration->latencyToleranceReporting = 1;
    ltr->ReadPacketBufferSize();
    controller->SurpriseRemove();
    controller->Log().Clear();
    ltr->UpdateDynamicLtr(0, 1000);
    EXPECT_EQ(controller->Log().CountWrites(kLtrValue), 0u);
    EXPECT_EQ(ltr->ClearLtrRequirement(), STATUS_SUCCESS);
    EXPECT_EQ(controller->Log().CountWrites(kLtrValue), 1u);  // 0x7FFF7FFF, dropped by the gone device
}

// Both receive queues report from their advances, possibly at once. Here
// the busy queue's report arrives while the quiet one is between its reads
// and its write: only one of the two may decide the register.
TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, TwoQueuesReportingAtOnceNeverInterleaveTheirWrites)
{
    configuration->latencyToleranceReporting = 1;
    ltr->ReadPacketBufferSize();
    InterposingRegister missedPackets;
    controller->Registers().Attach(kMissedPackets, missedPackets);
    controller->Registers().Poke(kLtrValue, 0x48B908B9);

    missedPackets.onRead = [&] { ltr->UpdateDynamicLtr(100000, 1000); };
    controller->Log().Clear();
    ltr->UpdateDynamicLtr(0, 1000);
    EXPECT_EQ(controller->Log().CountWrites(kLtrValue), 0u);  // the quiet queue's decision: already clear
    EXPECT_EQ(Ltr(), 0x48B908B9u);

    // Once the first report is done the next one is taken again.
    ltr->UpdateDynamicLtr(100000, 1000);
    EXPECT_EQ(controller->Log().CountWrites(kLtrValue), 1u);
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
}

TEST_F(ProductVaskHardwareLatencyToleranceReportingTest, DumpSaysWhetherAToleranceIsSetAndBindRefusesEmptyReferences)
{
    testing_support::DumpRecorder dump;
    ltr->Dump(dump);
    EXPECT_EQ(dump.text, u"m_latencyEncoded = false\n");
    ASSERT_EQ(ltr->ConfigureLtr(), STATUS_SUCCESS);
    dump.text.clear();
    ltr->Dump(dump);
    EXPECT_EQ(dump.text, u"m_latencyEncoded = true\n");
    EXPECT_EQ(testing_support::Text(ltr->GetName()), u"Hardware LTR (Latency Tolerance Reporting)");

    auto unbound = kstd::MakeShared<ProductVaskHardwareLatencyToleranceReporting>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(unbound);
    sink->calls.clear();
    EXPECT_EQ(unbound->Bind(configuration, kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                            kstd::SharedPointer<os_resources::MappedRegisterWindow>(),
                            kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(config)),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].message, u"mmioAccessor is null");
}

}  // namespace
