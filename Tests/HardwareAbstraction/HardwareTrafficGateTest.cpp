/*
 * Drives a hardware traffic gate through a test subclass whose switch-on and switch-off calls only
 * record themselves and return a status the test chooses, with a lock factory whose locks report
 * whether they are held. Each test binds the gate to test OS services, calls Enable and Disable
 * with queue names, and checks the recorded switches, the text of Dump and the component log.
 * Together they pin down that the hardware switches on for the first held name and off when the
 * last one goes, and that names match exactly and count once per Enable. They also show how a
 * failed switch or a failed allocation changes the list of held names.
 */
#include "HardwareAbstraction/HardwareTrafficGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectTree/LockFactory.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"
#include "Support/QueueTest.h"
#include "Support/TestOsServices.h"

using namespace testing_support;

namespace {

// Knows whether it is held, so that a test can see what runs under it.
class HeldLock final : public Lock {
public:
    void Acquire() override
    {
        // Acquire while the lock is already held fails the test, so a gate path that takes its
        // lock twice shows up here instead of deadlocking.
        EXPECT_FALSE(held) << "the gate's lock is not recursive";
        held = true;
    }
    void Release() override { held = false; }
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }
    bool held = false;
};

class HeldLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override
    {
        // With refuse set, Create hands back an empty pointer; Bind then fails with
        // STATUS_NO_MEMORY and logs that its requests lock is null, as the first test checks.
        if (refuse) {
            lock.Reset();
            return;
        }
        kstd::SharedPointer<HeldLock> made = kstd::MakeShared<HeldLock>(sc_testTag);
        // lastLock is a plain pointer to the newest lock; the shared pointer stored into the
        // caller's lock keeps it alive, and TestGate reads it to see whether switching happens
        // under the lock.
        lastLock = made.Get();
        lock = made;
    }
    HeldLock* lastLock = nullptr;
    bool refuse = false;
};

// Records each switch of the hardware, and whether the gate's lock was held.
class TestGate final : public hardware_abstraction::HardwareTrafficGate {
public:
    TestGate(ObjectTreeNode* parent, HeldLockFactory* locks)
        : HardwareTrafficGate(kstd::WString(u"Test Gate"), parent), m_locks(locks)
    {
    }

    std::vector<std::string> switches;
    NTSTATUS enableStatus = STATUS_SUCCESS;
    NTSTATUS disableStatus = STATUS_SUCCESS;

private:
    NTSTATUS EnableTraffic() override { return Switch("on", enableStatus); }
    NTSTATUS DisableTraffic() override { return Switch("off", disableStatus); }
    NTSTATUS Switch(const char* what, NTSTATUS status)
    {
        // Every hardware switch must happen with the gate's lock held; a null lastLock means no
        // lock was ever made, which also counts as switching outside it.
        EXPECT_TRUE(m_locks->lastLock != nullptr && m_locks->lastLock->held) << "switched outside the lock";
        // The recorded order of "on" and "off" is what the tests compare against.
        switches.push_back(what);
        return status;
    }
    HeldLockFactory* m_locks;
};

class HardwareTrafficGateTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // The string factory is created before any name string is built and destroyed in TearDown
        // only after every object holding one has been released.
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
        log = kstd::MakeShared<RecordingLogSink>(sc_testTag);
        root = kstd::MakeShared<TestRoot>(sc_testTag, kstd::MakeShared<NoOpLock>(sc_testTag),
                                          kstd::MakeShared<UidGenerator>(sc_testTag));
        locks = kstd::MakeShared<HeldLockFactory>(sc_testTag);
        ASSERT_TRUE(log && root && locks);
        root->SetLogSink(log);
        // The services hand out this HeldLockFactory, so the lock the gate creates at Bind is the
        // one the tests inspect.
        services = kstd::MakeShared<TestOsServices>(sc_testTag, root.Get(), locks);
        gate = kstd::MakeShared<TestGate>(sc_testTag, root.Get(), locks.Get());
        ASSERT_TRUE(services && gate);
    }

    void TearDown() override
    {
        // Releases run in reverse order of creation, gate first, so nothing still refers to the
        // services, locks or root when they go, and the pool check of PoolCheckedTest::TearDown
        // runs last.
        gate.Reset();
        services.Reset();
        locks.Reset();
        root.Reset();
        log.Reset();
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
    }

    void BindGate() { ASSERT_EQ(gate->Bind(kstd::SharedPointer<os_services::OsServices>(services)), STATUS_SUCCESS); }

    std::u16string DumpText()
    {
        DumpRecorder dump;
        gate->Dump(dump);
        return dump.text;
    }

    kstd::SharedPointer<RecordingLogSink> log;
    kstd::SharedPointer<TestRoot> root;
    kstd::SharedPointer<HeldLockFactory> locks;
    kstd::SharedPointer<TestOsServices> services;
    kstd::SharedPointer<TestGate> gate;
};

