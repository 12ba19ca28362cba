/*
 * Tests BrennHardwareTransmitGate, which turns the transmitter on for the first enabled queue and
 * off after the last one. The gate reads and writes transmit control at 0x400 itself, under the
 * register object's lock. SetUp creates the gate and a transmit control register bound to the
 * accessor and lock factory. BindGate hands the gate the services and that register, upcast to a
 * RegisterWrapper. The tests cover Bind's checks, the bits written, failures at the read or the
 * write, surprise removal, and a death test. The death test shows that direct accesses to 0x400
 * stop the system while the register exists.
 */
#include "BrennHardware/BrennHardwareTransmitGate.h"

#include <gtest/gtest.h>

#include "BrennHardware/BrennHardwareTransmitControlRegister.h"

#include "GateTestSupport.h"
#include "Support/WindowGoes.h"

using namespace gate_testing;
using brenn_hardware::BrennHardwareTransmitGate;

namespace {

constexpr ULONG kTransmitControl = 0x400;

class BrennHardwareTransmitGateTest : public GateTest {
protected:
    void SetUp() override
    {
        GateTest::SetUp();
        gate = kstd::MakeShared<BrennHardwareTransmitGate>(sc_testTag, root.Get());
        transmitControl = kstd::MakeShared<brenn_hardware::BrennHardwareTransmitControlRegister>(sc_testTag, root.Get());
        ASSERT_TRUE(gate && transmitControl);
        ASSERT_EQ(transmitControl->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor),
                                        kstd::SharedPointer<LockFactory>(lockFactory)),
                  STATUS_SUCCESS);
        // Initialize must succeed before the gate can use the register.
        ASSERT_EQ(transmitControl->Initialize(), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        gate.Reset();
        transmitControl.Reset();
        GateTest::TearDown();
    }

    // Bind takes the register as a plain RegisterWrapper, so the concrete pointer is converted.
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> TransmitControl()
    {
        return kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(transmitControl);
    }

    void BindGate() { ASSERT_EQ(gate->Bind(Services(), TransmitControl()), STATUS_SUCCESS); }

    kstd::SharedPointer<BrennHardwareTransmitGate> gate;
    kstd::SharedPointer<brenn_hardware::BrennHardwareTransmitControlRegister> transmitControl;
};

