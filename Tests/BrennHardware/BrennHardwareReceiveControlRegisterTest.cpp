/*
 * Tests BrennHardwareReceiveControlRegister, the wrapper of receive control at offset 0x100, over
 * the mapped test controller. SetUp binds it to the fixture's accessor with a test spin-lock
 * factory and initializes it. Field operations are checked from a table of pointers to member
 * functions, each paired with its bit, its direction and the expected text of the failing wrapper
 * call. Other tests cover the two-bit multicast table offset, error reporting when the window is
 * unavailable or the device is removed, entry and exit tracing, and a death test. The death test
 * shows that while the register object exists, only its own change may touch the register.
 */
#include "BrennHardware/BrennHardwareReceiveControlRegister.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "DeviceModel/Registers.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Trace.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TreeTestDoubles.h"

namespace {

namespace reg = device_model::registers;

using brenn_hardware::BrennHardwareReceiveControlRegister;
using os_resources::MemoryMappedIoAccessor;
using testing_support::RecordingLogSink;
using testing_support::TestNode;
using testing_support::Text;


class BrennHardwareReceiveControlRegisterTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        // Bind needs the accessor and a lock factory; Initialize must succeed before any field
        // operation is tried.
        rctl = std::make_unique<BrennHardwareReceiveControlRegister>(root.get());
        ASSERT_EQ(rctl->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor),
                             testing_support::MakeSpinLockFactory()),
                  STATUS_SUCCESS);
        ASSERT_EQ(rctl->Initialize(), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // The register object is destroyed before the base teardown; until it is gone, direct
        // accessor access to 0x100 is forbidden.
        rctl.reset();
        MappedDeviceTest::TearDown();
    }

    // Peeks the model's register store, bypassing the accessor, so it adds no access-log entry and
    // never trips the access rule.
    ULONG Register() { return controller->Registers().Peek(reg::kReceiveControl); }

    std::unique_ptr<BrennHardwareReceiveControlRegister> rctl;
};

// One table row: method name for failure messages, member to call, bit it changes, whether it sets
// or clears, and the text the wrapper logs on failure.
struct FieldOperation {
    const char* method;
    NTSTATUS (BrennHardwareReceiveControlRegister::*operation)();
    ULONG bit;
    bool set;
    std::u16string callText;
};

const std::vector<FieldOperation>& FieldOperations()
{
    using R = BrennHardwareReceiveControlRegister;
    // Each set method is followed by its clearing twin on the same bit, which gives 16 rows over 8
    // bits.
    static const std::vector<FieldOperation> operations = {
        {"BrennOpenReceive", &R::BrennOpenReceive, 1, true, u"SetMaskSafe((1 << 1))"},
        {"BrennCloseReceive", &R::BrennCloseReceive, 1, false, u"ClearMaskSafe((1 << 1))"},
        {"BrennAcceptUnicastPromiscuous", &R::BrennAcceptUnicastPromiscuous, 3, true, u"SetMaskSafe((1 << 3))"},
        {"BrennDiscardUnicastPromiscuous", &R::BrennDiscardUnicastPromiscuous, 3, false, u"ClearMaskSafe((1 << 3))"},
        {"BrennAcceptMulticastPromiscuous", &R::BrennAcceptMulticastPromiscuous, 4, true, u"SetMaskSafe((1 << 4))"},
        {"BrennDiscardMulticastPromiscuous", &R::BrennDiscardMulticastPromiscuous, 4, false,
         u"ClearMaskSafe((1 << 4))"},
        {"BrennAcceptBroadcast", &R::BrennAcceptBroadcast, 15, true, u"SetMaskSafe((1 << 15))"},
        {"BrennDiscardBroadcast", &R::BrennDiscardBroadcast, 15, false, u"ClearMaskSafe((1 << 15))"},
        {"BrennEnableStoringBadPackets", &R::BrennEnableStoringBadPackets, 2, true, u"SetMaskSafe((1 << 2))"},
        {"BrennDisableStoringBadPackets", &R::BrennDisableStoringBadPackets, 2, false, u"ClearMaskSafe((1 << 2))"},
        {"BrennAcceptLongPackets", &R::BrennAcceptLongPackets, 5, true, u"SetMaskSafe((1 << 5))"},
        {"BrennDiscardLongPackets", &R::BrennDiscardLongPackets, 5, false, u"ClearMaskSafe((1 << 5))"},
        {"BrennPassMacControlFramesToHost", &R::BrennPassMacControlFramesToHost, 23, true, u"SetMaskSafe((1 << 23))"},
        {"BrennDontPassMacControlFramesToHost", &R::BrennDontPassMacControlFramesToHost, 23, false,
         u"ClearMaskSafe((1 << 23))"},
        {"BrennStripEthernetCrcFromIncomingPackets", &R::BrennStripEthernetCrcFromIncomingPackets, 26, true,
         u"SetMaskSafe((1 << 26))"},
        {"BrennDontStripEthernetCrcFromIncomingPackets", &R::BrennDontStripEthernetCrcFromIncomingPackets, 26, false,
         u"ClearMaskSafe((1 << 26))"},
    };
    return operations;
}