kstd::WString QueueA() { return kstd::WString(u"Hardware Tx Queue 0"); }
kstd::WString QueueB() { return kstd::WString(u"Hardware Tx Queue 1"); }

TEST_F(HardwareTrafficGateTest, BindRefusesMissingServicesFactoryAndLock)
{
    // Each of the three Bind calls stops at a different missing piece: no services, services
    // without a lock factory, and a factory that refuses to make a lock; each logs one message,
    // all with the same file number.
    EXPECT_EQ(gate->Bind(kstd::SharedPointer<os_services::OsServices>()), STATUS_INVALID_PARAMETER);

    kstd::SharedPointer<TestOsServices> noFactory =
        kstd::MakeShared<TestOsServices>(sc_testTag, root.Get(), kstd::SharedPointer<LockFactory>());
    ASSERT_TRUE(noFactory);
    EXPECT_EQ(gate->Bind(kstd::SharedPointer<os_services::OsServices>(noFactory)), STATUS_DEVICE_NOT_READY);

    locks->refuse = true;
    EXPECT_EQ(gate->Bind(kstd::SharedPointer<os_services::OsServices>(services)), STATUS_NO_MEMORY);

    EXPECT_EQ(log->Messages(), (std::vector<std::u16string>{u"osServices is null", u"locksFactory is null",
                                                           u"m_requestsLock is null"}));
    EXPECT_EQ(log->FileNumbers(), (std::vector<ULONG>{91, 91, 91}));

    // A gate without its lock touches neither its list nor the hardware.
    EXPECT_EQ(gate->Enable(QueueA()), STATUS_INVALID_DEVICE_STATE);
    EXPECT_TRUE(gate->switches.empty());
    EXPECT_EQ(DumpText(), u"Disabled\n");
}

