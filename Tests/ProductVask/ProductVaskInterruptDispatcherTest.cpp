/*
 * Exercises the interrupt dispatcher against a register model. The service routine reads the cause
 * register, claims the interrupt, masks the active causes and asks for a DPC. The DPC calls the
 * registered callbacks in table order and unmasks the causes again. The active mask is the union
 * of the causes of the registered entries, so registering and unregistering write the mask
 * registers only when a cause gains its first user or loses its last. Further tests cover causes
 * gathered over two interrupts, unregistration racing with or nested inside the DPC, throttling
 * from the keywords, the power flows and the interrupt pool size.
 */
#include "ProductVask/ProductVaskInterruptDispatcher.h"

#include <gtest/gtest.h>

#include "Support/DumpRecorder.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "InterruptsTestSupport.h"
#include "Platform/Testing/Locks.h"
#include "ProductVask/ProductVaskInterruptControl.h"

namespace {

using productvask_testing::InterruptsTest;
using productvask_testing::RecordingCallback;
namespace reg = device_model::registers;

using WriteList = std::vector<std::pair<uint32_t, uint32_t>>;

class InterruptDispatcherTest : public InterruptsTest {
protected:
    // Allocates a source through the factory by name: tx, rx0 and rx1 map to the queue sources,
    // and any other name to the link source. In these tests tx registers causes 0x8001, each
    // receive source 0xD8 and link 0x4, and each callback's name lands in calls when it is
    // invoked.
    kstd::SharedPointer<InterruptControl> Allocate(const std::string& name)
    {
        auto callback = MakeCallback(name);
        kstd::SharedPointer<InterruptControl> source;
        if (name == "tx") {
            source = factory->AllocateTxInterrupt(0, AsAsserted(callback), nullptr);
        } else if (name == "rx0") {
            source = factory->AllocateRxInterrupt(0, AsAsserted(callback), nullptr);
        } else if (name == "rx1") {
            source = factory->AllocateRxInterrupt(1, AsAsserted(callback), nullptr);
        } else {
            source = factory->AllocateLinkInterrupt(AsAsserted(callback), nullptr);
        }
        EXPECT_TRUE(source) << name;
        return source;
    }

    // The service routine as the OS interrupt calls it, then the DPC when it asked for one.
    bool ServiceAndDispatch()
    {
        // The out flags start true, so a case that expects false shows the routine cleared them.
        // The DPC runs only when the routine asked for one.
        bool queueDpc = true;
        bool claimed = true;
        Dispatcher().ServiceInterrupt(queueDpc, claimed);
        if (queueDpc) {
            RunDpc();
        }
        return claimed;
    }
    void RunDpc()
    {
        KIRQL previous;
        // The DPC is entered at DISPATCH_LEVEL, as the OS would run it, and the previous level is
        // restored afterwards.
        KeRaiseIrql(DISPATCH_LEVEL, &previous);
        Dispatcher().DispatchInterrupt();
        KeLowerIrql(previous);
    }

