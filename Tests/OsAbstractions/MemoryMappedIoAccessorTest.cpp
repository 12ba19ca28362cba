/*
 * Tests the accessor that reaches controller registers through a mapped window. Its state decides
 * whether safe calls touch the device, and an all-ones read is checked against the status register
 * to detect removal. Read-modify-writes drop the self-clearing bits of an owned register unless
 * they set them. A safe access to an owned register outside its owner's change on the holding
 * processor bugchecks, while unchecked calls skip all of these checks. The register model logs
 * every access, so tests compare exact access sequences. Further tests cover the dump text, map
 * and unmap, and the provider that creates the BAR 0 accessor.
 */
#include "OsAbstractions/MemoryMappedIoAccessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "OsAbstractions/MemoryMappedIoAccessorsProvider.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/RegisterWindows.h"
#include "Platform/Testing/ThreadedExecutive.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TreeTestDoubles.h"

namespace {

using device_model::AccessKind;
using device_model::RegisterAccess;
using os_resources::MemoryMappedIoAccessor;
using testing_support::DumpRecorder;
using testing_support::RecordingLogSink;
using testing_support::TestNode;
using testing_support::Text;

// Offset of the status register. It is read after any all-ones value to tell a real value from a
// removed device.
constexpr ULONG kStatus = 0x8;

// Map takes a PHYSICAL_ADDRESS, while the model's bus address is a plain 64-bit number stored into
// QuadPart.
PHYSICAL_ADDRESS Bus(uint64_t address)
{
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = static_cast<LONGLONG>(address);
    return physical;
}

class MemoryMappedIoAccessorTest : public testing_support::MappedDeviceTest {
protected:
    // ASSERT_NO_FATAL_FAILURE ends the test when mapping fails. Clearing the log afterwards leaves
    // only the test's own accesses to compare.
    void MapWindow()
    {
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        controller->Log().Clear();
    }

    device_model::AccessLog& Log() { return controller->Log(); }
    device_model::RegisterWindow& Registers() { return controller->Registers(); }
};

// Every operation, as a caller writes it, and whether it would have read or written.
struct Operation {
    const char* name;
    // Each call gets the accessor and a value it may read into. Only the read stores to it, so an
    // unchanged value shows nothing was read.
    std::function<NTSTATUS(MemoryMappedIoAccessor&, ULONG&)> call;
};

// All calls reach register 0x100, except the array write, which reaches 0x5200 + 1 * 4 = 0x5204.
std::vector<Operation> AllOperations()
{
    return {
        {"ReadRegisterSafe", [](MemoryMappedIoAccessor& a, ULONG& v) { return a.ReadRegisterSafe(0x100, v); }},
        {"WriteRegisterSafe", [](MemoryMappedIoAccessor& a, ULONG&) { return a.WriteRegisterSafe(0x100, 1); }},
        {"SetMaskSafe", [](MemoryMappedIoAccessor& a, ULONG&) { return a.SetMaskSafe(0x100, 1); }},
        {"UnsetMaskSafe", [](MemoryMappedIoAccessor& a, ULONG&) { return a.UnsetMaskSafe(0x100, 1); }},
        {"WriteRegisterArraySafe",
         [](MemoryMappedIoAccessor& a, ULONG&) { return a.WriteRegisterArraySafe(0x5200, 1, 1); }},
    };
}

// Before Map the accessor has no base and no length. Every safe call fails without a register
// access and leaves the caller's value untouched.
TEST_F(MemoryMappedIoAccessorTest, StartsUnmappedAndRefusesEveryOperationAsNotReadyWithoutTouchingTheDevice)
{
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateUnmapped);
    EXPECT_EQ(accessor->GetBaseAddress(), nullptr);
    EXPECT_EQ(accessor->GetLength(), 0u);
    for (const Operation& operation : AllOperations()) {
        ULONG value = 0x1234;
        EXPECT_EQ(operation.call(*accessor, value), STATUS_DEVICE_NOT_READY) << operation.name;
        EXPECT_EQ(value, 0x1234u) << operation.name;
    }
    EXPECT_TRUE(Log().Empty());
}

