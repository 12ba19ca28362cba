/*
 * Checks the component that owns the receive control register and changes its fields through the
 * HardwareReceiveControlRegister interface. The fixture maps the model controller's registers,
 * binds the component to the accessor with a spin lock factory and initializes it; tests then poke
 * a starting value, call one interface method and compare the register the model holds. The tests
 * trace each single-bit change, the buffer-size and descriptor-type encodings and their refusals,
 * the texts of failed operations, the field-by-field dump, and concurrent changes from two threads
 * that must not lose each other's bits.
 */
#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceModel/Controller.h"
#include "DeviceModel/Registers.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestSpinLockFactory.h"

namespace {

namespace reg = device_model::registers;

using os_resources::MemoryMappedIoAccessor;
using product_vask::ProductVaskHardwareReceiveControlRegister;


class ProductVaskHardwareReceiveControlRegisterTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        rctl = std::make_unique<ProductVaskHardwareReceiveControlRegister>(root.get());
        // The spin lock factory gives the component the lock that makes each change one locked
        // read-modify-write, which the last test relies on.
        ASSERT_EQ(rctl->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor),
                             testing_support::MakeSpinLockFactory()),
                  STATUS_SUCCESS);
        ASSERT_EQ(rctl->Initialize(), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        rctl.reset();
        MappedDeviceTest::TearDown();
    }

    ULONG Register() { return controller->Registers().Peek(reg::kReceiveControl); }
    // Calls go through the base interface, the same way other components reach the register.
    HardwareReceiveControlRegister& Interface() { return *rctl; }

    std::unique_ptr<ProductVaskHardwareReceiveControlRegister> rctl;
};

TEST_F(ProductVaskHardwareReceiveControlRegisterTest, TheInterfaceForwardsEachFieldChangeToItsBit)
{
    using I = HardwareReceiveControlRegister;
    const struct {
        NTSTATUS (I::*operation)();
        ULONG bit;
        bool set;
    } cases[] = {
        {&I::OpenReceive, 1, true},
        {&I::CloseReceive, 1, false},
        {&I::AcceptUnicastPromiscuous, 3, true},
        {&I::DiscardUnicastPromiscuous, 3, false},
        {&I::AcceptMulticastPromiscuous, 4, true},
        {&I::DiscardMulticastPromiscuous, 4, false},
        {&I::AcceptBroadcast, 15, true},
        {&I::DiscardBroadcast, 15, false},
        {&I::EnableStoringBadPackets, 2, true},
        {&I::DisableStoringBadPackets, 2, false},
        {&I::AcceptLongPackets, 5, true},
        {&I::DiscardLongPackets, 5, false},
        {&I::PassMacControlFramesToHost, 23, true},
        {&I::DontPassMacControlFramesToHost, 23, false},
        {&I::StripEthernetCrcFromIncomingPackets, 26, true},
        {&I::DontStripEthernetCrcFromIncomingPackets, 26, false},
    };
    for (const auto& c : cases) {
        // Starting once from all zeros and once from all ones shows the operation touches only its
        // own bit.
        for (ULONG start : {0x00000000u, 0xFFFFFFFFu}) {
            controller->Registers().Poke(reg::kReceiveControl, start);
            EXPECT_EQ((Interface().*c.operation)(), STATUS_SUCCESS) << c.bit;
            EXPECT_EQ(Register(), c.set ? (start | (1u << c.bit)) : (start & ~(1u << c.bit))) << c.bit;
        }
    }
    controller->Registers().Poke(reg::kReceiveControl, 0);
    EXPECT_EQ(Interface().ConfigMulticastUnicastTableOffset(2), STATUS_SUCCESS);
    // The table offset is the 2-bit field at bits 12-13: 2 << 12 is 0x2000.
    EXPECT_EQ(Register(), 0x2000u);
}