    // Keeps only the writes from the access log, in order, as (offset, value) pairs, so a case can
    // compare the exact writes made by the routine and the DPC.
    WriteList RegisterWrites() const
    {
        WriteList writes;
        for (const auto& access : controller->Log().Entries()) {
            if (access.kind == device_model::AccessKind::Write) {
                writes.emplace_back(access.offset, access.value);
            }
        }
        return writes;
    }
};

TEST_F(InterruptDispatcherTest, TheServiceRoutineClaimsMasksAndDispatchesByCause)
{
    struct Case {
        const char* name;
        std::vector<std::string> registered;
        uint32_t alsoEnabled;  // IMS bits no source registered
        uint32_t raised;
        bool causeReadsAllOnes;
        bool claimed;
        WriteList writes;
        std::vector<std::string> calls;
    };
    // In the transmit case, with tx and rx0 registered, raising 0x8001 masks the whole active mask
    // 0x8001|0xD8 = 0x80D9, not only the raised bits, and the DPC unmasks the same value. A cause
    // read without bit 31 is acknowledged by writing 0x7FFFFFFF and is not claimed. Bit 31 with no
    // registered cause is claimed but writes nothing and calls nobody.
    const std::vector<Case> cases = {
        {"a device that has gone reads all ones", {"link"}, 0, 0x4, true, false, {}, {}},
        {"causes without bit 31 are acknowledged", {"tx"}, 0, 0x4, false, false, {{reg::kInterruptCause, 0x7FFFFFFF}}, {}},
        {"bit 31 without a registered cause", {"link"}, 0x80, 0x80, false, true, {}, {}},
        {"the link cause", {"link"}, 0, 0x4, false, true,
         {{reg::kInterruptMaskClear, 0x4}, {reg::kInterruptMaskSet, 0x4}}, {"link"}},
        {"a transmit cause calls only the transmit source", {"tx", "rx0"}, 0, 0x8001, false, true,
         {{reg::kInterruptMaskClear, 0x80D9}, {reg::kInterruptMaskSet, 0x80D9}}, {"tx"}},
        {"a receive cause calls both receive sources, lower entry first", {"rx0", "rx1"}, 0, 0x80, false, true,
         {{reg::kInterruptMaskClear, 0xD8}, {reg::kInterruptMaskSet, 0xD8}}, {"rx0", "rx1"}},
        {"several causes call their sources in table order", {"link", "tx", "rx0"}, 0, 0x8084, false, true,
         {{reg::kInterruptMaskClear, 0x80DD}, {reg::kInterruptMaskSet, 0x80DD}}, {"link", "tx", "rx0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sources.clear();
        calls.clear();
        // Stops forcing all ones, masks every cause and writes all ones to the cause register.
        // Each case then starts from the same register state before registering its own sources.
        controller->Registers().ForceAllOnes(reg::kInterruptCause, false);
        controller->Registers().BusWrite(reg::kInterruptMaskClear, 0xFFFFFFFF);
        controller->Registers().BusWrite(reg::kInterruptCause, 0xFFFFFFFF);
        for (const std::string& name : c.registered) {
            sources.push_back(Allocate(name));
        }
        if (c.alsoEnabled != 0) {
            controller->Registers().BusWrite(reg::kInterruptMaskSet, c.alsoEnabled);
        }
        // Forcing all ones comes after raising, so the routine's read sees a device that has gone
        // while the model still holds the raised causes.
        controller->Interrupts().RaiseCauses(c.raised);
        controller->Registers().ForceAllOnes(reg::kInterruptCause, c.causeReadsAllOnes);
        // Clearing the log leaves only the accesses made by the routine and the DPC. The lock
        // count snapshot lets the case check that neither took a lock.
        controller->Log().Clear();
        const uint64_t locksBefore = platform::locks::AcquisitionCount();

        EXPECT_EQ(ServiceAndDispatch(), c.claimed);
        EXPECT_EQ(platform::locks::AcquisitionCount(), locksBefore) << "the service routine and the DPC take no lock";
        EXPECT_EQ(RegisterWrites(), c.writes);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(InterruptDispatcherTest, UnregisteringOneOfTwoReceiveSourcesKeepsTheSharedCausesForTheOther)
{
    sources.push_back(Allocate("rx0"));
    sources.push_back(Allocate("rx1"));
    sources.push_back(Allocate("tx"));
    // The two receive sources share 0xD8, and tx adds 0x8001.
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x80D9u);
    EXPECT_EQ(controller->Interrupts().Mask(), 0x80D9u);
    controller->Log().Clear();

    // rx1 still holds 0xD8, so removing rx0 writes no mask-clear and a receive cause still reaches
    // rx1.
    sources[0].Reset();  // rx0 goes
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x80D9u);
    EXPECT_FALSE(controller->Log().Touched(reg::kInterruptMaskClear));
    EXPECT_EQ(controller->Interrupts().Mask(), 0x80D9u);
    controller->Interrupts().RaiseCauses(0x80);
    EXPECT_TRUE(ServiceAndDispatch());
    EXPECT_EQ(calls, std::vector<std::string>{"rx1"});

    // The last user of the receive causes takes them with it, and only them.
    controller->Log().Clear();
    sources[1].Reset();
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x8001u);
    // Only 0xD8 is cleared, and tx's 0x8001 stays enabled until tx itself goes.
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), std::vector<uint32_t>{0xD8});
    EXPECT_EQ(controller->Interrupts().Mask(), 0x8001u);
    sources[2].Reset();
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0u);
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), (std::vector<uint32_t>{0xD8, 0x8001}));
}

