/*
 * Tests a register wrapper that names itself after its register offset, binds to a memory-mapped
 * window and a lock factory, creates its lock in Initialize and then reads, sets, clears and
 * updates bits of one register under that lock. A journal lock records each acquire and release
 * with the number of register accesses the simulated controller had logged at that moment, so a
 * test sees which reads and writes fell inside the lock. Other tests cover an unmapped window, a
 * device removed before or between the read and the write, and the required order of Bind then
 * Initialize. The last test checks that the window lets only the bound wrapper reach its register.
 */
#include "HardwareAbstraction/RegisterWrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "DeviceModel/Registers.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TreeTestDoubles.h"

namespace {

namespace reg = device_model::registers;

using device_model::AccessKind;
using device_model::RegisterAccess;
using hardware_abstraction::RegisterWrapper;
using os_resources::MemoryMappedIoAccessor;
using testing_support::RecordingLogSink;
using testing_support::TestNode;
using testing_support::Text;

constexpr ULONG kRegister = 0x100;

// A lock that writes into a shared journal when it is taken and released, so
// that a test sees which register accesses happened while it was held.
struct Journal {
    std::vector<std::string> events;
    device_model::AccessLog* log = nullptr;
    // Each event carries the access count at that moment, so "acquire@0" and "release@2" mean both
    // accesses of an operation happened while the lock was held.
    void Add(const std::string& what) { events.push_back(what + "@" + std::to_string(log->Size())); }
};

class JournalLock final : public Lock {
public:
    explicit JournalLock(Journal& journal) : m_journal(journal) {}
    void Acquire() override { m_journal.Add("acquire"); }
    void Release() override { m_journal.Add("release"); }
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }

private:
    Journal& m_journal;
};

class JournalLockFactory final : public LockFactory {
public:
    explicit JournalLockFactory(Journal& journal) : m_journal(journal) {}
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override
    {
        lock = kstd::MakeShared<JournalLock>(testing_support::sc_testTag, m_journal);
    }

private:
    Journal& m_journal;
};

// A register whose read takes the device out of reach before the write.
class VanishingRegister final : public device_model::RegisterHook {
public:
    VanishingRegister(MemoryMappedIoAccessor& accessor, ULONG value) : m_accessor(accessor), m_value(value) {}
    uint32_t Read(uint32_t) override
    {
        // Making the window Unavailable during the read lets the read still return a value while
        // the wrapper's following write fails.
        m_accessor.SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
        return m_value;
    }
    // Any write that reaches the register after the window went Unavailable fails the test.
    void Write(uint32_t, uint32_t) override { ADD_FAILURE() << "written after the device went"; }

private:
    MemoryMappedIoAccessor& m_accessor;
    ULONG m_value;
};

class RegisterWrapperTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        controller->Registers().Poke(reg::kDeviceStatus, 0x80080783);
        // The journal stamps its events with the size of this controller's access log.
        journal.log = &controller->Log();
        wrapper = std::make_unique<RegisterWrapper>(kstd::WString(u"Receive Control Register"), root.get(), kRegister,
                                                    true, 1000);
    }

    void TearDown() override
    {
        wrapper.reset();
        MappedDeviceTest::TearDown();
    }

    // Ready binds with the journal lock factory and initializes, then clears the access log and
    // the journal so a test sees only its own accesses; pass false when the window is already
    // mapped or must stay unmapped.
    void Ready(bool mapped = true)
    {
        if (mapped) {
            MapRegisters();
        }
        ASSERT_EQ(wrapper->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor),
                                kstd::MakeShared<JournalLockFactory>(testing_support::sc_testTag, journal)),
                  STATUS_SUCCESS);
        ASSERT_EQ(wrapper->Initialize(), STATUS_SUCCESS);
        controller->Log().Clear();
        journal.events.clear();
    }

    std::vector<std::u16string> LogTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& call : sink->calls) {
            texts.push_back(call.message);
        }
        return texts;
    }

    Journal journal;
    std::unique_ptr<RegisterWrapper> wrapper;
};

TEST_F(RegisterWrapperTest, NameEndsWithTheOffsetInHexadecimal)
{
    // The name is the given text, a space and the offset in hex without leading zeros: 0x100, 0x0
    // for offset 0, 0x5800.
    EXPECT_EQ(Text(wrapper->GetName()), u"Receive Control Register 0x100");
    EXPECT_EQ(wrapper->GetAddress(), kRegister);
    RegisterWrapper first(kstd::WString(u"Device Control"), root.get(), 0, false, 1000);
    EXPECT_EQ(Text(first.GetName()), u"Device Control 0x0");
    RegisterWrapper wide(kstd::WString(u"Wake Up Control"), root.get(), 0x5800, false, 1000);
    EXPECT_EQ(Text(wide.GetName()), u"Wake Up Control 0x5800");
}