TEST_F(MemoryMappedIoAccessorTest, RefusesEveryOperationWhileUnavailableAndAfterRemovalWithoutTouchingTheDevice)
{
    MapWindow();
    // Unavailable and Removed refuse with different statuses, so callers can tell a pause from a
    // removal.
    const struct {
        os_resources::MemoryMappedIoAccessorState state;
        NTSTATUS expected;
    } cases[] = {
        {os_resources::MemoryMappedIoAccessorStateUnavailable, STATUS_DEVICE_NOT_READY},
        {os_resources::MemoryMappedIoAccessorStateRemoved, STATUS_DEVICE_REMOVED},
    };
    for (const auto& c : cases) {
        accessor->SetState(c.state);
        for (const Operation& operation : AllOperations()) {
            ULONG value = 0x1234;
            EXPECT_EQ(operation.call(*accessor, value), c.expected) << operation.name << " in state " << c.state;
            EXPECT_EQ(value, 0x1234u) << operation.name;
        }
    }
    EXPECT_TRUE(Log().Empty());
}

TEST_F(MemoryMappedIoAccessorTest, ReadsAndWritesGoToTheDeviceThroughTheWindow)
{
    MapWindow();
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateAvailable);
    EXPECT_EQ(accessor->GetLength(), 0x20000u);
    EXPECT_EQ(accessor->GetBaseAddress(), controller->Base());

    EXPECT_EQ(accessor->WriteRegisterSafe(0x400, 0xA5), STATUS_SUCCESS);
    ULONG value = 0;
    EXPECT_EQ(accessor->ReadRegisterSafe(0x400, value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0xA5u);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{0x400, 0xA5, AccessKind::Write},
                                                            {0x400, 0xA5, AccessKind::Read}}));
}

TEST_F(MemoryMappedIoAccessorTest, AllOnesWithAPresentStatusRegisterIsAValidValue)
{
    MapWindow();
    // The status register holds a value other than all ones, so the all-ones read at 0x4010 stands
    // as data. The read costs one extra status read, succeeds and leaves the state unchanged.
    Registers().Poke(kStatus, 0x80080783);
    Registers().ForceAllOnes(0x4010);
    ULONG value = 0;
    EXPECT_EQ(accessor->ReadRegisterSafe(0x4010, value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateAvailable);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{0x4010, 0xFFFFFFFF, AccessKind::Read},
                                                            {kStatus, 0x80080783, AccessKind::Read}}));
}

TEST_F(MemoryMappedIoAccessorTest, AllOnesConfirmedByTheStatusRegisterMarksTheDeviceRemovedForGood)
{
    MapWindow();
    // After surprise removal every register reads all ones, the status register included.
    controller->SurpriseRemove();
    ULONG value = 0;
    EXPECT_EQ(accessor->ReadRegisterSafe(0x100, value), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{0x100, 0xFFFFFFFF, AccessKind::Read},
                                                            {kStatus, 0xFFFFFFFF, AccessKind::Read}}));

    // Removed is kept: the next write fails at once, with no access in the log.
    Log().Clear();
    EXPECT_EQ(accessor->WriteRegisterSafe(0x100, 1), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(Log().Empty());
}

TEST_F(MemoryMappedIoAccessorTest, ReadModifyWriteStopsBeforeItsWriteWhenTheReadFindsTheDeviceGone)
{
    for (bool set : {true, false}) {
        SCOPED_TRACE(set ? "SetMaskSafe" : "UnsetMaskSafe");
        // Surprise removal is for good, so each round needs a new controller. Unmap alone keeps a
        // Removed state, hence the explicit reset to Unmapped before mapping again.
        accessor->Unmap();
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnmapped);
        controller.reset();
        controller = std::make_unique<device_model::Controller>();
        MapWindow();
        controller->SurpriseRemove();
        EXPECT_EQ(set ? accessor->SetMaskSafe(0x100, 0x2) : accessor->UnsetMaskSafe(0x100, 0x2),
                  STATUS_DEVICE_REMOVED);
        // The read found all ones, confirmed by the status register, so no write to 0x100
        // followed.
        EXPECT_EQ(Log().CountWrites(0x100), 0u);
        EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    }
}

