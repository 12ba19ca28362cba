/*
 * These tests exercise the PHY object's ownership handshake against the PHY model and a virtual
 * clock. The acquire polls the extended configuration control register and claims the software
 * flag. Guarded reads and writes wrap each access in one claim and one release, and a failed take
 * leaves the flag clear. Two threads check that concurrent paths never interleave their page
 * accesses. Further cases cover the control-register reset pulse, the reset-block check, the
 * manageability-driven proxy routine, the flexible filter enable table, the dump text, allocation
 * failures and a device that vanishes mid-operation.
 */
#include "ProductVask/Phy/ProductVaskPhy.h"

#include <atomic>
#include <thread>

#include "PhyTestSupport.h"
#include "Platform/Testing/Pool.h"
#include "Support/DumpRecorder.h"

namespace {

using namespace productvask_testing;
using device_model::PhyModel;
using product_vask::PhyFullOffset;

constexpr uint32_t kFlag = PhyModel::kSoftwareFlag;
constexpr uint32_t kF00 = PhyModel::kExtendedConfigurationControl;
// At 10000 units per millisecond, 1000 * kMs is one second and 250 * 10 units is 250 microseconds.
constexpr uint64_t kMs = 10000;  // virtual clock units

TEST_F(PhyObjectTest, TheFlagIsTakenOnceTheFirmwareLetsGoWithinItsHundredReads)
{
    struct Case {
        uint64_t firmwareHolds;
        NTSTATUS status;
    };
    // Reads 1 ms apart: a hold of 99 ms is over at the 100th read, one of 100 ms is not.
    for (const Case& c : {Case{0, STATUS_SUCCESS}, Case{99 * kMs, STATUS_SUCCESS},
                          Case{100 * kMs, STATUS_SEMAPHORE_LIMIT_EXCEEDED},
                          Case{PhyModel::kForever, STATUS_SEMAPHORE_LIMIT_EXCEEDED}}) {
        Model().FirmwareHoldsOwnership(c.firmwareHolds);
        controller->Log().Clear();
        EXPECT_EQ(phy->Acquire(), c.status) << c.firmwareHolds;
        // A successful take writes the control register exactly once, for the claim. A failed take
        // only reads it, 100 times, and never claims.
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(controller->Log().WritesTo(kF00).size(), 1u);
            EXPECT_TRUE(Model().SoftwareOwnsFlag());
            phy->Release();
            EXPECT_FALSE(Model().SoftwareOwnsFlag());
        } else {
            EXPECT_TRUE(controller->Log().WritesTo(kF00).empty());
            EXPECT_EQ(controller->Log().CountReads(kF00), 100u);
        }
        // The firmware hold is reset so that each case starts from a free flag.
        Model().FirmwareHoldsOwnership(0);
    }
    // A failed take left nothing behind: the next one succeeds at once.
    EXPECT_EQ(phy->Acquire(), STATUS_SUCCESS);
    phy->Release();
}

