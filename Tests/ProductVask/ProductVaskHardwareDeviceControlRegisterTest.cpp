// Device control is changed by flow control (also from the link DPC), the
// receive queues' DMA reset, the PHY reset, the PHY's link set-up and the
// microcode loader's ECC switch. Each used to read and write it on its own, so
// a change landing between another's read and write was undone, and a reset
// bit read while set was written back. Now every change is one locked
// read-modify-write of the shared register, and the register is reached only
// inside it.
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"

#include <functional>
#include <memory>
#include <thread>

#include "BrennHardware/BrennHardwareTransmitControlRegister.h"
#include "PhyTestSupport.h"
#include "ProductVask/ProductVaskHardwareFlowControl.h"
#include "Support/CountingLock.h"
#include "Support/TestLink.h"
#include "Support/WindowGoes.h"

namespace {

using namespace productvask_testing;
using product_vask::ProductVaskHardwareDeviceControlRegister;
using testing_support::TestLink;

constexpr uint32_t kCtrl = 0x00000;
constexpr uint32_t kStatus = 0x00008;
constexpr uint32_t kEccStatus = 0x0100C;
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
        flowControl.Reset();
        transmitControl.Reset();
        link.Reset();
        controller->Registers().Attach(kCtrl, controller->Control());
        PhyObjectTest::TearDown();
    }

    ULONG Ctrl() { return controller->Control().Value(); }
    // Flow control over this device control, with a transmit control of its own and the link down.
    void MakeFlowControl()
    {
        link = kstd::MakeShared<TestLink>(testing_support::sc_testTag, root.get());
        flowControl =
            kstd::MakeShared<product_vask::ProductVaskHardwareFlowControl>(testing_support::sc_testTag, root.get());
        transmitControl = kstd::MakeShared<brenn_hardware::BrennHardwareTransmitControlRegister>(
            testing_support::sc_testTag, root.get());
        ASSERT_TRUE(link && flowControl && transmitControl);
        link->status = hardware_abstraction::sc_connectStateDisconnected;
        ASSERT_EQ(flowControl->Bind(Window(), hardware_abstraction::MakeHardwareConfiguration(),
                                    kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                                    kstd::SharedPointer<product_vask::Phy>(phy),
                                    kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(deviceControl),
                                    kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(transmitControl)),
                  STATUS_SUCCESS);
    }

    std::unique_ptr<InterleavingDeviceControl> interleavingControl;
    InterleavingDeviceControl& interleaving() { return *interleavingControl; }
    kstd::SharedPointer<TestLink> link;
    kstd::SharedPointer<product_vask::ProductVaskHardwareFlowControl> flowControl;
    kstd::SharedPointer<brenn_hardware::BrennHardwareTransmitControlRegister> transmitControl;
};

// Each component used to make its own read and write of device control: a
// change landing in between was undone (the microcode loader's ECC switch, a
// PHY reset's end) or a receive DMA reset under way was started again. Now the
// register is reached only inside its owner's change: each of those forms,
// made outside it, stops the system.
using DeviceControlDeathTest = DeviceControlTest;

TEST_F(DeviceControlDeathTest, AComponentsOwnAccessToDeviceControlOutsideTheRegistersChangeStops)
{
    ULONG ctrl = 0;
    const struct {
        const char* name;
        std::function<void()> access;
    } accesses[] = {
        {"flow control's read", [&] { (void)accessor->ReadRegisterSafe(kCtrl, ctrl); }},
        {"flow control's write", [&] { (void)accessor->WriteRegisterSafe(kCtrl, kRxPause); }},
        {"a receive queue's DMA reset", [&] { (void)accessor->SetMaskSafe(kCtrl, kDmaReset); }},
        {"the PHY reset's end", [&] { (void)accessor->UnsetMaskSafe(kCtrl, kPhyReset); }},
        {"the ECC switch", [&] { (void)accessor->SetMaskSafe(kCtrl, kEcc); }},
    };
    for (const auto& a : accesses) {
        EXPECT_DEATH(a.access(), "BUGCHECK 0x000000C4 \\(0x0, 0x0, 0x0, ") << a.name;
    }
    // The same changes as the register makes them.
    ASSERT_EQ(deviceControl->SetMaskSafe(kRxPause | kEcc), STATUS_SUCCESS);
    ASSERT_EQ(deviceControl->ReadSafe(ctrl), STATUS_SUCCESS);
    EXPECT_EQ(ctrl, kRxPause | kEcc);
}

// Those three interleavings through the shared register: the other component's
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

