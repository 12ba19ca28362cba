/*
 * Exercises the ProductVask interrupts factory against a simulated controller. Each test allocates
 * or binds through the fixture's factory, then checks three things: the register writes the
 * controller logged, the dispatcher's active cause mask and the messages reported. An allocated
 * source must carry a name and a parent, write its causes to the mask-set register and register
 * them with the dispatcher, and releasing it must undo both. Binding needs an accessor, an
 * interrupts pool and OS services, after AllocateComponents. A factory left unbound must refuse
 * later calls without touching hardware.
 */
#include "ProductVask/ProductVaskInterruptsFactory.h"

#include <gtest/gtest.h>

#include "Support/DumpRecorder.h"

#include <cstring>
#include <functional>

#include "InterruptsTestSupport.h"
#include "ProductVask/ProductVaskInterruptControl.h"

namespace {

using productvask_testing::InterruptsTest;
using testing_support::sc_testTag;
using testing_support::Text;
namespace reg = device_model::registers;

class InterruptsFactoryTest : public InterruptsTest {};

TEST_F(InterruptsFactoryTest, SourcesAreNamedPlacedAndRegisteredWithTheirCauses)
{
    // Any tree node serves as the parent, so the test can check that a source given an explicit
    // parent keeps it.
    ObjectTreeNode* parent = osServices.Get();  // any node of the tree will do as a queue
    struct Case {
        const char* name;
        // Each case builds its source through a different factory method, and the callback is
        // moved into the factory.
        std::function<kstd::SharedPointer<InterruptControl>(kstd::SharedPointer<InterruptAssertedCallback>&&)> make;
        ObjectTreeNode* expectedParent;
        ULONG causes;
    };
    // The masks are the causes each kind of source is expected to own; the link source gets no
    // parent and must end up under the factory itself.
    const std::vector<Case> cases = {
        {"Rx Queue 1 Interrupt Control",
         [&](auto&& callback) { return factory->AllocateRxInterrupt(1, kstd::move(callback), parent); }, parent, 0xD8},
        {"Tx Queue 0 Interrupt Control",
         [&](auto&& callback) { return factory->AllocateTxInterrupt(0, kstd::move(callback), parent); }, parent, 0x8001},
        {"Link Interrupt Control",
         [&](auto&& callback) { return factory->AllocateLinkInterrupt(kstd::move(callback), nullptr); }, factory.Get(),
         0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log per case makes the single mask-set write below belong to this
        // allocation only.
        controller->Log().Clear();
        kstd::SharedPointer<InterruptControl> source = c.make(AsAsserted(MakeCallback(c.name)));
        ASSERT_TRUE(source);
        // The static_cast relies on the factory returning ProductVaskInterruptControl objects, on
        // which name, parent and cause mask are read.
        auto* control = static_cast<product_vask::ProductVaskInterruptControl*>(source.Get());
        // The name comes back as UTF-16 text, so the ASCII case name is widened byte by byte for
        // the comparison.
        EXPECT_EQ(Text(control->GetName()), std::u16string(c.name, c.name + std::strlen(c.name)));
        EXPECT_EQ(control->GetParent(), c.expectedParent);
        EXPECT_EQ(control->GetCauseMask(), c.causes);
        // Exactly one mask-set write is expected, carrying the whole cause mask, e.g. 0xD8 for
        // receive queue 1.
        EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskSet), std::vector<uint32_t>{c.causes});
        // Only containment is checked while the source lives; after release the active mask must
        // be fully zero.
        EXPECT_EQ(Dispatcher().GetActiveInterruptMask() & c.causes, c.causes);

        // Destroying the source masks its causes and unregisters them.
        controller->Log().Clear();
        // The expectations below require the source to be destroyed by this Reset.
        source.Reset();
        EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), std::vector<uint32_t>{c.causes});
        EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0u);
    }
}

TEST_F(InterruptsFactoryTest, ASourceSwitchesOnlyItsOwnCausesWithinTheValidOnes)
{
    sources.push_back(factory->AllocateTxInterrupt(0, AsAsserted(MakeCallback("tx")), nullptr));
    ASSERT_TRUE(sources[0]);
    controller->Log().Clear();
    // Disable and enable each write the full mask 0x8001 once, to mask-clear and mask-set
    // respectively.
    EXPECT_EQ(sources[0]->DisableInterrupt(), STATUS_SUCCESS);
    EXPECT_EQ(sources[0]->EnableInterrupt(), STATUS_SUCCESS);
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), std::vector<uint32_t>{0x8001});
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskSet), std::vector<uint32_t>{0x8001});
    // Once the accessor is marked removed, disabling fails with STATUS_DEVICE_REMOVED, and the IMR
    // shadow is expected to read 0 afterwards.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(sources[0]->DisableInterrupt(), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(factory->GetHardwareInterruptControl()->GetImrShadow(), 0u);
}