TEST_F(InterruptDispatcherTest, RegistrationBeyondTheTableAndUnknownUnregistrationChangeNothing)
{
    auto callback = MakeCallback("many");
    // Fills every table entry with the same callback and cause 0x4, so duplicates take separate
    // entries.
    for (ULONG index = 0; index < product_vask::ProductVaskInterruptDispatcher::sc_numInterruptCallbacks; ++index) {
        ASSERT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(callback), 0x4), STATUS_SUCCESS);
    }
    controller->Log().Clear();
    // A full table refuses with STATUS_NO_MEMORY and leaves the mask and the registers untouched.
    EXPECT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(MakeCallback("extra")), 0x8001), STATUS_NO_MEMORY);
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x4u);
    EXPECT_TRUE(controller->Log().Empty());
    // The factory reports the source it could not register and hands out none.
    EXPECT_FALSE(factory->AllocateTxInterrupt(0, AsAsserted(MakeCallback("tx")), nullptr));
    // 0xC0000017 in the message is the STATUS_NO_MEMORY of the refused registration.
    EXPECT_EQ(LogMessages().back(),
              u"interruptControl->Bind(m_interruptDispatcher, m_hardwareInterruptControl, "
              u"kstd::move(interruptAssertedCallback)) Failed with status 0xC0000017");
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x4u);

    // An unknown callback matches no entry, so neither the mask nor the mask-clear register
    // changes.
    Dispatcher().UnregisterInterrupt(AsAsserted(MakeCallback("never registered")));
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x4u);
    EXPECT_FALSE(controller->Log().Touched(reg::kInterruptMaskClear));
    // One entry goes per unregistration; the cause stays while another entry has it.
    Dispatcher().UnregisterInterrupt(AsAsserted(callback));
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x4u);
    // The one freed entry is enough for the extra registration.
    EXPECT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(MakeCallback("extra")), 0x8001), STATUS_SUCCESS);
    // Removes the remaining entries of the duplicated callback. Only when the last one goes is 0x4
    // cleared, which leaves 0x8001.
    for (ULONG index = 1; index < product_vask::ProductVaskInterruptDispatcher::sc_numInterruptCallbacks; ++index) {
        Dispatcher().UnregisterInterrupt(AsAsserted(callback));
    }
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x8001u);
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), std::vector<uint32_t>{0x4});
}

TEST_F(InterruptDispatcherTest, ASecondInterruptBeforeTheDpcAddsItsCausesInsteadOfReplacingThem)
{
    sources.push_back(Allocate("tx"));
    sources.push_back(Allocate("rx0"));
    bool queueDpc = false;
    bool claimed = false;
    controller->Interrupts().RaiseCauses(0x8001);
    // The first interrupt takes the causes of tx and rx0 and masks the active set.
    Dispatcher().ServiceInterrupt(queueDpc, claimed);
    ASSERT_TRUE(queueDpc);
    // The receive source switches itself on again before the DPC has run.
    ASSERT_EQ(sources[1]->EnableInterrupt(), STATUS_SUCCESS);
    controller->Interrupts().RaiseCauses(0x80);
    Dispatcher().ServiceInterrupt(queueDpc, claimed);
    ASSERT_TRUE(queueDpc);

    // One DPC serves the causes of both interrupts, calling tx before rx0 in table order.
    RunDpc();
    EXPECT_EQ(calls, (std::vector<std::string>{"tx", "rx0"}));
    // The DPC took the causes: one queued again finds nothing left.
    RunDpc();
    EXPECT_EQ(calls.size(), 2u);
}