// Each component reads and writes device control itself, under the register
// object's lock, and so reports a refused access as its own step: one entry,
// the text of its own call, its own name and file.
TEST_F(DeviceControlTest, ARefusedChangeIsOneEntryOfTheChangingComponent)
{
    ASSERT_NO_FATAL_FAILURE(MakeFlowControl());

    constexpr int kFromTheStart = 0;
    const std::u16string flowControlName = u"Vask hardware flow control";
    const struct {
        const char* name;
        std::function<NTSTATUS()> change;
        uint32_t goneAt;  // the window goes at this register's `count`-th access, or is gone from the start
        int count;
        std::u16string entry;
        std::u16string source;
        ULONG fileNumber;
    } cases[] = {
        {"pause enables, read", [&] { return flowControl->SetFlowControl(3); }, kCtrl, kFromTheStart,
         u"m_mmioAccessor->ReadRegisterSafe(0x00000, ctrl)", flowControlName, 19},
        {"pause enables, write", [&] { return flowControl->SetFlowControl(3); }, kCtrl, 1,
         u"m_mmioAccessor->WriteRegisterSafe(0x00000, ctrl)", flowControlName, 19},
        {"PHY reset, set", [&] { return phy->ResetPhy(); }, kCtrl, kFromTheStart,
         u"m_mmioAccessor->SetMaskSafe(0x00000, (UINT32)(1 << 31))", u"PHY operations", 36},
        {"PHY reset, clear", [&] { return phy->ResetPhy(); }, kStatus, 1,
         u"m_mmioAccessor->UnsetMaskSafe(0x00000, (UINT32)(1 << 31))", u"PHY operations", 36},
        // The link set-up's one step, whichever access is refused.
        {"link set-up, read", [&] { return phy->ConfigureLink(0, 3, 0); }, kCtrl, kFromTheStart,
         u"m_mmioAccessor->WriteRegisterSafe(0x00000, ctrl)", u"PHY operations", 36},
        {"link set-up, write", [&] { return phy->ConfigureLink(0, 3, 0); }, kCtrl, 1,
         u"m_mmioAccessor->WriteRegisterSafe(0x00000, ctrl)", u"PHY operations", 36},
        // The packet-buffer ECC goes first; the window goes as it is written.
        {"ECC off", [&] { return phy->GetPhyUcode()->DisableEcc(); }, kEccStatus, 2,
         u"m_mmioAccessor->UnsetMaskSafe(0x00000, (1 << 19))", u"PHY microcode", 38},
        {"ECC on", [&] { return phy->GetPhyUcode()->EnableEcc(); }, kEccStatus, 2,
         u"m_mmioAccessor->SetMaskSafe(0x00000, (1 << 19))", u"PHY microcode", 38},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
        testing_support::WindowGoes goes;
        if (c.count == kFromTheStart) {
            accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
        } else {
            goes.At(controller->Registers(), *accessor, c.goneAt, c.count);
        }
        sink->calls.clear();
        EXPECT_EQ(c.change(), STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(sink->Messages(), std::vector<std::u16string>{c.entry + u" Failed with status 0xC00000A3"});
        EXPECT_EQ(sink->Sources(), std::vector<std::u16string>{c.source});
        EXPECT_EQ(sink->FileNumbers(), std::vector<ULONG>{c.fileNumber});
    }
}

// A receive DMA reset under way reads with its bit set: no other component's
// change of device control writes it back and so starts a second one.
TEST_F(DeviceControlTest, NoOtherComponentsChangeStartsASecondReceiveDmaReset)
{
    ASSERT_NO_FATAL_FAILURE(MakeFlowControl());
    controller->Receiver().SetDmaResetNeverCompletes();
    const struct {
        const char* name;
        std::function<NTSTATUS()> change;
    } changes[] = {
        {"PHY reset", [&] { return phy->ResetPhy(); }},
        {"link set-up", [&] { return phy->ConfigureLink(0, 3, 0); }},
        {"ECC off", [&] { return phy->GetPhyUcode()->DisableEcc(); }},
        {"ECC on", [&] { return phy->GetPhyUcode()->EnableEcc(); }},
        {"pause enables", [&] { return flowControl->SetFlowControl(3); }},
    };
    for (const auto& c : changes) {
        // The receive queue's reset: under way until the test ends.
        controller->Registers().BusWrite(kCtrl, Ctrl() | kDmaReset);
        ASSERT_TRUE(controller->Receiver().IsDmaResetPending());
        const uint64_t resets = controller->Receiver().DmaResetCount();
        ASSERT_EQ(c.change(), STATUS_SUCCESS) << c.name;
        EXPECT_EQ(controller->Receiver().DmaResetCount(), resets) << c.name;
    }
    EXPECT_EQ(Ctrl() & ~kDmaReset, kEcc | 0x40u | kRxPause | (1u << 28));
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
    ASSERT_NO_FATAL_FAILURE(MakeFlowControl());
    ASSERT_EQ(flowControl->SetFlowControl(3), STATUS_SUCCESS);
    // Reset: set and clear; link set-up, the two ECC switches and the pause enables: one change each.
    EXPECT_EQ(interleaving().accesses, 12);
    EXPECT_EQ(interleaving().accessesWithoutTheLock, 0);
    EXPECT_EQ(counting->locks.size(), 1u);
}

}  // namespace