TEST_F(InterruptsFactoryTest, EmptyOrUnboundInputIsRefusedBeforeAnythingIsTouched)
{
    // Clearing the register log here lets the final check show that no refusal in this test wrote
    // to the controller.
    controller->Log().Clear();
    // An empty callback: the source's report, then the factory's.
    EXPECT_FALSE(factory->AllocateTxInterrupt(0, kstd::SharedPointer<InterruptAssertedCallback>(), nullptr));
    const auto messages = LogMessages();
    ASSERT_GE(messages.size(), 2u);
    // 0xC000000D is STATUS_INVALID_PARAMETER: the source rejects the null callback, then the
    // factory reports the failed Bind call by its source text.
    EXPECT_EQ(messages[messages.size() - 2], u"interruptAssertedCallback is null");
    EXPECT_EQ(messages.back(),
              u"interruptControl->Bind(m_interruptDispatcher, m_hardwareInterruptControl, "
              u"kstd::move(interruptAssertedCallback)) Failed with status 0xC000000D");
    // Each report carries the number of its own file: the interrupt source's, then the factory's.
    const std::vector<ULONG> files = logger->FileNumbers();
    // Only the last two file numbers are compared, because earlier entries may already be in the
    // log.
    EXPECT_EQ(std::vector<ULONG>(files.end() - 2, files.end()), (std::vector<ULONG>{32, 34}));
    EXPECT_EQ(Dispatcher().GetActiveInterruptMask(), 0u);

    // A factory whose Bind is refused and one never given its components.
    struct Case {
        const char* name;
        bool allocateComponents;
        bool accessor;
        bool pool;
        bool services;
        NTSTATUS status;
        std::u16string message;
    };
    // The no-pool case passes the factory's own checks and fails inside the dispatcher's Bind. The
    // no-components case skips AllocateComponents, so there is no dispatcher to bind.
    const std::vector<Case> cases = {
        {"no accessor", true, false, true, true, STATUS_INVALID_PARAMETER, u"mmioAccessor is null"},
        {"no OS services", true, true, true, false, STATUS_INVALID_PARAMETER, u"osServices is null"},
        {"no pool", true, true, false, true, STATUS_INVALID_PARAMETER,
         u"m_interruptDispatcher->Bind(m_mmioAccessor, kstd::move(interruptsPool), kstd::move(osServices), "
         u"m_hardwareInterruptControl) Failed with status 0xC000000D"},
        {"no components", false, true, true, true, STATUS_INVALID_DEVICE_STATE, u"m_interruptDispatcher is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate factory under the same root, so the fixture's bound factory is left as it is.
        auto other = kstd::MakeShared<product_vask::ProductVaskInterruptsFactory>(sc_testTag, root);
        ASSERT_TRUE(other);
        if (c.allocateComponents) {
            ASSERT_EQ(other->AllocateComponents(), STATUS_SUCCESS);
        }
        EXPECT_EQ(other->Bind(c.accessor ? Accessor() : kstd::SharedPointer<os_resources::MappedRegisterWindow>(),
                              c.pool ? Pool() : kstd::SharedPointer<os_resources::OsInterruptsPoolInterface>(),
                              c.services ? Services() : kstd::SharedPointer<os_services::OsServices>()),
                  c.status);
        EXPECT_EQ(LogMessages().back(), c.message);
        // Nothing of an unbound factory reaches the hardware.
        EXPECT_FALSE(other->AllocateLinkInterrupt(AsAsserted(MakeCallback("link")), nullptr));
        EXPECT_NE(other->EvtPrepareHardware(), STATUS_SUCCESS);
        if (!c.accessor) {
            EXPECT_EQ(other->EvtD0Entry(), STATUS_INVALID_DEVICE_STATE);
        }
    }
    // Across all refusals, no register was written and no interrupt was taken from the pool.
    EXPECT_TRUE(controller->Log().Empty());
    EXPECT_EQ(pool->GetAllocatedInterrupts().GetCount(), 0u);
}

TEST_F(InterruptsFactoryTest, D0EntryMasksEveryCauseBeforeSwitchingAutoMaskingOff)
{
    // Bus writes set the simulated registers directly, giving D0 entry nonzero auto-mask and mask
    // state to clear.
    controller->Registers().BusWrite(reg::kInterruptAutoMask, 0x8001);
    controller->Registers().BusWrite(reg::kInterruptMaskSet, 0xD8);
    controller->Log().Clear();
    ASSERT_EQ(factory->EvtD0Entry(), STATUS_SUCCESS);
    EXPECT_EQ(controller->Log().WritesTo(reg::kInterruptMaskClear), std::vector<uint32_t>{0xFFFFFFFF});
    // D0 entry must make exactly two writes: mask-clear with all 32 bits first, then the auto-mask
    // register.
    ASSERT_EQ(controller->Log().Size(), 2u);
    EXPECT_EQ(controller->Log().Entries()[1].offset, reg::kInterruptAutoMask);
    EXPECT_EQ(controller->Interrupts().Mask(), 0u);
    EXPECT_EQ(controller->Interrupts().AutoMask(), 0u);

    const size_t entries = LogMessages().size();
    controller->Log().Clear();
    // With the controller gone and the accessor marked removed, D0 entry must return
    // STATUS_DEVICE_REMOVED without a register access or a new message.
    controller->SurpriseRemove();
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(factory->EvtD0Entry(), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(controller->Log().Empty());
    EXPECT_EQ(LogMessages().size(), entries);
}

TEST_F(InterruptsFactoryTest, TheDumpShowsTheMaskThrottlingAndAutoMaskRegisters)
{
    // These values appear in the dump as ims and itr; auto-mask was never written and shows 0x0.
    controller->Registers().BusWrite(reg::kInterruptMaskSet, 0x8001);
    controller->Registers().BusWrite(reg::kInterruptThrottle, 0xFA);
    testing_support::DumpRecorder dump;
    factory->Dump(dump);
    EXPECT_EQ(dump.text, u"ims = 0x8001\nitr = 0xFA\niam = 0x0\n");
}

}  // namespace
