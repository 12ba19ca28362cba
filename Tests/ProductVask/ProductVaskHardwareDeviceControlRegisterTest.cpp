// Device control is changed by flow control (also from the link DPC), the
// receive queues' DMA reset, the PHY reset, the PHY's link set-up and the
// microcode loader's ECC switch. Each used to read and write it on its own, so
// a change landing between another's read and write was undone, and a reset
// bit read while set was written back. Now every change is one locked
// read-modify-write of the shared register.
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"

#include <functional>
#include <memory>
#include <thread>

#include "BrennHardware/BrennHardwareTransmitControlRegister.h"
#include "PhyTestSupport.h"
#include "ProductVask/ProductVaskHardwareFlowControl.h"
#include "Support/CountingLock.h"
#include "Support/TestLink.h"

namespace {

using namespace productvask_testing;
using product_vask::ProductVaskHardwareDeviceControlRegister;
using testing_support::TestLink;

constexpr uint32_t kCtrl = 0x00000;
constexpr ULONG kEcc = 1u << 19;
constexpr ULONG kDmaReset = 1u << 21;
constexpr ULONG kRxPause = 1u << 27;
constexpr ULONG kPhyReset = 1u << 31;

// Stands in front of the model's device control: after a read has taken its
// value, the next action set for it runs, as another processor's change that
// lands between that read and the write that follows. It can also note, at
// every access, whether a given lock is held.
class InterleavingDeviceControl final : public device_model::RegisterHook {
public:
    explicit InterleavingDeviceControl(device_model::DeviceControl& control) : m_control(control) {}

    uint32_t Read(uint32_t offset) override
    {
        Note();
        const uint32_t value = m_control.Read(offset);
        if (afterNextRead) {
            auto action = std::move(afterNextRead);
            afterNextRead = nullptr;
            action();
        }
        return value;
    }
    void Write(uint32_t offset, uint32_t value) override
    {
        Note();
        m_control.Write(offset, value);
    }

    std::function<void()> afterNextRead;
    const testing_support::CountingLock* watched = nullptr;
    int accesses = 0;
    int accessesWithoutTheLock = 0;

private:
    void Note()
    {
        ++accesses;
        if (watched != nullptr && !watched->held) {
            ++accessesWithoutTheLock;
        }
    }

    device_model::DeviceControl& m_control;
};

class DeviceControlTest : public PhyObjectTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyObjectTest::SetUp());
        interleavingControl = std::make_unique<InterleavingDeviceControl>(controller->Control());
        controller->Registers().Attach(kCtrl, *interleavingControl);
    }
    void TearDown() override
    {
        controller->Registers().Attach(kCtrl, controller->Control());
        PhyObjectTest::TearDown();
    }

    ULONG Ctrl() { return controller->Control().Value(); }
    // Flow control's change as it was written: its own read, then its write.
    void OldFormPauseEnable()
    {
        ULONG ctrl = 0;
        ASSERT_EQ(accessor->ReadRegisterSafe(kCtrl, ctrl), STATUS_SUCCESS);
        ASSERT_EQ(accessor->WriteRegisterSafe(kCtrl, ctrl | kRxPause), STATUS_SUCCESS);
    }

    std::unique_ptr<InterleavingDeviceControl> interleavingControl;
    InterleavingDeviceControl& interleaving() { return *interleavingControl; }
};

