/*
 * Tests the factory that makes DMA common buffers as nodes of the object tree. The fixture builds
 * a root node logging into a recording sink, a factory under it and a test device, and most tests
 * first create the factory's DMA enabler, which every allocation needs. A buffer is named after
 * its caller's text, hangs under the factory or under a given parent, reports the framework's
 * virtual and logical addresses, and frees its memory with its last reference. Each refused
 * allocation gives a null result, exactly one log entry naming the failed call and its status, and
 * no node left in the tree.
 */
#include "OsAbstractions/CommonBufferFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Platform/Testing/Device.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"
#include "Support/TreeTestDoubles.h"

namespace {

using os_resources::CommonBuffer;
using os_resources::CommonBufferFactory;
using testing_support::RecordingLogSink;
using testing_support::TestNode;
using testing_support::Text;

class CommonBufferFactoryTest : public testing_support::TreeTest {
protected:
    // The sink is attached to the root before the factory is built, so every report of the factory
    // and its buffers lands in sink->calls.
    void SetUp() override
    {
        TreeTest::SetUp();
        sink = kstd::MakeShared<RecordingLogSink>(testing_support::sc_testTag);
        ASSERT_TRUE(sink);
        root = std::make_unique<TestNode>(u"Device", lock, uids);
        root->SetLogSink(sink);
        factory = std::make_unique<CommonBufferFactory>(root.get());
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
    }

    // Teardown runs in reverse: the factory goes before the root it hangs under, and the device is
    // deleted last.
    void TearDown() override
    {
        factory.reset();
        root.reset();
        sink.Reset();
        platform::device::Delete(device);
        TreeTest::TearDown();
    }

    // The maximum transfer length must be nonzero; a zero is refused, as the last test shows.
    void CreateEnabler()
    {
        ASSERT_EQ(factory->CreateDmaEnabler(device, WdfDmaProfileScatterGather64Duplex, 0x10000), STATUS_SUCCESS);
        ASSERT_NE(factory->GetDmaEnabler(), nullptr);
    }

    // Exactly one entry is expected; on an empty sink this returns an empty string rather than
    // reading front() of an empty list.
    std::u16string OnlyLogEntry()
    {
        EXPECT_EQ(sink->calls.size(), 1u);
        return sink->calls.empty() ? std::u16string() : sink->calls.front().message;
    }