TEST_F(BrennHardwareReceiveControlRegisterTest, IsTheWrapperOfOffset0x100)
{
    EXPECT_EQ(Text(rctl->GetName()), u"Receive Control Register 0x100");
    EXPECT_EQ(rctl->GetAddress(), reg::kReceiveControl);
    EXPECT_TRUE(rctl->IsDumpable());
    EXPECT_EQ(rctl->GetImportance(), 1000u);
}

TEST_F(BrennHardwareReceiveControlRegisterTest, EachFieldOperationChangesOnlyItsBit)
{
    for (const FieldOperation& op : FieldOperations()) {
        const ULONG mask = 1u << op.bit;
        // Starting from all zeros and all ones shows that the target bit changes and no other bit
        // does.
        for (ULONG start : {0x00000000u, 0xFFFFFFFFu}) {
            controller->Registers().Poke(reg::kReceiveControl, start);
            controller->Log().Clear();
            // Calls the member through the pointer-to-member in the row.
            EXPECT_EQ((rctl.get()->*op.operation)(), STATUS_SUCCESS) << op.method;
            // For example, BrennAcceptBroadcast from 0 gives 0x8000, and BrennDiscardBroadcast
            // from 0xFFFFFFFF gives 0xFFFF7FFF.
            EXPECT_EQ(Register(), op.set ? (start | mask) : (start & ~mask)) << op.method;
            // One read-modify-write, even when the bit is already as asked.
            EXPECT_EQ(controller->Log().CountReads(reg::kReceiveControl), 1u) << op.method;
            EXPECT_EQ(controller->Log().CountWrites(reg::kReceiveControl), 1u) << op.method;
        }
    }
    // No operation logged anything on success.
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(BrennHardwareReceiveControlRegisterTest, FailedFieldOperationIsReportedWithItsWrapperCall)
{
    // With the window unavailable, every operation fails as not ready.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    for (const FieldOperation& op : FieldOperations()) {
        sink->calls.clear();
        EXPECT_EQ((rctl.get()->*op.operation)(), STATUS_DEVICE_NOT_READY) << op.method;
        // Two entries per failure: the accessor read inside the change, then the wrapper call that
        // failed.
        ASSERT_EQ(sink->calls.size(), 2u) << op.method;
        EXPECT_EQ(sink->calls[0].message,
                  u"m_mmioAccessor->ReadRegisterSafe(m_address, value) Failed with status 0xC00000A3");
        // The read failure carries file number 114 and the wrapper call 121; the second entry is
        // attributed to the register object's name.
        EXPECT_EQ(sink->calls[0].fileNumber, 114u);
        EXPECT_EQ(sink->calls[1].message, op.callText + u" Failed with status 0xC00000A3") << op.method;
        EXPECT_EQ(sink->calls[1].fileNumber, 121u);
        EXPECT_EQ(sink->calls[1].source, u"Receive Control Register 0x100");
    }
}