TEST_F(RegisterWrapperTest, EachOperationReadsAndWritesTheRegisterWhileHoldingItsLock)
{
    Ready();
    // The cases run in order on one register starting at 0x0000F00F, each starting from the value
    // the previous case left.
    controller->Registers().Poke(kRegister, 0x0000F00F);
    const struct {
        const char* name;
        std::function<NTSTATUS()> call;
        ULONG expected;
    } cases[] = {
        {"SetMaskSafe", [&] { return wrapper->SetMaskSafe(0x30); }, 0x0000F03F},
        {"ClearMaskSafe", [&] { return wrapper->ClearMaskSafe(0x0000F000); }, 0x0000003F},
        {"ClearMaskSafe of a clear bit", [&] { return wrapper->ClearMaskSafe(0x00010000); }, 0x0000003F},
        {"UpdateMaskedRegionSafe", [&] { return wrapper->UpdateMaskedRegionSafe(0x3000, 0x5000); }, 0x0000103F},
    };
    // 0xF00F | 0x30 = 0xF03F; clearing 0xF000 gives 0x003F; clearing the already clear 0x10000
    // still writes 0x003F; UpdateMaskedRegionSafe(0x3000, 0x5000) sets only 0x1000, the bits the
    // two arguments share, giving 0x103F.
    for (const auto& c : cases) {
        controller->Log().Clear();
        journal.events.clear();
        const ULONG before = controller->Registers().Peek(kRegister);
        EXPECT_EQ(c.call(), STATUS_SUCCESS) << c.name;
        EXPECT_EQ(controller->Log().Entries(), (std::vector<RegisterAccess>{{kRegister, before, AccessKind::Read},
                                                                            {kRegister, c.expected, AccessKind::Write}}))
            << c.name;
        // Every operation, even one that changes no bit, is one read then one write of the
        // register, both between acquire and release.
        EXPECT_EQ(journal.events, (std::vector<std::string>{"acquire@0", "release@2"})) << c.name;
    }

    ULONG value = 0;
    journal.events.clear();
    EXPECT_EQ(wrapper->ReadSafe(value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x0000103Fu);
    // ReadSafe takes and releases the lock too, and none of the operations writes to the component
    // log.
    EXPECT_EQ(journal.events.size(), 2u);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(RegisterWrapperTest, UnmappedWindowIsRefusedAndReportedWithTheCallersValueUntouched)
{
    Ready(false);
    ULONG value = 0x1234;
    EXPECT_EQ(wrapper->ReadSafe(value), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(wrapper->SetMaskSafe(0x2), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(wrapper->UpdateMaskedRegionSafe(0x3000, 0x1000), STATUS_DEVICE_NOT_READY);
    // The read-modify-write operations fail at their read and never write; each failure is logged
    // once and names the read call, with "value" for SetMaskSafe and "registerValue" for
    // UpdateMaskedRegionSafe.
    EXPECT_EQ(LogTexts(), (std::vector<std::u16string>{
                              u"m_mmioAccessor->ReadRegisterSafe(m_address, value) Failed with status 0xC00000A3",
                              u"m_mmioAccessor->ReadRegisterSafe(m_address, value) Failed with status 0xC00000A3",
                              u"m_mmioAccessor->ReadRegisterSafe(m_address, registerValue) Failed with status 0xC00000A3",
                          }));
    EXPECT_EQ(sink->calls[0].fileNumber, 114u);
    // No register access reached the controller.
    EXPECT_TRUE(controller->Log().Empty());
}

TEST_F(RegisterWrapperTest, RemovalFoundByTheReadStopsTheOperationWithoutAWriteOrALogEntry)
{
    Ready();
    // After the surprise removal the first read finds the device gone, moves the window to Removed
    // and returns STATUS_DEVICE_REMOVED; the operation stops before its write and, unlike the
    // unmapped case, logs nothing.
    controller->SurpriseRemove();
    ULONG value = 0;
    EXPECT_EQ(wrapper->SetMaskSafe(0x2), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(controller->Log().CountWrites(kRegister), 0u);
    EXPECT_EQ(wrapper->ReadSafe(value), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(wrapper->ClearMaskSafe(0x2), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(wrapper->UpdateMaskedRegionSafe(0x3000, 0x1000), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(RegisterWrapperTest, ReadSafeLeavesAllOnesInTheValueWhenItFindsTheDeviceGone)
{
    Ready();
    controller->SurpriseRemove();
    ULONG value = 0;
    EXPECT_EQ(wrapper->ReadSafe(value), STATUS_DEVICE_REMOVED);
    // ReadSafe stores the all-ones value it read into the caller's variable even though it returns
    // STATUS_DEVICE_REMOVED.
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(RegisterWrapperTest, DeviceThatGoesBetweenTheReadAndTheWriteIsNotWritten)
{
    Ready();
    VanishingRegister vanishing(*accessor, 0x1);
    controller->Registers().Attach(kRegister, vanishing);
    const struct {
        std::function<NTSTATUS()> call;
        std::u16string entry;
    } cases[] = {
        {[&] { return wrapper->SetMaskSafe(0x2); },
         u"m_mmioAccessor->WriteRegisterSafe(m_address, value) Failed with status 0xC00000A3"},
        {[&] { return wrapper->ClearMaskSafe(0x1); },
         u"m_mmioAccessor->WriteRegisterSafe(m_address, value) Failed with status 0xC00000A3"},
        {[&] { return wrapper->UpdateMaskedRegionSafe(0x3000, 0x1000); },
         u"m_mmioAccessor->WriteRegisterSafe(m_address, registerValue) Failed with status 0xC00000A3"},
    };
    for (const auto& c : cases) {
        // The window is made available again before each case because the previous case's read
        // left it Unavailable; each write then fails with STATUS_DEVICE_NOT_READY and is logged
        // once.
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
        sink->calls.clear();
        EXPECT_EQ(c.call(), STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(LogTexts(), std::vector<std::u16string>{c.entry});
    }
}

TEST_F(RegisterWrapperTest, BindNeedsBothReferencesAndInitializeNeedsALock)
{
    // Bind with a null accessor fails and keeps no accessor.
    EXPECT_EQ(wrapper->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(), testing_support::MakeSpinLockFactory()),
              STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(wrapper->GetMmioAccessor());
    // Bind with a null lock factory fails too, yet the accessor passed in is kept, as the next
    // check shows.
    EXPECT_EQ(wrapper->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor), kstd::SharedPointer<LockFactory>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(wrapper->GetMmioAccessor().Get(), accessor.Get());
    // Bind succeeds with a factory that cannot make locks; the failure appears only in Initialize,
    // as STATUS_NO_MEMORY with "m_lock is null".
    EXPECT_EQ(wrapper->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor),
                            kstd::MakeShared<testing_support::FailingLockFactory>(testing_support::sc_testTag)),
              STATUS_SUCCESS);
    EXPECT_EQ(wrapper->Initialize(), STATUS_NO_MEMORY);
    EXPECT_EQ(LogTexts(), (std::vector<std::u16string>{u"mmioAccessor is null", u"lockFactory is null",
                                                       u"m_lock is null"}));
}

TEST_F(RegisterWrapperTest, OperationsBeforeInitializeAreRefusedInsteadOfRunningUnguarded)
{
    MapRegisters();
    ULONG value = 0;
    // Before Bind and Initialize every operation is refused with STATUS_INVALID_DEVICE_STATE, and
    // Initialize itself is refused before Bind.
    EXPECT_EQ(wrapper->ReadSafe(value), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(wrapper->SetMaskSafe(1), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(wrapper->Initialize(), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(wrapper->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor),
                            testing_support::MakeSpinLockFactory()),
              STATUS_SUCCESS);
    // After Bind but before Initialize there is still no lock, so operations stay refused without
    // touching the register.
    EXPECT_EQ(wrapper->ClearMaskSafe(1), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(wrapper->UpdateMaskedRegionSafe(1, 1), STATUS_INVALID_DEVICE_STATE);
    EXPECT_TRUE(controller->Log().Empty());
    ASSERT_EQ(wrapper->Initialize(), STATUS_SUCCESS);
    EXPECT_EQ(wrapper->SetMaskSafe(1), STATUS_SUCCESS);
}

// Bound, the wrapper is the register's one owner in the window: the window
// refuses a second owner (reported, and the second keeps no window), reaches
// the register only inside the wrapper's changes, and frees it when the
// wrapper goes.
using RegisterWrapperDeathTest = RegisterWrapperTest;

TEST_F(RegisterWrapperDeathTest, OnceBoundTheRegisterIsReachedOnlyInsideItsChanges)
{
    MapRegisters();
    // Before any wrapper is bound, the window lets a direct write through.
    EXPECT_EQ(accessor->WriteRegisterSafe(kRegister, 0x1), STATUS_SUCCESS);
    // The window is already mapped, so Ready is told not to map it again.
    Ready(false);
    ASSERT_EQ(wrapper->SetMaskSafe(0x2), STATUS_SUCCESS);
    // A direct write through the window while the wrapper owns the register stops the system with
    // a bugcheck whose first parameter is the offset 0x100.
    EXPECT_DEATH((void)accessor->WriteRegisterSafe(kRegister, 0x1), "BUGCHECK 0x000000C4 \\(0x100, 0x0, 0x0, ");

    RegisterWrapper second(kstd::WString(u"Receive Control Register"), root.get(), kRegister, true, 1000);
    EXPECT_EQ(second.Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor),
                          testing_support::MakeSpinLockFactory()),
              STATUS_INVALID_DEVICE_STATE);
    EXPECT_FALSE(second.GetMmioAccessor());
    EXPECT_EQ(LogTexts(), std::vector<std::u16string>{u"mmioAccessor->OwnRegister(m_address, m_selfClearingBits, this) "
                                                      u"Failed with status 0xC0000184"});
    // The refused second Bind leaves the first wrapper working.
    EXPECT_EQ(wrapper->ClearMaskSafe(0x2), STATUS_SUCCESS);

    wrapper.reset();
    EXPECT_EQ(accessor->WriteRegisterSafe(kRegister, 0x1), STATUS_SUCCESS);
}

}  // namespace