    kstd::SharedPointer<RecordingLogSink> sink;
    std::unique_ptr<TestNode> root;
    std::unique_ptr<CommonBufferFactory> factory;
    WDFDEVICE device = nullptr;
};

TEST_F(CommonBufferFactoryTest, BufferIsANodeUnderTheFactoryNamedAfterItsCallerWithTheFrameworkAddresses)
{
    CreateEnabler();
    EXPECT_EQ(Text(factory->GetName()), u"Common Buffer Factory");
    EXPECT_FALSE(factory->IsDumpable());

    kstd::SharedPointer<CommonBuffer> buffer = factory->AllocateBuffer(4096, kstd::WString(u"Tx Queue 0"));
    ASSERT_TRUE(buffer);
    // The caller's text gets " Common Buffer" appended, so "Tx Queue 0" becomes "Tx Queue 0 Common
    // Buffer".
    EXPECT_EQ(Text(buffer->GetName()), u"Tx Queue 0 Common Buffer");
    EXPECT_EQ(buffer->GetParent(), factory.get());
    EXPECT_FALSE(buffer->IsDumpable());

    // The test DMA layer describes the handle as the framework saw it, and the buffer's getters
    // must match it.
    const platform::dma::BufferInfo info = platform::dma::Describe(buffer->GetCommonBufferHandle());
    EXPECT_EQ(buffer->GetLength(), 4096u);
    EXPECT_EQ(buffer->GetVirtualAddress(), info.virtualAddress);
    EXPECT_EQ(static_cast<uint64_t>(buffer->GetLogicalAddress().QuadPart), info.logicalAddress);
    // The logical address is the device's view and must differ from the CPU pointer, or the next
    // checks would prove nothing.
    EXPECT_NE(static_cast<uint64_t>(buffer->GetLogicalAddress().QuadPart),
              reinterpret_cast<uint64_t>(buffer->GetVirtualAddress()));
    // A plain allocation passes no alignment requirement at all.
    EXPECT_EQ(info.alignmentRequirement, 0u);

    // What the device writes at the logical address is what the driver reads at the virtual one.
    const uint32_t pattern = 0xC0FFEE11;
    // The device writes the pattern 16 bytes into the buffer through its logical address, and the
    // driver reads the same bytes at virtual + 16.
    ASSERT_TRUE(platform::dma::DeviceWrite(info.logicalAddress + 16, &pattern, sizeof(pattern)));
    uint32_t seen = 0;
    std::memcpy(&seen, static_cast<uint8_t*>(buffer->GetVirtualAddress()) + 16, sizeof(seen));
    EXPECT_EQ(seen, pattern);
    // A successful allocation must log nothing.
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(CommonBufferFactoryTest, BufferGoesUnderTheGivenParentAndFreesItsMemoryWithItsLastReference)
{
    CreateEnabler();
    TestNode queue(u"Hardware Rx Queue 0", root.get());
    // The optional third argument overrides the parent, which is otherwise the factory.
    kstd::SharedPointer<CommonBuffer> buffer = factory->AllocateBuffer(256, kstd::WString(u"Rx"), &queue);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetParent(), &queue);
    EXPECT_EQ(platform::dma::LiveBufferCount(), 1u);
    buffer.Reset();
    // Dropping the only reference frees the framework buffer, taking the live count from 1 back to
    // 0.
    EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
}

TEST_F(CommonBufferFactoryTest, AlignedBufferPassesTheAlignmentToTheFrameworkAsAMask)
{
    CreateEnabler();
    // The alignment goes to the framework as alignment - 1: 16 becomes 0xF, 4096 becomes 0xFFF,
    // and both addresses come back multiples of the alignment.
    for (ULONG alignment : {16u, 128u, 4096u}) {
        kstd::SharedPointer<CommonBuffer> buffer =
            factory->AllocateAlignedBuffer(1000, alignment, kstd::WString(u"Descriptors"), root.get());
        ASSERT_TRUE(buffer) << alignment;
        EXPECT_EQ(platform::dma::Describe(buffer->GetCommonBufferHandle()).alignmentRequirement, alignment - 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->GetVirtualAddress()) % alignment, 0u);
        EXPECT_EQ(static_cast<uint64_t>(buffer->GetLogicalAddress().QuadPart) % alignment, 0u);
        // The length stays the one asked for; it is not rounded up to the alignment.
        EXPECT_EQ(buffer->GetLength(), 1000u);
        EXPECT_EQ(buffer->GetParent(), root.get());
    }
}

// The framework cleans the buffers up with the device before the device's
// cleanup takes the tree down; the objects then deleted buffers the framework
// had freed already.
TEST_F(CommonBufferFactoryTest, ABufferTheFrameworkCleanedUpWithTheDeviceIsForgottenByItsObject)
{
    CreateEnabler();
    kstd::SharedPointer<CommonBuffer> buffer = factory->AllocateBuffer(4096, kstd::WString(u"Tx Queue 0"));
    ASSERT_TRUE(buffer);
    // Deleting the device frees the buffer in the framework while the node still holds a reference
    // to it.
    platform::device::Delete(device);
    ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);  // for TearDown
    // The buffer has dropped the handle, address and length it had, so its later release does not
    // free them a second time.
    EXPECT_EQ(buffer->GetCommonBufferHandle(), nullptr);
    EXPECT_EQ(buffer->GetVirtualAddress(), nullptr);
    EXPECT_EQ(buffer->GetLength(), 0u);
    buffer.Reset();
}

TEST_F(CommonBufferFactoryTest, RefusedAllocationsGiveAnEmptyResultAndOneReportOfTheCall)
{
    CreateEnabler();
    // Each case names the input, the allocation to try and the one log entry it must produce; the
    // entry quotes the failing call and the status in hex.
    const struct {
        const char* what;
        std::function<kstd::SharedPointer<CommonBuffer>()> allocate;
        std::u16string entry;
    } cases[] = {
        {"length 0", [&] { return factory->AllocateBuffer(0, kstd::WString(u"Zero")); },
         u"commonBuffer->Allocate(length, m_dmaEnabler) Failed with status 0xC000000D"},
        {"aligned length 0", [&] { return factory->AllocateAlignedBuffer(0, 16, kstd::WString(u"Zero")); },
         u"commonBuffer->AllocateAligned(length, m_dmaEnabler, alignmentRequirement) Failed with status 0xC000000D"},
        {"alignment 0", [&] { return factory->AllocateAlignedBuffer(64, 0, kstd::WString(u"Unaligned")); },
         u"commonBuffer->AllocateAligned(length, m_dmaEnabler, alignmentRequirement) Failed with status 0xC000000D"},
        {"alignment not a power of two", [&] { return factory->AllocateAlignedBuffer(64, 24, kstd::WString(u"Odd")); },
         u"commonBuffer->AllocateAligned(length, m_dmaEnabler, alignmentRequirement) Failed with status 0xC000000D"},
    };
    for (const auto& c : cases) {
        // Cleared per case, so OnlyLogEntry sees only this case's report.
        sink->calls.clear();
        EXPECT_FALSE(c.allocate()) << c.what;
        EXPECT_EQ(OnlyLogEntry(), c.entry) << c.what;
        // Every report carries this file number and the factory's name as its source, not a
        // buffer's.
        EXPECT_EQ(sink->calls.front().fileNumber, 128u);
        EXPECT_EQ(sink->calls.front().source, u"Common Buffer Factory");
    }
    EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
    // Nothing of the refused buffers stays in the tree.
    EXPECT_EQ(factory->GetChildren().GetCount(), 0u);
}