TEST_F(ProductVaskHardwareReceiveControlRegisterTest, BufferSizeIsWholeKilobytesInBits27To30WithTheExtensionCleared)
{
    const struct {
        ULONG bytes;
        ULONG kilobytes;
    } cases[] = {{1522, 2}, {1024, 1}, {1025, 2}, {4096, 4}, {9022, 9}, {15360, 15}};
    for (const auto& c : cases) {
        // Bit 31, the low bits, the buffer size extension at bit 25 and all four bits of 27-30
        // start set, so the result shows which ones are kept.
        controller->Registers().Poke(reg::kReceiveControl, 0x82000003 | 0x78000000);
        EXPECT_EQ(Interface().ConfigureReceiveBufferSize(c.bytes), STATUS_SUCCESS) << c.bytes;
        // Bit 25 ends up clear and bits 27-30 hold exactly the kilobyte count, while bit 31 and
        // the low bits stay as they were.
        EXPECT_EQ(Register(), 0x80000003u | (c.kilobytes << 27)) << c.bytes;
    }
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ProductVaskHardwareReceiveControlRegisterTest, BufferSizeOutOfRangeIsRefusedAfterClearingTheExtension)
{
    // Zero, one byte above 15 KB and the largest ULONG are all outside the accepted range.
    for (ULONG bytes : {0u, 15361u, 0xFFFFFFFFu}) {
        controller->Registers().Poke(reg::kReceiveControl, 0x02000000 | (3u << 27));
        EXPECT_EQ(Interface().ConfigureReceiveBufferSize(bytes), STATUS_INVALID_PARAMETER) << bytes;
        // The extension bit is cleared before the size is checked, so even a refused size leaves
        // it clear, while the size field keeps its old value of 3.
        EXPECT_EQ(Register(), 3u << 27) << bytes;
    }
    // An out-of-range size is not a failed register operation: no log entry.
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ProductVaskHardwareReceiveControlRegisterTest, DescriptorTypeZeroClearsOneSetsBothBitsOthersWriteNothing)
{
    controller->Registers().Poke(reg::kReceiveControl, 0x00000002);
    EXPECT_EQ(Interface().SetDescriptorType(1), STATUS_SUCCESS);
    // Type 1 sets both bits 10 and 11 (0xC00), leaving bit 1 as it was.
    EXPECT_EQ(Register(), 0x00000C02u);
    EXPECT_EQ(Interface().SetDescriptorType(0), STATUS_SUCCESS);
    EXPECT_EQ(Register(), 0x00000002u);
    controller->Log().Clear();
    EXPECT_EQ(Interface().SetDescriptorType(2), STATUS_INVALID_PARAMETER);
    // A type other than 0 or 1 is refused before the register is read or written.
    EXPECT_EQ(controller->Log().CountReads(reg::kReceiveControl) + controller->Log().CountWrites(reg::kReceiveControl), 0u);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ProductVaskHardwareReceiveControlRegisterTest, FailedRegisterOperationsAreReportedWithTheirTexts)
{
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    const struct {
        std::function<NTSTATUS()> call;
        std::u16string text;
    } cases[] = {
        {[&] { return Interface().ConfigureReceiveBufferSize(2048); }, u"ClearMaskSafe((1 << 25))"},
        {[&] { return Interface().SetDescriptorType(0); }, u"ClearMaskSafe(0x00000C00)"},
        {[&] { return Interface().SetDescriptorType(1); }, u"SetMaskSafe(0x00000C00)"},
    };
    for (const auto& c : cases) {
        sink->calls.clear();
        EXPECT_EQ(c.call(), STATUS_DEVICE_NOT_READY);
        ASSERT_FALSE(sink->calls.empty());
        // 0xC00000A3 is STATUS_DEVICE_NOT_READY, the status each call returned.
        EXPECT_EQ(sink->calls.back().message, c.text + u" Failed with status 0xC00000A3");
        EXPECT_EQ(sink->calls.back().fileNumber, 25u);
    }
}