TEST_F(BrennHardwareReceiveControlRegisterTest, MulticastTableOffsetTakesTheTwoLowBitsOfTheOffset)
{
    // Each case is an offset, the register before the call, and the register expected after it.
    const struct {
        ULONG offset;
        ULONG start;
        ULONG expected;
    } cases[] = {
        {1, 0x00002002, 0x00001002},
        {2, 0x00001000, 0x00002000},
        {3, 0x04000000, 0x04003000},
        {4, 0xFFFFFFFF, 0xFFFFCFFF},  // only bits 0-1 of the offset count
        {0, 0x00003000, 0x00000000},
    };
    for (const auto& c : cases) {
        controller->Registers().Poke(reg::kReceiveControl, c.start);
        // Only bits 12–13 change: the offset's two low bits are placed there. For offset 1 from
        // 0x2002, 0x3000 is cleared to give 0x0002, then 1 << 12 is added to give 0x1002.
        EXPECT_EQ(rctl->BrennConfigMulticastUnicastTableOffset(c.offset), STATUS_SUCCESS) << c.offset;
        EXPECT_EQ(Register(), c.expected) << c.offset;
    }

    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    EXPECT_EQ(rctl->BrennConfigMulticastUnicastTableOffset(1), STATUS_DEVICE_NOT_READY);
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message,
              u"m_mmioAccessor->ReadRegisterSafe(m_address, registerValue) Failed with status 0xC00000A3");
    // The failing call is logged with the 0x3000 region mask, after the read failure inside it.
    EXPECT_EQ(sink->calls[1].message, u"UpdateMaskedRegionSafe(0x00003000, offset) Failed with status 0xC00000A3");
}

TEST_F(BrennHardwareReceiveControlRegisterTest, RemovedDeviceFailsTheOperationWithoutALogEntry)
{
    // After surprise removal the operations return STATUS_DEVICE_REMOVED.
    controller->SurpriseRemove();
    EXPECT_EQ(rctl->BrennOpenReceive(), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(rctl->BrennConfigMulticastUnicastTableOffset(2), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(controller->Log().CountWrites(reg::kReceiveControl), 0u);
    // A removed device is neither written nor logged; only the status is returned.
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(BrennHardwareReceiveControlRegisterTest, EachOperationTracesItsEntryAndExitUnderTheHardwareArea)
{
    // Entry and exit tracing is captured under the hardware flag.
    platform::trace::Start(TraceFlagHardware, TraceLevelEntryExit);
    ASSERT_EQ(rctl->BrennAcceptBroadcast(), STATUS_SUCCESS);
    std::vector<std::u16string> methods;
    bool information = false;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        EXPECT_EQ(message.flag, TraceFlagHardware);
        if (message.level == TraceLevelEntryExit) {
            // The last text argument of an entry or exit message is the fully qualified method
            // name; one is expected on entry and one on exit.
            methods.push_back(message.Texts().back());
        } else if (message.level == TRACE_LEVEL_INFORMATION) {
            information = true;
        }
    }
    EXPECT_EQ(methods, (std::vector<std::u16string>{
                           u"brenn_hardware::BrennHardwareReceiveControlRegister::BrennAcceptBroadcast",
                           u"brenn_hardware::BrennHardwareReceiveControlRegister::BrennAcceptBroadcast"}));
    // The operation also traces at information level.
    EXPECT_TRUE(information);
}

// Receive control is changed by the gates, the filter, the MTU, the offloads
// and the PHY's jumbo workaround: while the register is bound it is reached
// only inside its change, and a component's own read or read-modify-write of
// it outside stops the system. Once the register object has gone, so has the
// rule.
using BrennHardwareReceiveControlRegisterDeathTest = BrennHardwareReceiveControlRegisterTest;

TEST_F(BrennHardwareReceiveControlRegisterDeathTest, AnAccessToReceiveControlOutsideTheRegistersChangeStops)
{
    ULONG value = 0;
    // A direct accessor read of 0x100 while the register object is bound stops the system with the
    // offset as the first bugcheck argument.
    EXPECT_DEATH((void)accessor->ReadRegisterSafe(reg::kReceiveControl, value), "BUGCHECK 0x000000C4 \\(0x100, ");
    EXPECT_DEATH((void)accessor->SetMaskSafe(reg::kReceiveControl, 1u << 26), "BUGCHECK 0x000000C4 \\(0x100, ");
    // The same bit changed through the register object's own operation is allowed.
    ASSERT_EQ(rctl->BrennStripEthernetCrcFromIncomingPackets(), STATUS_SUCCESS);
    EXPECT_EQ(Register(), 1u << 26);
    rctl.reset();
    // Once the register object is destroyed the rule goes with it, and a direct read sees the bit
    // it left set.
    EXPECT_EQ(accessor->ReadRegisterSafe(reg::kReceiveControl, value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u << 26);
}

}  // namespace