TEST_F(HardwareTrafficGateTest, TheFirstNameSwitchesOnAndTheLastOneOff)
{
    BindGate();
    EXPECT_EQ(DumpText(), u"Disabled\n");

    EXPECT_EQ(gate->Enable(QueueA()), STATUS_SUCCESS);
    EXPECT_EQ(gate->Enable(QueueB()), STATUS_SUCCESS);
    // Two names are held but the hardware was switched on only once, by the first.
    EXPECT_EQ(gate->switches, std::vector<std::string>{"on"});
    EXPECT_EQ(DumpText(), u"Enabled, Active Requests:\nHardware Tx Queue 0\nHardware Tx Queue 1\n");

    // Queue B still holds the gate open, so disabling queue A switches nothing off; the switch-off
    // comes with the last name.
    EXPECT_EQ(gate->Disable(QueueA()), STATUS_SUCCESS);
    EXPECT_EQ(gate->switches, std::vector<std::string>{"on"});
    EXPECT_EQ(gate->Disable(QueueB()), STATUS_SUCCESS);
    EXPECT_EQ(gate->switches, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(DumpText(), u"Disabled\n");
    EXPECT_TRUE(log->Messages().empty());
}

TEST_F(HardwareTrafficGateTest, ANameHeldTwiceNeedsTwoDisables)
{
    BindGate();
    ASSERT_EQ(gate->Enable(QueueA()), STATUS_SUCCESS);
    // The same name enabled twice is stored twice, as the dump after one Disable still lists it.
    ASSERT_EQ(gate->Enable(QueueA()), STATUS_SUCCESS);

    EXPECT_EQ(gate->Disable(QueueA()), STATUS_SUCCESS);
    EXPECT_EQ(DumpText(), u"Enabled, Active Requests:\nHardware Tx Queue 0\n");
    EXPECT_EQ(gate->Disable(QueueA()), STATUS_SUCCESS);
    EXPECT_EQ(gate->switches, (std::vector<std::string>{"on", "off"}));
}

TEST_F(HardwareTrafficGateTest, DisableOfANameNotHeldIsRefusedAndChangesNothing)
{
    BindGate();
    // Disable on an empty gate is refused with STATUS_INVALID_PARAMETER instead of switching
    // anything off.
    EXPECT_EQ(gate->Disable(QueueA()), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(gate->Enable(QueueA()), STATUS_SUCCESS);

    // Names match exactly: same length, same characters, same case.
    EXPECT_EQ(gate->Disable(kstd::WString(u"Hardware Tx Queue 2")), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(gate->Disable(kstd::WString(u"hardware tx queue 0")), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(gate->Disable(kstd::WString(u"Hardware Tx Queue 0 ")), STATUS_INVALID_PARAMETER);
    // A name one character shorter than the stored one is refused just as one with an extra
    // trailing space is.
    EXPECT_EQ(gate->Disable(kstd::WString(u"Hardware Tx Queue ")), STATUS_INVALID_PARAMETER);

    EXPECT_EQ(gate->switches, std::vector<std::string>{"on"});
    EXPECT_EQ(DumpText(), u"Enabled, Active Requests:\nHardware Tx Queue 0\n");
    EXPECT_TRUE(log->Messages().empty());
}

// As written, the name stayed after a failed switch-on: the requester's retry
// added a second entry, switched nothing and reported success with traffic off.
TEST_F(HardwareTrafficGateTest, AFailedSwitchOnTakesTheNameBackSoThatARetrySwitchesOn)
{
    BindGate();
    gate->enableStatus = STATUS_DEVICE_NOT_READY;
    // The failed switch-on is logged with its status and that status returned; the dump shows the
    // name was not kept.
    EXPECT_EQ(gate->Enable(QueueA()), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(log->Messages(), std::vector<std::u16string>{u"EnableTraffic() Failed with status 0xC00000A3"});
    EXPECT_EQ(DumpText(), u"Disabled\n");

    gate->enableStatus = STATUS_SUCCESS;
    EXPECT_EQ(gate->Enable(QueueA()), STATUS_SUCCESS);
    // The retry finds the list empty and so switches on again, giving two recorded "on" entries.
    EXPECT_EQ(gate->switches, (std::vector<std::string>{"on", "on"}));
    EXPECT_EQ(DumpText(), u"Enabled, Active Requests:\nHardware Tx Queue 0\n");
}

TEST_F(HardwareTrafficGateTest, AFailedSwitchOffStillRemovesTheLastName)
{
    BindGate();
    ASSERT_EQ(gate->Enable(QueueA()), STATUS_SUCCESS);
    gate->disableStatus = STATUS_DEVICE_REMOVED;

    // The switch-off status is returned but the name is removed all the same, so a second Disable
    // of it finds nothing.
    EXPECT_EQ(gate->Disable(QueueA()), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(DumpText(), u"Disabled\n");
    EXPECT_EQ(gate->Disable(QueueA()), STATUS_INVALID_PARAMETER);
    // The device has gone: nothing is written to the component log for it.
    EXPECT_TRUE(log->Messages().empty());
}

// As written, a name that found no memory was left out silently: on an empty
// gate Enable then returned success with the direction still off.
TEST_F(HardwareTrafficGateTest, ANameWithoutMemoryIsRefusedAndChangesNothing)
{
    BindGate();
    const kstd::WString queueA = QueueA();
    const kstd::WString queueB = QueueB();
    // Only STATUS_SUCCESS and STATUS_NO_MEMORY are accepted from Enable; the second lambda
    // disables the name whenever the dump shows the gate open, so each run of the sweep starts
    // from an empty gate.
    testing_support::SweepResult first = testing_support::SweepAllocationFailures(
        [&] {
            NTSTATUS status = gate->Enable(queueA);
            EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_NO_MEMORY);
            return status;
        },
        [&] {
            if (DumpText() != u"Disabled\n") {
                EXPECT_EQ(gate->Disable(queueA), STATUS_SUCCESS);
            }
        });
    EXPECT_TRUE(first.succeeded);
    EXPECT_EQ(first.failedRuns, 2u) << "the list node and the copy of the name";
    // Only the run that stored the name switched the hardware (and its undo back).
    EXPECT_EQ(gate->switches, (std::vector<std::string>{"on", "off"}));

    // A second name that cannot be stored leaves the open gate as it was.
    gate->switches.clear();
    ASSERT_EQ(gate->Enable(queueA), STATUS_SUCCESS);
    // With every allocation failing, queue B cannot be stored; Enable reports STATUS_NO_MEMORY and
    // neither the list nor the hardware changes.
    platform::pool::FailAll();
    EXPECT_EQ(gate->Enable(queueB), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    EXPECT_EQ(gate->switches, std::vector<std::string>{"on"});
    EXPECT_EQ(DumpText(), u"Enabled, Active Requests:\nHardware Tx Queue 0\n");
}

}  // namespace
