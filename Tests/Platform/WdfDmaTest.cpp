/*
 * Tests simulated DMA common buffers. The fixture device gets a 64-bit scatter-gather enabler, and
 * each buffer created from it has a virtual address, a separate logical address for the device, an
 * alignment requirement and guard bytes around its memory. The platform::dma device routines move
 * bytes only into and out of live buffers, looked up by logical address, and they record each
 * refused access as a fault. A common buffer's parent is its enabler, so deleting the device frees
 * every buffer on it. The death tests check the verifier stops for overwritten guards, deletion or
 * creation above PASSIVE_LEVEL, and a wrong parent or handle.
 */
#include <cstring>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/AllocationSweep.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

// Each test starts with the base fixture's m_device and one scatter-gather enabler on it.
class WdfDmaTest : public testing_support::FrameworkDeviceTest {
protected:
    void SetUp() override
    {
        // If the base fixture failed, SetUp stops here and no enabler is created on a missing
        // device.
        ASSERT_NO_FATAL_FAILURE(FrameworkDeviceTest::SetUp());
        m_enabler = CreateEnabler(WdfDmaProfileScatterGather64);
    }

    WDFDMAENABLER CreateEnabler(WDF_DMA_PROFILE profile)
    {
        WDF_DMA_ENABLER_CONFIG config;
        // 0x10000 is the maximum transfer length given to the enabler.
        WDF_DMA_ENABLER_CONFIG_INIT(&config, profile, 0x10000);
        WDFDMAENABLER enabler = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot appear in a function
        // returning a value. On failure a null enabler is returned.
        EXPECT_EQ(WdfDmaEnablerCreate(m_device, &config, nullptr, &enabler), STATUS_SUCCESS);
        return enabler;
    }

    // alignmentRequirement is a mask, so addresses must be multiples of requirement + 1: 15 asks
    // for 16 bytes. A null enabler means the fixture's enabler.
    WDFCOMMONBUFFER CreateBuffer(size_t length, ULONG alignmentRequirement = 15, WDFDMAENABLER enabler = nullptr)
    {
        WDF_COMMON_BUFFER_CONFIG config;
        WDF_COMMON_BUFFER_CONFIG_INIT(&config, alignmentRequirement);
        WDFCOMMONBUFFER buffer = nullptr;
        EXPECT_EQ(WdfCommonBufferCreateWithConfig(enabler != nullptr ? enabler : m_enabler, length, &config, nullptr,
                                                  &buffer),
                  STATUS_SUCCESS);
        return buffer;
    }

    static uint64_t Logical(WDFCOMMONBUFFER buffer)
    {
        // The address the device uses, as opposed to the CPU's virtual address.
        return static_cast<uint64_t>(WdfCommonBufferGetAlignedLogicalAddress(buffer).QuadPart);
    }

    WDFDMAENABLER m_enabler = nullptr;
};

using WdfDmaDeathTest = WdfDmaTest;

TEST_F(WdfDmaTest, BuffersAreAlignedUninitialisedAndHaveTheirOwnLogicalAddresses)
{
    // Masks 0, 15, 127 and 4095 ask for alignments of 1, 16, 128 and 4096 bytes.
    for (ULONG requirement : {0u, 15u, 127u, 4095u}) {
        WDFCOMMONBUFFER buffer = CreateBuffer(100, requirement);
        auto* virtualAddress = static_cast<uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(buffer));
        const uint64_t logical = Logical(buffer);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(virtualAddress) % (requirement + 1), 0u) << requirement;
        EXPECT_EQ(logical % (requirement + 1), 0u) << requirement;
        // The logical address is a different number from the virtual one, so handing the device a
        // CPU pointer would miss.
        EXPECT_NE(logical, reinterpret_cast<uintptr_t>(virtualAddress));
        EXPECT_GE(logical, 0x100000000ull);  // a 64-bit device gets addresses above 4 GiB
        EXPECT_EQ(WdfCommonBufferGetLength(buffer), 100u);
        EXPECT_EQ(platform::dma::Describe(buffer).alignmentRequirement, requirement);
        // Both ends hold the 0xCD fill, so a driver must initialise the memory itself.
        EXPECT_EQ(virtualAddress[0], 0xCD);  // not cleared
        EXPECT_EQ(virtualAddress[99], 0xCD);
    }
    WDFCOMMONBUFFER plain = nullptr;
    // A buffer made without a config records requirement 0.
    ASSERT_EQ(WdfCommonBufferCreate(m_enabler, 8, nullptr, &plain), STATUS_SUCCESS);
    EXPECT_EQ(platform::dma::Describe(plain).alignmentRequirement, 0u);

    // A packet-profile enabler: the whole buffer, start plus 64 bytes, must stay below 4 GiB.
    WDFCOMMONBUFFER narrow = CreateBuffer(64, 15, CreateEnabler(WdfDmaProfilePacket));
    EXPECT_LT(Logical(narrow) + 64, 0x100000000ull);  // a 32-bit device
    // Four loop buffers, the plain one and the narrow one make 6, and none has been deleted.
    EXPECT_EQ(platform::dma::LiveBufferCount(), 6u);
}