TEST_F(ProductVaskHardwareReceiveControlRegisterTest, DumpPrintsTheValueAndEveryFieldInBitOrder)
{
    // Sets bits 1, 15 and 26, which the dump shows as ReceiveEnabled, AcceptBroadcast and
    // StripEthernetCrcFromIncomingPackets.
    controller->Registers().Poke(reg::kReceiveControl, 0x04008002);
    testing_support::DumpRecorder dump;
    rctl->Dump(dump);
    EXPECT_EQ(dump.text,
              u"Receive control register value = 0x4008002\n"
              u"Reserved0 = false\n"
              u"ReceiveEnabled = true\n"
              u"StoreBadPackets = false\n"
              u"AcceptUnicastPromiscuous = false\n"
              u"AcceptMulticastPromiscuous = false\n"
              u"AcceptLongPackets = false\n"
              u"Reserved1 = 0\n"
              u"RxDescriptorMinThresholdSize = 0\n"
              u"DescriptorType = 0\n"
              u"MulticastUnicastTableOffset = 0\n"
              u"Reserved2 = 0\n"
              u"AcceptBroadcast = true\n"
              u"ReceiveBufferSize = 0\n"
              u"Reserved3 = 0\n"
              u"DiscardPauseFrames = false\n"
              u"PassMacControlFrames = false\n"
              u"Reserved4 = 0\n"
              u"BufferSizeExtension = false\n"
              u"StripEthernetCrcFromIncomingPackets = true\n"
              u"FlexibleBufferSize = 0\n"
              u"Reserved5 = 0\n");

    // 0x3F00 fills bits 8-13, so each 2-bit field there reads 3; 0x3C0000 fills bits 18-21,
    // Reserved3 = 15; 0x48000000 sets bits 27 and 30 of the field at 27-30, giving 9.
    controller->Registers().Poke(reg::kReceiveControl, 0x4B3C3F00);
    dump.text.clear();
    rctl->Dump(dump);
    EXPECT_NE(dump.text.find(u"Reserved1 = 0\nRxDescriptorMinThresholdSize = 3\nDescriptorType = 3\n"
                             u"MulticastUnicastTableOffset = 3\n"),
              std::u16string::npos);
    EXPECT_NE(dump.text.find(u"ReceiveBufferSize = 0\nReserved3 = 15\n"), std::u16string::npos);
    EXPECT_NE(dump.text.find(u"FlexibleBufferSize = 9\nReserved5 = 0\n"), std::u16string::npos);
}

TEST_F(ProductVaskHardwareReceiveControlRegisterTest, ARemovedDeviceDumpsOnlyTheFailureLine)
{
    controller->SurpriseRemove();
    testing_support::DumpRecorder dump;
    rctl->Dump(dump);
    // When the read fails, none of the field lines are printed.
    EXPECT_EQ(dump.text, u"Failed to read receive control register value\n");
}

// Two components changing their own bits from two processors: each change is
// one locked read-modify-write, so neither ever sees its bit undone.
TEST_F(ProductVaskHardwareReceiveControlRegisterTest, ChangesFromTwoComponentsNeverLoseEachOthersBits)
{
    controller->Registers().Poke(reg::kReceiveControl, 0);
    std::atomic<int> lost{0};
    // Each round sets the thread's bit and checks it reads back set, then clears it and checks it
    // reads back clear; any failure counts as lost.
    auto component = [&](NTSTATUS (HardwareReceiveControlRegister::*set)(),
                         NTSTATUS (HardwareReceiveControlRegister::*clear)(), ULONG bit) {
        for (int round = 0; round < 400; ++round) {
            ULONG value = 0;
            if ((Interface().*set)() != STATUS_SUCCESS || rctl->ReadSafe(value) != STATUS_SUCCESS ||
                (value & bit) == 0) {
                ++lost;
            }
            if ((Interface().*clear)() != STATUS_SUCCESS || rctl->ReadSafe(value) != STATUS_SUCCESS ||
                (value & bit) != 0) {
                ++lost;
            }
        }
        // Both threads end by setting their bit, so the final value must hold both.
        if ((Interface().*set)() != STATUS_SUCCESS) {
            ++lost;
        }
    };
    using I = HardwareReceiveControlRegister;
    std::thread filter(component, &I::AcceptBroadcast, &I::DiscardBroadcast, 1u << 15);
    std::thread gate(component, &I::OpenReceive, &I::CloseReceive, 1u << 1);
    filter.join();
    gate.join();
    EXPECT_EQ(lost.load(), 0);
    // Only bits 15 and 1 remain, since each thread finished by setting its own bit.
    EXPECT_EQ(Register(), (1u << 15) | (1u << 1));
}

}  // namespace