TEST_F(PhyObjectTest, AClaimTheHardwareNeverConfirmsIsWithdrawn)
{
    // The model refuses the grant. Bit 0x80 is preset so the test can see the claim keep the
    // register's other bits.
    Model().SetOwnershipGranted(false);
    controller->Registers().BusWrite(kF00, 0x80);
    controller->Log().Clear();
    const uint64_t start = platform::clock::Now();
    EXPECT_EQ(phy->Acquire(), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    // The claim sets the flag on top of 0x80. After one second without confirmation, it writes
    // 0x80 back to withdraw the claim.
    EXPECT_EQ(controller->Log().WritesTo(kF00), (std::vector<uint32_t>{0x80 | kFlag, 0x80}));
    EXPECT_EQ(platform::clock::Now() - start, 1000 * kMs);
    Model().SetOwnershipGranted(true);
    EXPECT_EQ(phy->Acquire(), STATUS_SUCCESS);  // the driver-side owner was given back too
    phy->Release();
}

TEST_F(PhyObjectTest, ReleaseWithTheFlagAlreadyClearWritesNothing)
{
    controller->Log().Clear();
    // Nothing was acquired, so the release must write nothing to the control register.
    phy->Release();
    EXPECT_TRUE(controller->Log().WritesTo(kF00).empty());
}

TEST_F(PhyObjectTest, GuardedReadsAndWritesHoldTheFlagForTheWholeAccess)
{
    ASSERT_EQ(phy->WritePhy(PhyFullOffset(769, 20), 0x1234), STATUS_SUCCESS);
    UINT16 value = 0;
    ASSERT_EQ(phy->ReadPhy(PhyFullOffset(769, 20), value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    ASSERT_EQ(phy->ReadPhy(PhyFullOffset(800, 1), value), STATUS_SUCCESS);  // open, access, close inside one hold
    EXPECT_TRUE(Model().Faults().empty());
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    // Three operations at two writes each make six, so the page 800 read adds no second hold.
    EXPECT_EQ(controller->Log().WritesTo(kF00).size(), 6u);  // a claim and a release each
}

TEST_F(PhyObjectTest, AReadWhoseTakeFailsLeavesTheValueAndReleasesNothing)
{
    // The firmware never releases, so the read's take times out before any MDIC access.
    Model().FirmwareHoldsOwnership(PhyModel::kForever);
    controller->Log().Clear();
    UINT16 value = 0xAAAA;
    EXPECT_EQ(phy->ReadPhy(1, value), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    // The output keeps its sentinel value, and no release is written for a claim that was never
    // made.
    EXPECT_EQ(value, 0xAAAA);
    EXPECT_TRUE(controller->Log().WritesTo(kF00).empty());
    EXPECT_FALSE(controller->Log().Touched(PhyModel::kMdic));
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message, u"phyLock.Check() Failed with status 0xC0000047");
    EXPECT_EQ(sink->calls.back().fileNumber, 36u);
}

// Two processors could both find the hardware flag clear, both set it and both
// believe they owned the PHY, interleaving their page selections: writes
// landed in the other path's page.
TEST_F(PhyObjectTest, TwoDriverPathsNeverOwnThePhyAtTheSameTime)
{
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    // A path that waited out its bound tries again, a bounded number of times.
    auto retried = [](auto operation) {
        // Starting at the timeout status makes the loop run at least once. It stops on the first
        // other status or after 100 attempts.
        NTSTATUS status = STATUS_SEMAPHORE_LIMIT_EXCEEDED;
        for (int attempt = 0; attempt < 100 && status == STATUS_SEMAPHORE_LIMIT_EXCEEDED; ++attempt) {
            status = operation();
        }
        return status;
    };
    auto path = [&](uint32_t page, uint16_t base) {
        for (int round = 0; round < kRounds; ++round) {
            // Each round writes a value unique to its path and round. A write that lands on the
            // other path's page therefore shows up as a read-back mismatch here or as a wrong
            // final value below.
            const uint16_t value = static_cast<uint16_t>(base + round);
            UINT16 readBack = 0;
            if (retried([&] { return phy->WritePhy(PhyFullOffset(page, 20), value); }) != STATUS_SUCCESS ||
                retried([&] { return phy->ReadPhy(PhyFullOffset(page, 20), readBack); }) != STATUS_SUCCESS ||
                readBack != value) {
                ++failures;
            }
        }
    };
    std::thread first(path, 769, 0x1000);
    std::thread second(path, 770, 0x2000);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // The last round wrote base + 39; for example, 0x1000 + 39 = 0x1027.
    EXPECT_EQ(Model().Get(769, 20), 0x1000 + kRounds - 1);
    EXPECT_EQ(Model().Get(770, 20), 0x2000 + kRounds - 1);
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

TEST_F(PhyObjectTest, ThePhyResetPulsesControlBit31)
{
    // Bits 0x41 are preset so the pulse can be seen to keep them.
    controller->Registers().BusWrite(0x0, 0x41);
    controller->Log().Clear();
    const uint64_t start = platform::clock::Now();
    ASSERT_EQ(phy->ResetPhy(), STATUS_SUCCESS);
    // Bit 31 is set on top of 0x41, held for 250 microseconds of virtual time, then cleared again.
    EXPECT_EQ(controller->Log().WritesTo(0x0), (std::vector<uint32_t>{0x80000041, 0x41}));
    EXPECT_EQ(platform::clock::Now() - start, 250u * 10);
    EXPECT_FALSE(controller->Log().Touched(kF00));  // no ownership taken

    // A removed window stops the reset before any write to the control register.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    controller->Log().Clear();
    EXPECT_EQ(phy->ResetPhy(), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(controller->Log().WritesTo(0x0).empty());
}

TEST_F(PhyObjectTest, AResetIsBlockedByTheOverrideOrAFirmwareThatNeverAllowsIt)
{
    // The override answers at once, without reading any register.
    phy->SetResetBlockedOverride(true);
    controller->Log().Clear();
    EXPECT_TRUE(phy->CheckIfResetIsBlocked());
    EXPECT_TRUE(controller->Log().Empty());
    phy->SetResetBlockedOverride(false);

    EXPECT_FALSE(phy->CheckIfResetIsBlocked());
    // With the firmware never allowing a reset, the check polls the firmware status 31 times over
    // 300 ms of virtual time before reporting that the reset is blocked.
    Model().SetFirmwareAllowsReset(false);
    controller->Log().Clear();
    const uint64_t start = platform::clock::Now();
    EXPECT_TRUE(phy->CheckIfResetIsBlocked());
    EXPECT_EQ(controller->Log().CountReads(PhyModel::kFirmwareStatus), 31u);
    EXPECT_EQ(platform::clock::Now() - start, 300 * kMs);
}

TEST_F(PhyObjectTest, TheHardwareIsStoppedFromConfiguringThePhy)
{
    ASSERT_EQ(phy->PreventPhyConfigurationByHardware(), STATUS_SUCCESS);
    EXPECT_EQ(controller->Registers().BusRead(kF00) & 0x80, 0x80u);
}

TEST_F(PhyObjectTest, TheProxyRoutineFollowsTheManageabilityState)
{
    // The routine chosen while manageability is inactive is the reference, and repeated updates
    // must keep returning that same object.
    auto inactive = phy->GetProxyConfigurationCallback();
    ASSERT_TRUE(inactive);
    phy->UpdatePhyCallbacks();
    phy->UpdatePhyCallbacks();
    EXPECT_EQ(phy->GetProxyConfigurationCallback().Get(), inactive.Get());
    manageability->SetManageabilityActive(true);  // the state-changed callback chooses again
    EXPECT_NE(phy->GetProxyConfigurationCallback().Get(), inactive.Get());
    // Switching manageability off again brings back the very same inactive routine, not a new one.
    manageability->SetManageabilityActive(false);
    EXPECT_EQ(phy->GetProxyConfigurationCallback().Get(), inactive.Get());
}

TEST_F(PhyObjectTest, TheFlexibleFilterEnableTableNamesItsShadowBits)
{
    struct Case {
        ULONG filter;
        ULONG sameWordAs;
        UINT8 bit;
    };
    // Filters 0-3 use bits 12-15 and filters 4-5 use bits 9-10 of one shadow word. Filters 6-7 use
    // bits 14-15 of a second word. Filters 8-15, 16-23 and 24-31 each fill bits 0-7 of their own
    // word, so filter 15 is bit 15 - 8 = 7.
    for (const Case& c : {Case{0, 0, 12}, Case{3, 0, 15}, Case{4, 0, 9}, Case{5, 0, 10}, Case{6, 6, 14},
                          Case{7, 6, 15}, Case{8, 8, 0}, Case{15, 8, 7}, Case{16, 16, 0}, Case{23, 16, 7},
                          Case{24, 24, 0}, Case{31, 24, 7}}) {
        EXPECT_EQ(phy->GetFlexibleFilterEnableBit(c.filter), c.bit) << c.filter;
        EXPECT_EQ(phy->GetFlexibleFilterEnableWord(c.filter), phy->GetFlexibleFilterEnableWord(c.sameWordAs));
    }
    EXPECT_NE(phy->GetFlexibleFilterEnableWord(0), phy->GetFlexibleFilterEnableWord(6));
    EXPECT_NE(phy->GetFlexibleFilterEnableWord(8), phy->GetFlexibleFilterEnableWord(16));
    // Index 32 is past the table, so no word is returned.
    EXPECT_EQ(phy->GetFlexibleFilterEnableWord(32), nullptr);
}

TEST_F(PhyObjectTest, AFreshDumpShowsNoFilterHitAndZeroShadows)
{
    testing_support::DumpRecorder dump;
    phy->Dump(dump);
    // m_flexFilterHit starts at 0x20, which is 32, the first index the enable table refuses.
    EXPECT_EQ(dump.text,
              u"m_arpEnabled = false\nm_nsEnabled = false\nm_ucodeLoaded = false\nm_proxyCtrl = 0x0\n"
              u"m_proxyCtrl2 = 0x0\nm_wucRegister = 0x0\nm_wufcRegister = 0x0\nm_wufc2Register = 0x0\n"
              u"m_wufc3Register = 0x0\nm_wufc4Register = 0x0\nm_flexFilterHit = 0x20\nm_blockPhyAccess = 0x0\n");
}

TEST_F(PhyObjectTest, AComponentThatCannotBeMadeIsReportedByItsName)
{
    const char16_t* names[] = {u"m_phyAccessor is null", u"m_phyUcode is null", u"m_phyFlexibleFilters is null",
                               u"m_wakeUpConfiguration is null", u"m_jumboWorkaround is null"};
    // Failing the nth allocation for n = 1, 2, ... walks through the allocations
    // AllocateComponents makes. The first n at which the call succeeds ends the loop.
    for (uint64_t n = 1; n <= 12; ++n) {
        auto fresh = kstd::MakeShared<product_vask::ProductVaskPhy>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(fresh);
        sink->calls.clear();
        platform::pool::FailNthAllocation(n);
        const NTSTATUS status = fresh->AllocateComponents();
        // Failures are cleared straight after the call so that later allocations in the test are
        // not affected.
        platform::pool::ClearFailures();
        if (status == STATUS_SUCCESS) {
            break;
        }
        EXPECT_EQ(status, STATUS_NO_MEMORY);
        ASSERT_FALSE(sink->calls.empty());
        bool named = false;
        for (const char16_t* name : names) {
            // Each failure must be logged as one of the five component messages, though which one
            // depends on n.
            named = named || sink->calls.back().message == name;
        }
        EXPECT_TRUE(named) << n;
    }
}

TEST_F(PhyObjectTest, AGoneDeviceEndsEveryGuardedOperationWithinItsBound)
{
    // Known to the window as removed: refused at the claim.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    UINT16 value = 0;
    EXPECT_EQ(phy->WritePhy(PhyFullOffset(769, 20), 1), STATUS_DEVICE_REMOVED);
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);

    // Gone from the bus: the flag reads as held, the take gives up after 100
    // ms, and tells the removal (no busy flag, which its callers would log).
    controller->SurpriseRemove();
    platform::clock::SetDeadlineInMilliseconds(500);
    // Both calls together must finish within 110 ms of virtual time.
    const uint64_t start = platform::clock::Now();
    EXPECT_EQ(phy->ReadPhy(1, value), STATUS_DEVICE_REMOVED);
    // The failed take marks the window as removed, so the following ConfigureLink is refused
    // without another 100 ms wait.
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(phy->ConfigureLink(0, 3, 1), STATUS_DEVICE_REMOVED);
    EXPECT_LE(platform::clock::Now() - start, 110 * kMs);
    platform::clock::SetDeadline(0);
}

}  // namespace