TEST_F(WdfDmaTest, TheDeviceReachesExactlyTheLiveBuffers)
{
    WDFCOMMONBUFFER buffer = CreateBuffer(256);
    WDFCOMMONBUFFER next = CreateBuffer(256);
    auto* memory = static_cast<uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(buffer));
    const uint64_t logical = Logical(buffer);

    const uint8_t descriptor[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // 240 + 16 = 256 reaches exactly the end of the 256-byte buffer, so the write is accepted.
    EXPECT_TRUE(platform::dma::DeviceWrite(logical + 240, descriptor, sizeof(descriptor)));
    EXPECT_EQ(std::memcmp(memory + 240, descriptor, sizeof(descriptor)), 0);
    std::memset(memory, 0x5A, 256);
    std::vector<uint8_t> whole(256);
    EXPECT_TRUE(platform::dma::DeviceRead(logical, whole.data(), whole.size()));
    EXPECT_EQ(whole, std::vector<uint8_t>(256, 0x5A));
    EXPECT_TRUE(platform::dma::Faults().empty());

    // One byte past the end, one before the start, the gap before the next
    // buffer, and a buffer that was freed: refused, nothing moves.
    uint8_t byte = 0;
    // From 241 the same 16 bytes end at 257, one byte past the end.
    EXPECT_FALSE(platform::dma::DeviceWrite(logical + 241, descriptor, sizeof(descriptor)));
    EXPECT_FALSE(platform::dma::DeviceRead(logical - 1, &byte, 1));
    // The byte just before next's start belongs to neither buffer's usable range.
    EXPECT_FALSE(platform::dma::DeviceRead(Logical(next) - 1, &byte, 1));
    const uint64_t nextLogical = Logical(next);
    // After deletion, next's logical address no longer reaches any memory.
    WdfObjectDelete(next);
    EXPECT_FALSE(platform::dma::DeviceRead(nextLogical, &byte, 1));
    // The refused write changed nothing: the last byte still holds the 0x5A fill.
    EXPECT_EQ(memory[255], 0x5A);

    const auto faults = platform::dma::Faults();
    // Four refused accesses leave four faults in the order they happened: the write, then three
    // reads.
    ASSERT_EQ(faults.size(), 4u);
    EXPECT_EQ(faults[0].logicalAddress, logical + 241);
    EXPECT_EQ(faults[0].length, 16u);
    EXPECT_TRUE(faults[0].write);
    EXPECT_FALSE(faults[3].write);
    platform::dma::ClearFaults();
    EXPECT_TRUE(platform::dma::Faults().empty());
}

TEST_F(WdfDmaTest, BuffersGoWithTheirEnablerAndDevice)
{
    CreateBuffer(512);
    CreateBuffer(512);
    EXPECT_EQ(platform::dma::LiveBufferCount(), 2u);
    // Keep the old handle, because m_device must name a live device when TearDown deletes it.
    WDFDEVICE device = m_device;
    ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);  // for TearDown
    // Deleting the device takes the enabler and both its buffers with it, and their pool memory
    // under the common-buffer tag.
    platform::device::Delete(device);
    EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(platform::dma::kCommonBufferTag), 0u);
}