TEST_F(MemoryMappedIoAccessorTest, SetAndUnsetMaskChangeOnlyTheirBits)
{
    MapWindow();
    Registers().Poke(0x100, 0x2);
    // 0x2 | 1 << 26 = 0x04000002 is written back; then unsetting 0x2 leaves 0x04000000.
    EXPECT_EQ(accessor->SetMaskSafe(0x100, 1 << 26), STATUS_SUCCESS);
    EXPECT_EQ(Registers().Peek(0x100), 0x04000002u);
    EXPECT_EQ(accessor->UnsetMaskSafe(0x100, 0x2), STATUS_SUCCESS);
    EXPECT_EQ(Registers().Peek(0x100), 0x04000000u);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{0x100, 0x2, AccessKind::Read},
                                                            {0x100, 0x04000002, AccessKind::Write},
                                                            {0x100, 0x04000002, AccessKind::Read},
                                                            {0x100, 0x04000000, AccessKind::Write}}));
}

// A bit that starts an action and reads set until the action is done is
// written as 0 by every read-modify-write of its register that does not set
// it; other registers keep every bit they read.
TEST_F(MemoryMappedIoAccessorTest, ReadModifyWritesWriteTheSelfClearingBitsOfTheirRegisterOnlyWhenTheySetThem)
{
    MapWindow();
    // A plain register of the model, standing for one whose bit 21 starts a reset.
    constexpr ULONG kResetting = 0x00104;
    const int owner = 0;
    // Owning kResetting with mask 1 << 21 gives it that self-clearing bit. Entering the change
    // lets the safe calls below reach the owned register without stopping.
    ASSERT_EQ(accessor->OwnRegister(kResetting, 1u << 21, &owner), STATUS_SUCCESS);
    accessor->BeginOwnersChange(kResetting);
    const struct {
        const char* name;
        ULONG offset;
        bool set;
        ULONG mask;
        ULONG written;
    } cases[] = {
        {"set another bit", kResetting, true, 1u << 31, 0x80000002},
        {"clear another bit", kResetting, false, 0x2, 0x00000000},
        {"set the bit itself", kResetting, true, 1u << 21, 0x00200002},
        {"another register", 0x100, true, 1u << 31, 0x80200002},
    };
    // Each case starts from 0x00200002, with bit 21 set. Setting bit 31 writes 0x80000002 and
    // clearing 0x2 writes 0, dropping bit 21 both times. Setting bit 21 itself writes it back.
    // Register 0x100 is not owned, so it keeps bit 21 beside bit 31.
    for (const auto& c : cases) {
        Registers().Poke(c.offset, 0x00200002);
        Log().Clear();
        EXPECT_EQ(c.set ? accessor->SetMaskSafe(c.offset, c.mask) : accessor->UnsetMaskSafe(c.offset, c.mask),
                  STATUS_SUCCESS)
            << c.name;
        EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{c.offset, 0x00200002, AccessKind::Read},
                                                                {c.offset, c.written, AccessKind::Write}}))
            << c.name;
    }
    // Undone in reverse order: leave the change first, then give up ownership.
    accessor->EndOwnersChange(kResetting);
    accessor->DisownRegister(kResetting, &owner);
}

// A register that several components change is reached only inside its
// owner's change, on the processor that holds it: any safe access to it
// outside stops the system, whatever the operation and however its offset is
// worked out, while other registers stay free to reach.
using MemoryMappedIoAccessorDeathTest = MemoryMappedIoAccessorTest;

