/*
 * Tests BrennHardwareReceiveGate, which turns reception on and off through a receive control
 * register as queues enable and disable it. SetUp creates a test receive control register, binds
 * it to the fixture's accessor and lock factory, and initializes it. BindGate then binds the gate
 * to the services and that register. Only the first enable and the last disable touch the
 * register. Opening sets the receive bit, then CRC stripping; closing clears only the receive bit.
 * A failure at either step leaves the gate closed and the receiver off, and a retry opens it.
 */
#include "BrennHardware/BrennHardwareReceiveGate.h"

#include <gtest/gtest.h>

#include "DeviceModel/Registers.h"
#include "GateTestSupport.h"

using namespace gate_testing;
using brenn_hardware::BrennHardwareReceiveGate;

namespace {

namespace reg = device_model::registers;

// The receive-enable bit (bit 1) and the CRC-strip bit (bit 26) that the gate's register calls
// set.
constexpr ULONG kReceiveEnabled = 1u << 1;
constexpr ULONG kStripCrc = 1u << 26;

class BrennHardwareReceiveGateTest : public GateTest {
protected:
    void SetUp() override
    {
        GateTest::SetUp();
        // The test double's stripStatus lets a test force the CRC-stripping step to fail.
        receiveControl = kstd::MakeShared<TestReceiveControlRegister>(sc_testTag, root.Get());
        gate = kstd::MakeShared<BrennHardwareReceiveGate>(sc_testTag, root.Get());
        ASSERT_TRUE(receiveControl && gate);
        ASSERT_EQ(receiveControl->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor),
                                       kstd::SharedPointer<LockFactory>(lockFactory)),
                  STATUS_SUCCESS);
        ASSERT_EQ(receiveControl->Initialize(), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // The gate goes before the register it holds.
        gate.Reset();
        receiveControl.Reset();
        GateTest::TearDown();
    }

    void BindGate()
    {
        ASSERT_EQ(gate->Bind(Services(), kstd::SharedPointer<HardwareReceiveControlRegister>(receiveControl)),
                  STATUS_SUCCESS);
    }

    kstd::SharedPointer<TestReceiveControlRegister> receiveControl;
    kstd::SharedPointer<BrennHardwareReceiveGate> gate;
};

TEST_F(BrennHardwareReceiveGateTest, BindNeedsTheServicesAndTheReceiveControlRegister)
{
    EXPECT_EQ(Text(gate->GetName()), u"Receive Gate");
    // A null register is refused and logged under file number 122.
    EXPECT_EQ(gate->Bind(Services(), kstd::SharedPointer<HardwareReceiveControlRegister>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(log->Messages(), std::vector<std::u16string>{u"receiveControlRegister is null"});
    EXPECT_EQ(log->FileNumbers(), std::vector<ULONG>{122});
}

TEST_F(BrennHardwareReceiveGateTest, OpeningTurnsReceptionOnThenCrcStrippingAndClosingOnlyReceptionOff)
{
    BindGate();
    // A bit outside the gate's two is preset to show that the gate preserves it.
    controller->Registers().Poke(reg::kReceiveControl, 0x00008000);
    Accesses().Clear();

    ASSERT_EQ(gate->Enable(W(u"Hardware Rx Queue 0")), STATUS_SUCCESS);
    // Two writes in order: reception on first, then CRC stripping on top of it.
    EXPECT_EQ(Accesses().WritesTo(reg::kReceiveControl),
              (std::vector<uint32_t>{0x00008000 | kReceiveEnabled, 0x00008000 | kReceiveEnabled | kStripCrc}));

    Accesses().Clear();
    ASSERT_EQ(gate->Enable(W(u"Hardware Rx Queue 1")), STATUS_SUCCESS);
    ASSERT_EQ(gate->Disable(W(u"Hardware Rx Queue 0")), STATUS_SUCCESS);
    // A second queue's enable and a non-last disable only change the gate's request list, with no
    // register access.
    EXPECT_TRUE(Accesses().Empty());

    ASSERT_EQ(gate->Disable(W(u"Hardware Rx Queue 1")), STATUS_SUCCESS);
    // The last disable clears only the receive bit; CRC stripping stays set.
    EXPECT_EQ(Accesses().WritesTo(reg::kReceiveControl), std::vector<uint32_t>{0x00008000 | kStripCrc});
    EXPECT_TRUE(log->Messages().empty());
}

TEST_F(BrennHardwareReceiveGateTest, ARefusedOpenIsReportedAndARetryOpensTheReceiver)
{
    BindGate();
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);

    EXPECT_EQ(gate->Enable(W(u"Hardware Rx Queue 0")), STATUS_DEVICE_NOT_READY);
    ASSERT_GE(log->Messages().size(), 2u);
    // The second-to-last entry is the register call that failed, and the last is the base's
    // EnableTraffic failure.
    EXPECT_EQ(log->Messages()[log->Messages().size() - 2],
              u"m_receiveControlRegister->OpenReceive() Failed with status 0xC00000A3");
    EXPECT_EQ(log->FileNumbers()[log->FileNumbers().size() - 2], 122u);
    EXPECT_EQ(log->Messages().back(), u"EnableTraffic() Failed with status 0xC00000A3");
    // A refused first enable leaves the gate reporting Disabled, so the retry below is again a
    // first enable.
    EXPECT_EQ(DumpOf(*gate), u"Disabled\n");

    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
    EXPECT_EQ(gate->Enable(W(u"Hardware Rx Queue 0")), STATUS_SUCCESS);
    EXPECT_EQ(Register(reg::kReceiveControl) & (kReceiveEnabled | kStripCrc), kReceiveEnabled | kStripCrc);
}

TEST_F(BrennHardwareReceiveGateTest, AFailedCrcStrippingTurnsReceptionOffAgainSinceTheGateStaysClosed)
{
    BindGate();
    // Reception is turned on, then the strip step fails.
    receiveControl->stripStatus = STATUS_DEVICE_NOT_READY;

    EXPECT_EQ(gate->Enable(W(u"Hardware Rx Queue 0")), STATUS_DEVICE_NOT_READY);
    ASSERT_GE(log->Messages().size(), 2u);
    EXPECT_EQ(log->Messages()[log->Messages().size() - 2],
              u"m_receiveControlRegister->StripEthernetCrcFromIncomingPackets() Failed with status 0xC00000A3");
    EXPECT_EQ(DumpOf(*gate), u"Disabled\n");
    // After the strip failure the gate turns reception off again to match its closed state.
    EXPECT_EQ(Register(reg::kReceiveControl) & kReceiveEnabled, 0u);

    receiveControl->stripStatus = STATUS_SUCCESS;
    EXPECT_EQ(gate->Enable(W(u"Hardware Rx Queue 0")), STATUS_SUCCESS);
    EXPECT_EQ(Register(reg::kReceiveControl) & (kReceiveEnabled | kStripCrc), kReceiveEnabled | kStripCrc);
}

}  // namespace