TEST_F(BrennHardwareTransmitGateTest, BindNeedsTheServicesAndTheTransmitControlRegister)
{
    EXPECT_EQ(Text(gate->GetName()), u"Transmit Gate");
    EXPECT_EQ(Text(transmitControl->GetName()), u"Transmit Control Register 0x400");
    // A null services pointer fails in the base Bind (file 91), and the gate then logs that call's
    // failure (file 125).
    EXPECT_EQ(gate->Bind(kstd::SharedPointer<os_services::OsServices>(), TransmitControl()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(gate->Bind(Services(), kstd::SharedPointer<hardware_abstraction::RegisterWrapper>()),
              STATUS_INVALID_PARAMETER);
    // The gate reads and writes the register through the register's own window.
    auto unbound = kstd::MakeShared<brenn_hardware::BrennHardwareTransmitControlRegister>(sc_testTag, root.Get());
    ASSERT_TRUE(unbound);
    // A register that was never bound has no accessor, so the gate refuses it too.
    EXPECT_EQ(gate->Bind(Services(), kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(unbound)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(log->Messages(), (std::vector<std::u16string>{
                                 u"osServices is null",
                                 u"HardwareTrafficGate::Bind(kstd::move(osServices)) Failed with status 0xC000000D",
                                 u"transmitControlRegister is null", u"mmioAccessor is null"}));
    // Four entries in call order: base, gate, null register, unbound register.
    EXPECT_EQ(log->FileNumbers(), (std::vector<ULONG>{91, 125, 125, 125}));
}

TEST_F(BrennHardwareTransmitGateTest, TheFirstQueueTurnsTheTransmitterOnAndTheLastOneOff)
{
    BindGate();
    controller->Registers().Poke(kTransmitControl, 0x0103F0F8);
    Accesses().Clear();

    ASSERT_EQ(gate->Enable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
    EXPECT_EQ(Accesses().WritesTo(kTransmitControl), std::vector<uint32_t>{0x0103F0FA});
    // Turning on takes a single read of the register followed by a single write: 0x0103F0F8
    // becomes 0x0103F0FA, with bit 1 added.
    EXPECT_EQ(Accesses().CountReads(kTransmitControl), 1u);

    Accesses().Clear();
    ASSERT_EQ(gate->Enable(W(u"Hardware Tx Queue 1")), STATUS_SUCCESS);
    ASSERT_EQ(gate->Disable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
    // The second queue and the first queue's departure leave the register alone while another
    // request is active.
    EXPECT_TRUE(Accesses().Empty()) << "requests after the first change only the list";
    EXPECT_EQ(DumpOf(*gate), u"Enabled, Active Requests:\nHardware Tx Queue 1\n");

    ASSERT_EQ(gate->Disable(W(u"Hardware Tx Queue 1")), STATUS_SUCCESS);
    // The last disable clears bit 1 and restores the value from before.
    EXPECT_EQ(Register(kTransmitControl), 0x0103F0F8u);
    EXPECT_EQ(DumpOf(*gate), u"Disabled\n");
}

// Frames under 60 bytes would leave as runts unless the controller pads them
// (bit 3); the bit stays when the transmitter goes off.
TEST_F(BrennHardwareTransmitGateTest, TheTransmitterGoesOnPaddingShortFrames)
{
    BindGate();
    // Each case is the register before enabling, after the first enable, and after the last
    // disable.
    const struct {
        ULONG before;
        ULONG on;
        ULONG off;
    } cases[] = {
        {0x00000000, 0x0000000A, 0x00000008},
        {0x0003F000, 0x0003F00A, 0x0003F008},  // the collision distance flow control writes
        {0x0103F0F8, 0x0103F0FA, 0x0103F0F8},  // already padding
    };
    // One queue turns the transmitter on and then off for each case; bit 3 set on enable survives
    // the disable, so 0 becomes 0xA and then 0x8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        controller->Registers().Poke(kTransmitControl, c.before);
        ASSERT_EQ(gate->Enable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
        EXPECT_EQ(Register(kTransmitControl), c.on);
        ASSERT_EQ(gate->Disable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
        EXPECT_EQ(Register(kTransmitControl), c.off);
    }
}

// The gate reads and writes the register itself, under the register object's
// lock: a refused read or write is the gate's own entry, then the base's.
TEST_F(BrennHardwareTransmitGateTest, ARefusedReadOrWriteIsTheGatesOwnEntryAndLeavesTheGateClosed)
{
    BindGate();
    // Expected failure entries; the text shows the offset as 0x00400 and the read-back variable's
    // name.
    const std::u16string read = u"m_mmioAccessor->ReadRegisterSafe(0x00400, txControl) Failed with status 0xC00000A3";
    const std::u16string write = u"m_mmioAccessor->WriteRegisterSafe(0x00400, txControl) Failed with status 0xC00000A3";
    const struct {
        const char* name;
        bool disable;        // an open gate's last queue leaves; otherwise the first one arrives
        bool goesAtTheRead;  // the window is there for the read and gone for the write
        std::u16string entry;
        std::u16string then;
    } cases[] = {
        {"enable, window gone", false, false, read, u"EnableTraffic() Failed with status 0xC00000A3"},
        {"enable, window gone after the read", false, true, write, u"EnableTraffic() Failed with status 0xC00000A3"},
        {"disable, window gone", true, false, read, u"DisableTraffic() Failed with status 0xC00000A3"},
        {"disable, window gone after the read", true, true, write, u"DisableTraffic() Failed with status 0xC00000A3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
        // The preset shows the state the gate leaves behind: 0xA for an open gate, 0x8 for a
        // closed one.
        controller->Registers().Poke(kTransmitControl, c.disable ? 0x0000000A : 0x00000008);
        if (c.disable) {
            // The disable cases need an open gate first, so the call under test is the last
            // queue's departure.
            ASSERT_EQ(gate->Enable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
        }
        testing_support::WindowGoes goes;
        if (c.goesAtTheRead) {
            // The window stays for the one read of 0x400 and is gone for the write, so the failure
            // is the write.
            goes.At(controller->Registers(), *accessor, kTransmitControl, 1);
        } else {
            accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
        }
        log->calls.clear();

        const kstd::WString queue = W(u"Hardware Tx Queue 0");
        // Either direction fails as not ready, whichever access met the missing window.
        EXPECT_EQ(c.disable ? gate->Disable(queue) : gate->Enable(queue), STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(log->Messages(), (std::vector<std::u16string>{c.entry, c.then}));
        // The gate's own entry (file 125) comes first, then the base's traffic failure (file 91),
        // both under the gate's name.
        EXPECT_EQ(log->FileNumbers(), (std::vector<ULONG>{125, 91}));
        EXPECT_EQ(log->Sources(), (std::vector<std::u16string>{u"Transmit Gate", u"Transmit Gate"}));
        // A failure at the read or the write leaves the register as preset.
        EXPECT_EQ(Register(kTransmitControl), c.disable ? 0x0000000Au : 0x00000008u) << "nothing written";
        // Even a failed disable leaves the gate reporting Disabled.
        EXPECT_EQ(DumpOf(*gate), u"Disabled\n");
    }

    // Back in D0 the same queue's retry switches the transmitter on.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
    EXPECT_EQ(gate->Enable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
    // The earlier failures left no request behind, so this enable is again the first and sets bit
    // 1.
    EXPECT_EQ(Register(kTransmitControl) & 0x2, 0x2u);
}

TEST_F(BrennHardwareTransmitGateTest, ARemovedDeviceIsReturnedButNotLogged)
{
    BindGate();
    ASSERT_EQ(gate->Enable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
    controller->SurpriseRemove();
    log->calls.clear();

    // The removed status is returned to the caller, but nothing is logged.
    EXPECT_EQ(gate->Disable(W(u"Hardware Tx Queue 0")), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(log->Messages().empty());
    // The accessor is now in the removed state, and the gate reports Disabled.
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(DumpOf(*gate), u"Disabled\n");
}

// Transmit control is changed by the gate and by flow control (its collision
// distance, also from the link DPC): each used to read and write it on its own.
// Now it is reached only inside the register's change, and the gate's or flow
// control's own read or write of it outside stops the system.
using BrennHardwareTransmitGateDeathTest = BrennHardwareTransmitGateTest;

TEST_F(BrennHardwareTransmitGateDeathTest, AnAccessToTransmitControlOutsideTheRegistersChangeStops)
{
    BindGate();
    controller->Registers().Poke(kTransmitControl, 0);
    ULONG txControl = 0;
    // Direct reads, writes and mask changes of 0x400 all stop the system while the register object
    // exists.
    EXPECT_DEATH((void)accessor->ReadRegisterSafe(kTransmitControl, txControl), "BUGCHECK 0x000000C4 \\(0x400, ");
    EXPECT_DEATH((void)accessor->WriteRegisterSafe(kTransmitControl, 0x0000000A), "BUGCHECK 0x000000C4 \\(0x400, ");
    EXPECT_DEATH((void)accessor->UnsetMaskSafe(kTransmitControl, 0x0003F000), "BUGCHECK 0x000000C4 \\(0x400, ");
    ASSERT_EQ(gate->Enable(W(u"Hardware Tx Queue 0")), STATUS_SUCCESS);
    // The gate's own enable goes through the register's change and writes 0xA from 0.
    EXPECT_EQ(Register(kTransmitControl), 0x0000000Au);
}

}  // namespace