TEST_F(MemoryMappedIoAccessorDeathTest, ASafeAccessToAnOwnedRegisterOutsideItsOwnersChangeStops)
{
    MapWindow();
    const int owner = 0;
    // Mask 0 gives no self-clearing bits, so only the ownership check is under test.
    ASSERT_EQ(accessor->OwnRegister(0x100, 0, &owner), STATUS_SUCCESS);
    ULONG value = 0;
    // The array write starts at 0xF8, and index 2 lands on 0xF8 + 2 * 4 = 0x100, so the owned
    // register is also reached through a computed offset.
    const struct {
        const char* name;
        std::function<void()> access;
    } accesses[] = {
        {"ReadRegisterSafe", [&] { (void)accessor->ReadRegisterSafe(0x100, value); }},
        {"WriteRegisterSafe", [&] { (void)accessor->WriteRegisterSafe(0x100, 1); }},
        {"SetMaskSafe", [&] { (void)accessor->SetMaskSafe(0x100, 1); }},
        {"UnsetMaskSafe", [&] { (void)accessor->UnsetMaskSafe(0x100, 1); }},
        {"WriteRegisterArraySafe onto it", [&] { (void)accessor->WriteRegisterArraySafe(0xF8, 2, 1); }},
    };
    for (const auto& a : accesses) {
        SCOPED_TRACE(a.name);
        // No change held: the stop names the register, this processor and no holder.
        EXPECT_DEATH(a.access(), "BUGCHECK 0x000000C4 \\(0x100, 0x0, 0x0, ");
        // The change held on another processor: this one may not reach it,
        // not even while the window would refuse the access anyway.
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
        {
            // BeginOwnersChange runs as processor 1. Leaving the scope returns to the test's
            // processor, so the change is now held elsewhere.
            platform::executive::ScopedProcessor elsewhere(1);
            accessor->BeginOwnersChange(0x100);
        }
        EXPECT_DEATH(a.access(), "BUGCHECK 0x000000C4 \\(0x100, 0x0, 0x2, ");
        accessor->EndOwnersChange(0x100);
        // Restored to Available so the in-change access below can reach the device.
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
        // Inside the change on this processor it goes through.
        accessor->BeginOwnersChange(0x100);
        a.access();
        accessor->EndOwnersChange(0x100);
    }
    // Other registers stay reachable while 0x100 is owned, including 0xF8 + 3 * 4 = 0x104 through
    // the array write. 0x100 itself becomes reachable again once disowned.
    EXPECT_EQ(accessor->WriteRegisterSafe(0x104, 1), STATUS_SUCCESS);
    EXPECT_EQ(accessor->WriteRegisterArraySafe(0xF8, 3, 1), STATUS_SUCCESS);
    accessor->DisownRegister(0x100, &owner);
    EXPECT_EQ(accessor->WriteRegisterSafe(0x100, 1), STATUS_SUCCESS);
}

// One owner per register, and a table of a few: a second owner or one more
// register is refused, the owner itself may enter its register again, and
// only the owner takes its entry out.
TEST_F(MemoryMappedIoAccessorDeathTest, EachOwnedRegisterHasOneOwnerInATableOfAFew)
{
    MapWindow();
    // One owner more than the table holds; each owner is told apart by its address.
    const int owners[os_resources::MappedRegisterWindow::sc_maxOwnedRegisters + 1] = {};
    for (ULONG i = 0; i < os_resources::MappedRegisterWindow::sc_maxOwnedRegisters; ++i) {
        // Fills the table with offsets 0, 0x100, 0x200 and so on, one owner each.
        ASSERT_EQ(accessor->OwnRegister(0x100 * i, 0, &owners[i]), STATUS_SUCCESS);
    }
    // owners[0] owns offset 0, not 0x100, so it is refused as a second owner of 0x100.
    EXPECT_EQ(accessor->OwnRegister(0x100, 0, &owners[0]), STATUS_INVALID_DEVICE_STATE);
    // owners[1] already owns 0x100, so it may enter it again, here with a mask.
    EXPECT_EQ(accessor->OwnRegister(0x100, 1u << 21, &owners[1]), STATUS_SUCCESS);
    // The table is full, so an offset it does not hold gets no entry.
    EXPECT_EQ(accessor->OwnRegister(0x1000, 0, &owners[4]), STATUS_INSUFFICIENT_RESOURCES);
    // owners[0] is not the owner of 0x100, so its disown leaves the entry in place and the access
    // still stops.
    accessor->DisownRegister(0x100, &owners[0]);
    EXPECT_DEATH((void)accessor->WriteRegisterSafe(0x100, 0), "BUGCHECK 0x000000C4 \\(0x100, ");
    accessor->DisownRegister(0x100, &owners[1]);
    // Freeing the entry of 0x100 made room for 0x1000.
    EXPECT_EQ(accessor->OwnRegister(0x1000, 0, &owners[4]), STATUS_SUCCESS);
    EXPECT_EQ(accessor->WriteRegisterSafe(0x100, 0), STATUS_SUCCESS);
    // The entry that moved into the freed place is still owned.
    EXPECT_DEATH((void)accessor->WriteRegisterSafe(0x300, 0), "BUGCHECK 0x000000C4 \\(0x300, ");
    for (ULONG i = 0; i < os_resources::MappedRegisterWindow::sc_maxOwnedRegisters; ++i) {
        accessor->DisownRegister(0x100 * i, &owners[i]);
    }
    accessor->DisownRegister(0x1000, &owners[4]);
}