// Processor 1 runs the DPC; while it is inside the second receive callback,
// processor 2 unregisters that callback and its owner drops it. The DPC takes
// no lock that could hold the unregistration back, so what keeps the callback
// alive until it returns is the table's reference, which the DPC lets go of
// when it finishes.
TEST_F(InterruptDispatcherTest, AnUnregistrationDuringTheDpcNeverReleasesACallbackTheDpcIsCalling)
{
    // The flag turns true when the second callback's object is destroyed, which shows when its
    // last reference went.
    bool secondDestroyed = false;
    auto first = MakeCallback("rx0");
    auto second = MakeCallback("rx1", &secondDestroyed);
    // Both entries share 0xD8, so unregistering the second leaves the cause enabled for the first.
    ASSERT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(first), 0xD8), STATUS_SUCCESS);
    ASSERT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(second), 0xD8), STATUS_SUCCESS);
    controller->Interrupts().RaiseCauses(0x80);
    bool queueDpc = false;
    bool claimed = false;
    Dispatcher().ServiceInterrupt(queueDpc, claimed);
    ASSERT_TRUE(queueDpc);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // record and waitFor order the two threads through a shared event list, so the interleaving is
    // fixed instead of being left to scheduling.
    auto record = [&](const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(event);
        changed.notify_all();
    };
    auto waitFor = [&](const std::string& event) {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
    };
    // Inside the DPC the second callback waits until the other thread has unregistered it and
    // dropped its reference. It then notes whether it was destroyed in the meantime.
    second->onInvoke = [&] {
        record("second called");
        waitFor("owner dropped the second callback");
        record(secondDestroyed ? "second released while called" : "second alive while called");
    };

    std::thread otherProcessor([&] {
        waitFor("second called");
        Dispatcher().UnregisterInterrupt(AsAsserted(second));
        record("second unregistered");
        second.Reset();
        record("owner dropped the second callback");
    });
    RunDpc();
    otherProcessor.join();

    // The last event shows the callback was still alive when it resumed, so the DPC's reference
    // outlived the unregistration.
    EXPECT_EQ(events, (std::vector<std::string>{"second called", "second unregistered",
                                                "owner dropped the second callback", "second alive while called"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"rx0", "rx1"}));
    EXPECT_TRUE(secondDestroyed);  // the DPC held the last reference and let it go
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0xD8u);
    Dispatcher().UnregisterInterrupt(AsAsserted(first));
}

// A callback that unregisters a later entry from inside the DPC: the DPC
// reads each entry as it comes to it, so the later one is not called, and it
// is released only once the DPC is over.
TEST_F(InterruptDispatcherTest, AnEntryUnregisteredFromInsideTheDpcIsNotCalledAndFreedAfterIt)
{
    bool secondDestroyed = false;
    auto first = MakeCallback("rx0");
    auto second = MakeCallback("rx1", &secondDestroyed);
    ASSERT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(first), 0xD8), STATUS_SUCCESS);
    ASSERT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(second), 0xD8), STATUS_SUCCESS);
    // Starts true, so the check below fails if the first callback never ran.
    bool destroyedDuringDpc = true;
    first->onInvoke = [&] {
        Dispatcher().UnregisterInterrupt(AsAsserted(second));
        second.Reset();
        destroyedDuringDpc = secondDestroyed;
    };
    controller->Interrupts().RaiseCauses(0x80);
    EXPECT_TRUE(ServiceAndDispatch());
    EXPECT_EQ(calls, std::vector<std::string>{"rx0"});
    // The second entry was unregistered and its owner's reference dropped while the DPC ran, yet
    // it was destroyed only once the DPC had returned.
    EXPECT_FALSE(destroyedDuringDpc);
    EXPECT_TRUE(secondDestroyed);

    first->onInvoke = nullptr;
    auto third = MakeCallback("tx");
    // The DPC still works after the removal: a later registration is called after rx0 when both
    // causes are raised.
    ASSERT_EQ(Dispatcher().RegisterInterrupt(AsAsserted(third), 0x8001), STATUS_SUCCESS);
    calls.clear();
    controller->Interrupts().RaiseCauses(0x8081);
    EXPECT_TRUE(ServiceAndDispatch());
    EXPECT_EQ(calls, (std::vector<std::string>{"rx0", "tx"}));
    Dispatcher().UnregisterInterrupt(AsAsserted(third));
    Dispatcher().UnregisterInterrupt(AsAsserted(first));
}