TEST_F(DeviceControlTest, ChangesWithoutTheSharedLockLoseAnotherComponentsBitOrRestartItsReset)
{
    // The microcode loader's ECC switch lands between flow control's read and write: lost.
    interleaving().afterNextRead = [&] { ASSERT_EQ(accessor->SetMaskSafe(kCtrl, kEcc), STATUS_SUCCESS); };
    ASSERT_NO_FATAL_FAILURE(OldFormPauseEnable());
    EXPECT_EQ(Ctrl(), kRxPause);

    // The PHY reset ends in between: the PHY is put back into reset.
    controller->Registers().BusWrite(kCtrl, kPhyReset);
    interleaving().afterNextRead = [&] { ASSERT_EQ(accessor->UnsetMaskSafe(kCtrl, kPhyReset), STATUS_SUCCESS); };
    ASSERT_NO_FATAL_FAILURE(OldFormPauseEnable());
    EXPECT_EQ(Ctrl() & kPhyReset, kPhyReset);

    // A receive DMA reset under way is read with its bit set and started again.
    controller->Registers().BusWrite(kCtrl, 0);
    controller->Receiver().SetDmaResetDuration(10000);
    ASSERT_EQ(accessor->SetMaskSafe(kCtrl, kDmaReset), STATUS_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(OldFormPauseEnable());
    EXPECT_EQ(controller->Receiver().DmaResetCount(), 2u);
}

// The same three changes through the shared register: the other component's
// change cannot land in between (it waits for the lock), and the DMA reset
// bit is never written back.
TEST_F(DeviceControlTest, ChangesThroughTheSharedRegisterKeepEveryBitAndStartNoSecondReset)
{
    std::thread other;
    interleaving().afterNextRead = [&] {
        other = std::thread([&] { EXPECT_EQ(deviceControl->SetMaskSafe(kEcc), STATUS_SUCCESS); });
    };
    ASSERT_EQ(deviceControl->SetMaskSafe(kRxPause), STATUS_SUCCESS);
    other.join();
    EXPECT_EQ(Ctrl(), kRxPause | kEcc);

    controller->Registers().BusWrite(kCtrl, kPhyReset);
    interleaving().afterNextRead = [&] {
        other = std::thread([&] { EXPECT_EQ(deviceControl->ClearMaskSafe(kPhyReset), STATUS_SUCCESS); });
    };
    ASSERT_EQ(deviceControl->SetMaskSafe(kRxPause), STATUS_SUCCESS);
    other.join();
    EXPECT_EQ(Ctrl(), kRxPause);

    controller->Receiver().SetDmaResetDuration(10000);
    ASSERT_EQ(deviceControl->SetMaskSafe(kDmaReset), STATUS_SUCCESS);
    EXPECT_TRUE(controller->Receiver().IsDmaResetPending());
    ASSERT_EQ(deviceControl->UpdateMaskedRegionSafe(kRxPause | (1u << 28), 1u << 28), STATUS_SUCCESS);
    ASSERT_EQ(deviceControl->ClearMaskSafe(kEcc), STATUS_SUCCESS);
    EXPECT_EQ(controller->Receiver().DmaResetCount(), 1u);
    EXPECT_EQ(Ctrl() & ~kDmaReset, 1u << 28);
}

// Every component that changes device control does it under the one lock.
class DeviceControlLockTest : public DeviceControlTest {
protected:
    kstd::SharedPointer<LockFactory> MakeDeviceControlLockFactory() override
    {
        counting = kstd::MakeShared<testing_support::CountingLockFactory>(testing_support::sc_testTag);
        return kstd::SharedPointer<LockFactory>(counting);
    }
    void TearDown() override
    {
        counting.Reset();
        DeviceControlTest::TearDown();
    }

    kstd::SharedPointer<testing_support::CountingLockFactory> counting;
};

TEST_F(DeviceControlLockTest, EveryComponentChangesDeviceControlUnderTheOneLock)
{
    ASSERT_TRUE(counting);
    ASSERT_EQ(counting->locks.size(), 1u);
    interleaving().watched = counting->lastLock;

    ASSERT_EQ(phy->ResetPhy(), STATUS_SUCCESS);
    ASSERT_EQ(phy->ConfigureLink(0, 3, 0), STATUS_SUCCESS);
    ASSERT_EQ(phy->GetPhyUcode()->DisableEcc(), STATUS_SUCCESS);
    ASSERT_EQ(phy->GetPhyUcode()->EnableEcc(), STATUS_SUCCESS);
    auto configuration = hardware_abstraction::MakeHardwareConfiguration();
    auto link = kstd::MakeShared<TestLink>(testing_support::sc_testTag, root.get());
    link->status = hardware_abstraction::sc_connectStateDisconnected;
    auto flowControl =
        kstd::MakeShared<product_vask::ProductVaskHardwareFlowControl>(testing_support::sc_testTag, root.get());
    auto transmitControl =
        kstd::MakeShared<brenn_hardware::BrennHardwareTransmitControlRegister>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(configuration && link && flowControl && transmitControl);
    ASSERT_EQ(flowControl->Bind(Window(), configuration, kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                                kstd::SharedPointer<product_vask::Phy>(phy),
                                kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(deviceControl),
                                kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(transmitControl)),
              STATUS_SUCCESS);
    ASSERT_EQ(flowControl->SetFlowControl(3), STATUS_SUCCESS);
    // Reset: set and clear; link set-up, the two ECC switches and the pause enables: one change each.
    EXPECT_EQ(interleaving().accesses, 12);
    EXPECT_EQ(interleaving().accessesWithoutTheLock, 0);
    EXPECT_EQ(counting->locks.size(), 1u);
}

}  // namespace