TEST_F(MemoryMappedIoAccessorTest, ArrayWriteReachesTheElementAtFourBytesPerIndex)
{
    MapWindow();
    Registers().Poke(0x520C, 0xFFFF);
    // Index 3 at four bytes per element gives 0x5200 + 12 = 0x520C. The log holds just that write,
    // with no read before it.
    EXPECT_EQ(accessor->WriteRegisterArraySafe(0x5200, 3, 0), STATUS_SUCCESS);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{0x520C, 0, AccessKind::Write}}));
}

TEST_F(MemoryMappedIoAccessorTest, UncheckedAccessesSkipTheStateAndTheAllOnesConfirmation)
{
    MapWindow();
    // Unavailable would make safe calls fail, but unchecked ones still reach the device.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    accessor->WriteRegisterUnchecked(0xD0, 0x4);
    Registers().ForceAllOnes(0x3810);
    // The all-ones value comes back without a status register read and without a state change.
    EXPECT_EQ(accessor->ReadRegisterUnchecked(0x3810), 0xFFFFFFFFu);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{0xD0, 0x4, AccessKind::Write},
                                                            {0x3810, 0xFFFFFFFF, AccessKind::Read}}));
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateUnavailable);
}

TEST_F(MemoryMappedIoAccessorTest, RegisterOperationsNeitherAllocateNorTrace)
{
    MapWindow();
    // All flags and levels are enabled so that any trace an operation made would be captured.
    platform::trace::Start(0xFFFFFFFF, 0xFF);
    // Forcing all ones at 0x4010 sends the second read through the status register check as well.
    Registers().ForceAllOnes(0x4010);
    const uint64_t allocations = platform::pool::AllocationSequence();
    ULONG value = 0;
    EXPECT_EQ(accessor->ReadRegisterSafe(0x100, value), STATUS_SUCCESS);
    EXPECT_EQ(accessor->ReadRegisterSafe(0x4010, value), STATUS_SUCCESS);
    EXPECT_EQ(accessor->WriteRegisterSafe(0x100, 1), STATUS_SUCCESS);
    EXPECT_EQ(accessor->SetMaskSafe(0x100, 2), STATUS_SUCCESS);
    EXPECT_EQ(accessor->UnsetMaskSafe(0x100, 2), STATUS_SUCCESS);
    EXPECT_EQ(accessor->WriteRegisterArraySafe(0x5200, 1, 1), STATUS_SUCCESS);
    accessor->WriteRegisterUnchecked(0x3818, 4);
    (void)accessor->ReadRegisterUnchecked(0x3810);
    // An unchanged allocation sequence shows that none of the calls allocated.
    EXPECT_EQ(platform::pool::AllocationSequence(), allocations);
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
    EXPECT_TRUE(platform::trace::RecordedMessages().empty());
}

TEST_F(MemoryMappedIoAccessorTest, DumpShowsLengthBaseAddressAndState)
{
    MapWindow();
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    DumpRecorder writer;
    accessor->Dump(writer);
    char base[32];
    // The dump prints the base as uppercase hex without leading zeros, so the expected text is
    // built the same way.
    std::snprintf(base, sizeof(base), "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(controller->Base())));
    std::u16string baseText(base, base + std::strlen(base));
    EXPECT_EQ(writer.text, u"Length: 0x20000\nBase address: 0x" + baseText + u"\nState: Unavailable\n");

    const struct {
        os_resources::MemoryMappedIoAccessorState state;
        std::u16string line;
    } states[] = {
        {os_resources::MemoryMappedIoAccessorStateAvailable, u"State: Available\n"},
        {os_resources::MemoryMappedIoAccessorStateUnmapped, u"State: Unmapped\n"},
        {os_resources::MemoryMappedIoAccessorStateRemoved, u"State: Removed\n"},
        {static_cast<os_resources::MemoryMappedIoAccessorState>(7), u""},
    };
    // Value 7 is outside the known states and prints no State line at all.
    for (const auto& s : states) {
        accessor->SetState(s.state);
        DumpRecorder stateWriter;
        accessor->Dump(stateWriter);
        EXPECT_EQ(stateWriter.text, u"Length: 0x20000\nBase address: 0x" + baseText + u"\n" + s.line);
    }
}

TEST_F(MemoryMappedIoAccessorTest, UnmapReturnsTheMappingAndKeepsARemovedState)
{
    MapWindow();
    EXPECT_EQ(platform::registers::MappingCount(controller->Base()), 1);
    // Unmap gives the mapping back to the model, leaving an Unmapped accessor with no base.
    accessor->Unmap();
    EXPECT_EQ(platform::registers::MappingCount(controller->Base()), 0);
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateUnmapped);
    EXPECT_EQ(accessor->GetBaseAddress(), nullptr);

    MapWindow();
    // A Removed state survives Unmap, so safe calls keep reporting removal.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    accessor->Unmap();
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    ULONG value = 0;
    EXPECT_EQ(accessor->ReadRegisterSafe(0x100, value), STATUS_DEVICE_REMOVED);
}