TEST_F(InterruptDispatcherTest, ADevicePoweredUpThroughTheFlowsGetsTheInterruptsOfItsRegisteredSources)
{
    // Moderation is on and ITR is 64 before power-up, so the throttling interval written is 250.
    ASSERT_EQ(store->AddOrUpdateBoolAttribute(kstd::WString(u"*InterruptModeration"), true, AccessMode::RO, 0),
              STATUS_SUCCESS);
    ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"ITR"), 64, AccessMode::RO, 0), STATUS_SUCCESS);
    sources.push_back(Allocate("tx"));
    sources.push_back(Allocate("rx0"));
    controller->Log().Clear();
    ASSERT_NO_FATAL_FAILURE(PowerUp());
    // D0 entry masked everything and switched auto-masking off; interrupts
    // enabled brings back the registered causes and the throttling.
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), std::vector<uint32_t>{0xFFFFFFFF});
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptAutoMask), std::vector<uint32_t>{0});
    EXPECT_EQ(controller->Interrupts().Mask(), 0x80D9u);
    // The register interval and the stored rate differ: a rate of 64 is written as 250.
    EXPECT_EQ(controller->Interrupts().ThrottlingInterval(), 250u);
    EXPECT_EQ(Dispatcher().GetThrottlingRateUsec(), 64u);

    // Raise takes one interrupt through the routine and the DPC, counting one of each and leaving
    // the full mask restored.
    Raise(0x80);
    EXPECT_EQ(calls, std::vector<std::string>{"rx0"});
    EXPECT_EQ(Dispatcher().GetIsrCount(), 1u);
    EXPECT_EQ(Dispatcher().GetDpcCount(), 1u);
    EXPECT_EQ(controller->Interrupts().Mask(), 0x80D9u);

    // A disabled source is masked until the next dispatched interrupt.
    ASSERT_EQ(sources[0]->DisableInterrupt(), STATUS_SUCCESS);
    // Disabling tx clears its 0x8001 from the device mask, which leaves 0xD8.
    EXPECT_EQ(controller->Interrupts().Mask(), 0xD8u);
    // The clock moves on by the 64 µs rate before the next interrupt. That dispatched interrupt
    // unmasks every registered cause, tx's included.
    platform::clock::AdvanceMicroseconds(64);
    Raise(0x80);
    EXPECT_EQ(controller->Interrupts().Mask(), 0x80D9u);

    // Power-down disables the registered causes and acknowledges the rest.
    controller->Log().Clear();
    // D0 exit writes the active mask to mask-clear and 0x7FFFFFFF to the cause register. It keeps
    // the active mask, since the sources stay registered.
    factory->EvtD0Exit();
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), std::vector<uint32_t>{0x80D9});
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptCause), std::vector<uint32_t>{0x7FFFFFFF});
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0x80D9u);
}

TEST_F(InterruptDispatcherTest, TheThrottlingIntervalFollowsModerationAndTheItrKeyword)
{
    struct Case {
        bool moderationPresent;
        bool moderation;
        ULONG itr;
        ULONG written;
    };
    // No interval is written unless moderation is present and on, and none for ITR 0. Otherwise
    // the expected value equals ITR × 1000 / 256 rounded down: 64 gives 250 and 8191 gives 31996
    // (0x7CFC).
    for (const Case& c : std::vector<Case>{{false, false, 500, 0}, {true, false, 500, 0}, {true, true, 64, 250},
                                           {true, true, 8191, 0x7CFC}, {true, true, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "moderation " << c.moderation << " ITR " << c.itr);
        if (c.moderationPresent) {
            ASSERT_EQ(store->AddOrUpdateBoolAttribute(kstd::WString(u"*InterruptModeration"), c.moderation,
                                                      AccessMode::WR, 0),
                      STATUS_SUCCESS);
        }
        ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"ITR"), c.itr, AccessMode::WR, 0), STATUS_SUCCESS);
        ASSERT_EQ(factory->EvtPrepareHardware(), STATUS_SUCCESS);
        ASSERT_EQ(Dispatcher().Config(), STATUS_SUCCESS);
        EXPECT_EQ(controller->Registers().BusRead(reg::kInterruptThrottle), c.written);
        // Releases the hardware, so the next case prepares it afresh with its own keywords.
        factory->EvtReleaseHardware();
    }
}