TEST_F(CommonBufferFactoryTest, FactoryWithoutADmaEnablerRefusesInsteadOfCallingTheFramework)
{
    // Without CreateEnabler the enabler stays null, and both allocation kinds refuse with their
    // own call text before reaching the framework.
    EXPECT_EQ(factory->GetDmaEnabler(), nullptr);
    EXPECT_FALSE(factory->AllocateBuffer(64, kstd::WString(u"Early")));
    EXPECT_EQ(OnlyLogEntry(), u"commonBuffer->Allocate(length, m_dmaEnabler) Failed with status 0xC0000184");
    sink->calls.clear();
    EXPECT_FALSE(factory->AllocateAlignedBuffer(64, 16, kstd::WString(u"Early")));
    EXPECT_EQ(OnlyLogEntry(),
              u"commonBuffer->AllocateAligned(length, m_dmaEnabler, alignmentRequirement) Failed with status 0xC0000184");
}

TEST_F(CommonBufferFactoryTest, FrameworkFailureIsReportedWithTheFrameworksStatus)
{
    CreateEnabler();
    // Pool allocations with the common-buffer tag now fail, so the framework itself refuses and
    // its status is what gets reported.
    platform::pool::FailTag(platform::dma::kCommonBufferTag);
    EXPECT_FALSE(factory->AllocateBuffer(64, kstd::WString(u"Tx")));
    // Failures are cleared before checking the log, so no later allocation is hit.
    platform::pool::ClearFailures();
    EXPECT_EQ(OnlyLogEntry(), u"commonBuffer->Allocate(length, m_dmaEnabler) Failed with status 0xC000009A");
}

TEST_F(CommonBufferFactoryTest, EveryAllocationFailureGivesAnEmptyResultAndLeavesNothing)
{
    CreateEnabler();
    // Declared outside the closures so the attempt closure stores into it and the reset closure
    // can release it between runs.
    kstd::SharedPointer<CommonBuffer> buffer;
    for (bool aligned : {false, true}) {
        SCOPED_TRACE(aligned ? "aligned" : "plain");
        const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
            [&] {
                buffer = aligned ? factory->AllocateAlignedBuffer(512, 64, kstd::WString(u"Swept"))
                                 : factory->AllocateBuffer(512, kstd::WString(u"Swept"));
                // Only an empty result counts as failure; the status is what the sweep reads.
                return buffer ? STATUS_SUCCESS : STATUS_NO_MEMORY;
            },
            [&] {
                buffer.Reset();
                sink->calls.clear();
            },
            testing_support::NodeNameAndListing());
        // Both the plain and the aligned variant must give the same counts: 4 failed runs and 7
        // tolerated ones.
        EXPECT_TRUE(result.succeeded);
        EXPECT_EQ(result.failedRuns, 4u);
        EXPECT_EQ(result.toleratedRuns, 7u);
    }
}

TEST_F(CommonBufferFactoryTest, DmaEnablerThatTheFrameworkRefusesIsReported)
{
    // A maximum transfer length of 0 is refused with STATUS_INVALID_PARAMETER, the enabler stays
    // null, and one entry quotes WdfDmaEnablerCreate with that status.
    EXPECT_EQ(factory->CreateDmaEnabler(device, WdfDmaProfileScatterGather64Duplex, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(factory->GetDmaEnabler(), nullptr);
    EXPECT_EQ(OnlyLogEntry(),
              u"WdfDmaEnablerCreate(device, &config, nullptr, &m_dmaEnabler) Failed with status 0xC000000D");
}

}  // namespace