TEST_F(MemoryMappedIoAccessorTest, MapRefusesASecondMappingAndAnAddressWithoutAWindow)
{
    // No window sits at bus address 0x1000, so mapping fails and the state stays Unmapped.
    EXPECT_EQ(accessor->Map(Bus(0x1000), 0x20000), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateUnmapped);
    MapWindow();
    // A mapped accessor refuses a second Map, even of its own window, and the first mapping stays.
    EXPECT_EQ(accessor->Map(Bus(controller->BusAddress()), 0x20000), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(platform::registers::MappingCount(controller->Base()), 1);
}

TEST_F(MemoryMappedIoAccessorTest, DestroyingAMappedAccessorUnmapsTheWindow)
{
    MapWindow();
    // Dropping the accessor reference destroys it here, and its destruction unmaps the window.
    accessor.Reset();
    EXPECT_EQ(platform::registers::MappingCount(controller->Base()), 0);
}

class MemoryMappedIoAccessorsProviderTest : public MemoryMappedIoAccessorTest {};

TEST_F(MemoryMappedIoAccessorsProviderTest, HandsOutTheAccessorOfBar0OnceAllocated)
{
    os_resources::MemoryMappedIoAccessorsProvider provider(root.get());
    EXPECT_EQ(Text(provider.GetName()), u"Memory Mapped IO Accessors Provider");
    // Before AllocateComponents there is no BAR 0 accessor.
    EXPECT_FALSE(provider.GetBar0Accessor());

    ASSERT_EQ(provider.AllocateComponents(), STATUS_SUCCESS);
    kstd::SharedPointer<MemoryMappedIoAccessor> bar0 = provider.GetBar0Accessor();
    ASSERT_TRUE(bar0);
    EXPECT_EQ(Text(bar0->GetName()), u"BAR 0");
    EXPECT_EQ(bar0->GetParent(), &provider);
    EXPECT_EQ(bar0->GetState(), os_resources::MemoryMappedIoAccessorStateUnmapped);
    // The getter returns the same accessor on every call until the next allocation.
    EXPECT_EQ(provider.GetBar0Accessor().Get(), bar0.Get());

    // A second allocation replaces the accessor.
    ASSERT_EQ(provider.AllocateComponents(), STATUS_SUCCESS);
    EXPECT_NE(provider.GetBar0Accessor().Get(), bar0.Get());
}

TEST_F(MemoryMappedIoAccessorsProviderTest, AccessorThatCannotBeMadeIsReportedAsNull)
{
    std::unique_ptr<os_resources::MemoryMappedIoAccessorsProvider> provider;
    // The sweep fails allocations in turn. The check inside ties a failing status to a null
    // accessor in every run.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            provider = std::make_unique<os_resources::MemoryMappedIoAccessorsProvider>(root.get());
            const NTSTATUS status = provider->AllocateComponents();
            EXPECT_EQ(status != STATUS_SUCCESS, !provider->GetBar0Accessor());
            return status;
        },
        [&] { provider.reset(); },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    ASSERT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 10u);
    bool reported = false;
    // Among the logged calls, the null accessor must be reported with STATUS_UNSUCCESSFUL and the
    // provider's name as its source.
    for (const auto& call : sink->calls) {
        if (call.message == u"m_bar0 is null") {
            reported = true;
            EXPECT_EQ(call.status, STATUS_UNSUCCESSFUL);
            EXPECT_EQ(call.fileNumber, 136u);
            EXPECT_EQ(call.source, u"Memory Mapped IO Accessors Provider");
        }
    }
    EXPECT_TRUE(reported);
}

}  // namespace