TEST_F(WdfDmaTest, RefusedRequestsAndAnExhaustedPoolCreateNothing)
{
    WDFCOMMONBUFFER buffer = nullptr;
    // A zero-length buffer is refused.
    EXPECT_EQ(WdfCommonBufferCreate(m_enabler, 0, nullptr, &buffer), STATUS_INVALID_PARAMETER);
    WDF_COMMON_BUFFER_CONFIG config;
    WDF_COMMON_BUFFER_CONFIG_INIT(&config, 16);  // a byte count, not a mask
    // 16 is not one less than a power of two, so the request is refused and buffer stays null.
    EXPECT_EQ(WdfCommonBufferCreateWithConfig(m_enabler, 64, &config, nullptr, &buffer), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer, nullptr);

    // The first lambda creates a buffer and reports its status. The second deletes any buffer
    // made, so each run starts with none.
    const auto sweep = testing_support::SweepAllocationFailures(
        [&] {
            NTSTATUS status = WdfCommonBufferCreate(m_enabler, 64, nullptr, &buffer);
            EXPECT_EQ(status == STATUS_SUCCESS || status == STATUS_INSUFFICIENT_RESOURCES, true);
            return status;
        },
        [&] {
            if (buffer != nullptr) {
                WdfObjectDelete(buffer);
                buffer = nullptr;
            }
        });
    // Two runs fail before one succeeds, one for each allocation the create makes.
    EXPECT_EQ(sweep.failedRuns, 2u);  // the memory, then the object
    EXPECT_TRUE(sweep.succeeded);
    // Nothing from the failed runs survives, and the cleanup deleted the successful buffer.
    EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
}

TEST_F(WdfDmaDeathTest, OverwrittenGuardBytesStopWhenTheBufferIsFreed)
{
    WDFCOMMONBUFFER buffer = CreateBuffer(32);
    auto* memory = static_cast<uint8_t*>(WdfCommonBufferGetAlignedVirtualAddress(buffer));
    // memory[32] is the first byte after the 32-byte buffer. The stop comes at deletion, not at
    // the write.
    EXPECT_DEATH(
        {
            memory[32] = 0;
            WdfObjectDelete(buffer);
        },
        "VERIFIER STOP: common buffer .*32 bytes.* overwritten past its end");
    // memory[-1] is the byte before the start. The previous death ran in a child process, so this
    // buffer is still intact here.
    EXPECT_DEATH(
        {
            memory[-1] = 0;
            WdfObjectDelete(buffer);
        },
        "VERIFIER STOP: common buffer .* overwritten before its start");
}

TEST_F(WdfDmaDeathTest, ABufferDeletedAbovePassiveLevelStopsHoweverItGoes)
{
    WDFCOMMONBUFFER buffer = CreateBuffer(32);
    // Deleting the buffer itself at DISPATCH_LEVEL stops.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            WdfObjectDelete(buffer);
        },
        "VERIFIER STOP: common buffer .* deleted at level 2: common buffers go at PASSIVE_LEVEL only");
    // Deleting the enabler at DISPATCH_LEVEL takes the buffer with it, and that deletion stops the
    // same way.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            WdfObjectDelete(m_enabler);
        },
        "VERIFIER STOP: common buffer .* deleted at level 2");
    // Back at PASSIVE_LEVEL in this process, the deletion is accepted.
    WdfObjectDelete(buffer);
}

TEST_F(WdfDmaDeathTest, MisuseStops)
{
    WDFCOMMONBUFFER buffer = nullptr;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = m_device;
    // Making the device the buffer's parent instead of the enabler stops.
    EXPECT_DEATH(static_cast<void>(WdfCommonBufferCreate(m_enabler, 64, &attributes, &buffer)),
                 "VERIFIER STOP: WdfCommonBufferCreate: a common buffer's parent is its DMA enabler");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel level(DISPATCH_LEVEL);
            static_cast<void>(WdfCommonBufferCreate(m_enabler, 64, nullptr, &buffer));
        },
        "VERIFIER STOP: WdfCommonBufferCreate at level 2");
    // A device handle cast to an enabler handle is recognised by its type.
    EXPECT_DEATH(static_cast<void>(WdfCommonBufferCreate(reinterpret_cast<WDFDMAENABLER>(m_device), 64, nullptr, &buffer)),
                 "VERIFIER STOP: WdfCommonBufferCreate: handle .* is a device, not a DMA enabler");
}

}  // namespace