TEST_F(InterruptDispatcherTest, ARefusedThrottlingWriteIsReportedUnlessTheDeviceIsGone)
{
    ASSERT_EQ(factory->EvtPrepareHardware(), STATUS_SUCCESS);
    // While the window is unavailable the throttling write fails and Config returns
    // STATUS_DEVICE_NOT_READY. The failure is logged with the register offset and file number 33.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    EXPECT_EQ(Dispatcher().Config(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(LogMessages().back(), u"m_mmioAccessor->WriteRegisterSafe(0x000C4, itrValue) Failed with status 0xC00000A3");
    EXPECT_EQ(logger->FileNumbers().back(), 33u);
    const size_t entries = LogMessages().size();
    // A removed device gives STATUS_DEVICE_REMOVED and no log entry, and the
    // post-interrupts-enabled flow adds no entry either.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(Dispatcher().Config(), STATUS_DEVICE_REMOVED);
    factory->EvtPostInterruptsEnabled();  // goes on regardless
    EXPECT_EQ(LogMessages().size(), entries);
}

TEST_F(InterruptDispatcherTest, ResetStatisticsClearsTheCountersAndTheDumpShowsTheMaskInHexadecimal)
{
    sources.push_back(Allocate("tx"));
    controller->Interrupts().RaiseCauses(0x1);
    EXPECT_TRUE(ServiceAndDispatch());
    testing_support::DumpRecorder dump;
    Dispatcher().Dump(dump);
    // The mask prints in hexadecimal, while the counters and the rate print in decimal. tx's
    // 0x8001 is the whole active mask.
    EXPECT_EQ(dump.text, u"m_activeInterruptMask = 0x8001\nm_isrCounter = 1\nm_dpcCounter = 1\nm_throttlingRateUsec = 0\n");
    Dispatcher().ResetStatistics();
    EXPECT_EQ(Dispatcher().GetIsrCount(), 0u);
    EXPECT_EQ(Dispatcher().GetDpcCount(), 0u);
}

class InterruptPoolSizeTest : public InterruptsTest {
protected:
    // Builds nothing, so each case builds its own bench with the interrupt count it needs.
    void SetUp() override {}
};

TEST_F(InterruptPoolSizeTest, APoolWithoutExactlyOneInterruptFailsPrepareHardwareAndTakesNone)
{
    for (size_t interrupts : {0u, 2u}) {
        SCOPED_TRACE(interrupts);
        // With zero or two interrupts, prepare-hardware fails with STATUS_INVALID_DEVICE_STATE
        // (0xC0000184 in the log). It keeps no OS interrupt and takes none from the pool.
        ASSERT_NO_FATAL_FAILURE(BuildBench(interrupts));
        EXPECT_EQ(factory->EvtPrepareHardware(), STATUS_INVALID_DEVICE_STATE);
        EXPECT_FALSE(Dispatcher().GetOsInterrupt());
        EXPECT_TRUE(pool->GetAllocatedInterrupts().GetCount() == 0);
        EXPECT_EQ(LogMessages().back(), u"m_interruptDispatcher->EvtPrepareHardware() Failed with status 0xC0000184");
        // Tears each bench down before the next one is built.
        TearDown();
    }
    // Leaves a one-interrupt bench built for the fixture's TearDown to release.
    ASSERT_NO_FATAL_FAILURE(BuildBench(1));
}

}  // namespace
