/*
 * Tests PciConfigSpaceAccessor against the test platform's PCI bus, whose config space is the
 * device model held by the fixture's controller. Initialize queries the bus interface from the
 * device. Read and Write then move bytes at an offset, and FindCapability walks the capability
 * list from the pointer at 0x34 and reads at an offset inside the capability whose id matches. The
 * model records every bus read, so the tests check how many reads a walk makes and at which
 * offsets.
 */
#include "OsAbstractions/PciConfigSpaceAccessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "Platform/Testing/Pci.h"
#include "ResourcesTestSupport.h"

namespace {

using os_resources::PciConfigSpaceAccessor;

class PciConfigSpaceAccessorTest : public os_resources_testing::ResourcesTest {
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        accessor = std::make_unique<PciConfigSpaceAccessor>(root.get());
        ASSERT_EQ(accessor->Initialize(device), STATUS_SUCCESS);
        // Reads made during Initialize are dropped, so each test counts only its own.
        config().ClearReads();
    }

    void TearDown() override
    {
        accessor.reset();
        ResourcesTest::TearDown();
    }

    device_model::PciConfigSpace& config() { return controller->Config(); }

    // Replaces the capability list by raw bytes: the pointer at 0x34 and
    // (offset, id, next) headers.
    void BuildList(UCHAR pointer, std::initializer_list<std::array<UCHAR, 3>> headers)
    {
        // The model's list is cleared so the given headers are the only ones; for example, {0x40,
        // 0x10, 0x00} puts id 0x10 at 0x40 and a next pointer of 0, which ends the list.
        config().ClearCapabilities();
        config().Set8(0x34, pointer);
        for (const auto& header : headers) {
            config().Set8(header[0], header[1]);
            config().Set8(header[0] + 1u, header[2]);
        }
        config().ClearReads();
    }

    std::unique_ptr<PciConfigSpaceAccessor> accessor;
};

TEST_F(PciConfigSpaceAccessorTest, ReadsThePlatformLatencyMaximaAndWritesThroughTheBus)
{
    UINT16 maxSnoop = 0;
    UINT16 maxNoSnoop = 0;
    // Two adjacent 16-bit reads are checked against the model, and the 32-bit write must land in
    // the model's config space.
    EXPECT_EQ(accessor->Read(&maxSnoop, 0xA8, sizeof(UINT16)), STATUS_SUCCESS);
    EXPECT_EQ(accessor->Read(&maxNoSnoop, 0xA8 + 2, sizeof(UINT16)), STATUS_SUCCESS);
    EXPECT_EQ(maxSnoop, config().Get16(0xA8));
    EXPECT_EQ(maxNoSnoop, config().Get16(0xAA));

    ULONG value = 0x12345678;
    EXPECT_EQ(accessor->Write(&value, 0x60, sizeof(value)), STATUS_SUCCESS);
    EXPECT_EQ(config().Get32(0x60), 0x12345678u);
}

TEST_F(PciConfigSpaceAccessorTest, ShortTransfersFail)
{
    UINT16 buffer = 0;
    // Both shortened reads fail with STATUS_UNSUCCESSFUL rather than returning a partly filled
    // buffer.
    config().ShortenNextReads(1, 0);
    EXPECT_EQ(accessor->Read(&buffer, 0xA8, sizeof(UINT16)), STATUS_UNSUCCESSFUL);
    config().ShortenNextReads(1, 1);
    EXPECT_EQ(accessor->Read(&buffer, 0xA8, sizeof(UINT16)), STATUS_UNSUCCESSFUL);
    // Past the end of the space the bus transfers nothing.
    EXPECT_EQ(accessor->Write(&buffer, 0x1000, sizeof(UINT16)), STATUS_UNSUCCESSFUL);
}

TEST_F(PciConfigSpaceAccessorTest, WithoutTheBusInterfaceNothingIsTransferred)
{
    // The interface query fails once, so this second accessor stays unbound while the fixture's
    // accessor is unaffected; its single log line names the query.
    platform::pci::FailNextQuery(STATUS_NOT_SUPPORTED);
    PciConfigSpaceAccessor unbound(root.get());
    EXPECT_EQ(unbound.Initialize(device), STATUS_NOT_SUPPORTED);
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_NE(sink->calls[0].message.find(u"WdfFdoQueryForInterface(device, &GUID_BUS_INTERFACE_STANDARD"),
              std::u16string::npos);

    UINT16 buffer = 0;
    // Every operation on an unbound accessor returns STATUS_DEVICE_NOT_READY without reaching
    // GetBusData.
    EXPECT_EQ(unbound.Read(&buffer, 0xA8, sizeof(buffer)), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(unbound.Write(&buffer, 0x60, sizeof(buffer)), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(unbound.FindCapability(&buffer, 0x10, 0, sizeof(buffer)), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(platform::pci::GetBusDataCalls(), 0u);
}

TEST_F(PciConfigSpaceAccessorTest, DestructionGivesTheBusInterfaceBack)
{
    // The accessor holds one interface reference from Initialize and gives it back when destroyed.
    EXPECT_EQ(platform::pci::InterfaceReferenceCount(), 1u);
    accessor.reset();
    EXPECT_EQ(platform::pci::InterfaceReferenceCount(), 0u);
}

TEST_F(PciConfigSpaceAccessorTest, FindsACapabilityFurtherDownTheList)
{
    // The model's list: power management at 0xC8, MSI at 0xD0, PCI Express at 0xE0.
    config().Set16(0xD0 + 2, 0xBEEF);
    UINT16 control = 0;
    // Looking for id 0x05 at offset 2, the walk reads 0x34, the header at 0xC8, the matching
    // header at 0xD0, and then two bytes at 0xD0 + 2.
    EXPECT_EQ(accessor->FindCapability(&control, 0x05, 2, sizeof(control)), STATUS_SUCCESS);
    EXPECT_EQ(control, 0xBEEF);
    const auto reads = config().Reads();
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].offset, 0x34u);
    EXPECT_EQ(reads[1].offset, 0xC8u);
    EXPECT_EQ(reads[2].offset, 0xD0u);
    EXPECT_EQ(reads[3].offset, 0xD2u);
    EXPECT_EQ(reads[3].length, 2u);
}

TEST_F(PciConfigSpaceAccessorTest, AnEmptyListIsNotFoundWithoutFurtherReads)
{
    BuildList(0x00, {});
    UINT16 buffer = 0;
    // A zero pointer ends the walk after reading 0x34 alone.
    EXPECT_EQ(accessor->FindCapability(&buffer, 0x10, 0, sizeof(buffer)), STATUS_NOT_FOUND);
    EXPECT_EQ(config().Reads().size(), 1u);
}

TEST_F(PciConfigSpaceAccessorTest, ReservedPointerBitsAreIgnoredAndHeaderPointersEndTheList)
{
    struct Case {
        const char* what;
        UCHAR pointer;
        std::initializer_list<std::array<UCHAR, 3>> headers;
        NTSTATUS expected;
        size_t headerReads;
    };
    // The low two bits of pointers are masked off (0x43 reads at 0x40, 0x52 at 0x50), and a
    // pointer into the header such as 0x10 or 0x3C ends the walk as not found. Expected reads are
    // the pointer, the header reads and one data read on success; the second case makes 1 + 2 + 1
    // = 4.
    const Case cases[] = {
        {"low bits of the first pointer", 0x43, {{0x40, 0x10, 0x00}}, STATUS_SUCCESS, 1},
        {"low bits of a next pointer", 0x40, {{0x40, 0x01, 0x52}, {0x50, 0x10, 0x00}}, STATUS_SUCCESS, 2},
        {"a next pointer into the header", 0x40, {{0x40, 0x01, 0x10}, {0x10, 0x10, 0x00}}, STATUS_NOT_FOUND, 1},
        {"a first pointer into the header", 0x3C, {{0x3C, 0x10, 0x00}}, STATUS_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildList(c.pointer, c.headers);
        UINT16 buffer = 0;
        EXPECT_EQ(accessor->FindCapability(&buffer, 0x10, 0, sizeof(buffer)), c.expected);
        const size_t finalRead = c.expected == STATUS_SUCCESS ? 1 : 0;
        EXPECT_EQ(config().Reads().size(), 1 + c.headerReads + finalRead);
    }
}

TEST_F(PciConfigSpaceAccessorTest, ALoopingListEndsAfterTheLargestPossibleList)
{
    // The headers at 0x40 and 0x44 point at each other, so only the walk's own count limit can end
    // it.
    BuildList(0x40, {{0x40, 0x01, 0x44}, {0x44, 0x01, 0x40}});
    // A walk that does not end stops the run at twice the reads it may make.
    platform::pci::LimitBusDataCalls(2 * (1 + PciConfigSpaceAccessor::sc_maximumCapabilities));
    UINT16 buffer = 0;
    EXPECT_EQ(accessor->FindCapability(&buffer, 0x10, 0, sizeof(buffer)), STATUS_NOT_FOUND);
    // The pointer and at most 48 headers.
    EXPECT_EQ(config().Reads().size(), 1u + PciConfigSpaceAccessor::sc_maximumCapabilities);
}

using PciConfigSpaceAccessorDeathTest = PciConfigSpaceAccessorTest;

TEST_F(PciConfigSpaceAccessorDeathTest, AWalkPastItsTestsBoundStopsTheRunAtOnce)
{
    BuildList(0x40, {{0x40, 0x01, 0x44}, {0x44, 0x01, 0x40}});
    // With a bound of 10, below the walk's own limit, the eleventh GetBusData call ends the
    // process with the guard's message, which EXPECT_DEATH matches.
    platform::pci::LimitBusDataCalls(10);
    UINT16 buffer = 0;
    EXPECT_DEATH((void)accessor->FindCapability(&buffer, 0x10, 0, sizeof(buffer)),
                 "TEST BOUND: GetBusData call 11 is past the test's bound of 10");
}

// Forwards to the model but transfers nothing for reads at one offset.
class FailingOffset final : public platform::pci::ConfigSpaceSource {
public:
    // Attaches itself to the platform when constructed and detaches when destroyed, so its effect
    // lasts one loop iteration.
    FailingOffset(device_model::PciConfigSpace& space, uint32_t offset) : m_space(space), m_offset(offset)
    {
        platform::pci::AttachConfigSpace(*this);
    }
    ~FailingOffset() { platform::pci::DetachConfigSpace(*this); }
    uint32_t Read(void* buffer, uint32_t offset, uint32_t length) override
    {
        // A read at m_offset transfers zero bytes; writes and all other offsets go to the model.
        return offset == m_offset ? 0 : m_space.Read(buffer, offset, length);
    }
    uint32_t Write(const void* buffer, uint32_t offset, uint32_t length) override
    {
        return m_space.Write(buffer, offset, length);
    }

private:
    device_model::PciConfigSpace& m_space;
    const uint32_t m_offset;
};

TEST_F(PciConfigSpaceAccessorTest, AFailedReadDuringTheWalkIsReturned)
{
    // The pointer, a header on the way and the capability's own bytes: the
    // walk neither follows bytes it never read nor reports success.
    for (uint32_t failing : {0x34u, 0xC8u, 0xD0u, 0xD2u}) {
        SCOPED_TRACE(failing);
        // The offsets in turn hit the pointer, a passed-over header, the matching header and the
        // capability's data bytes.
        FailingOffset source(config(), failing);
        UINT16 buffer = 0x5A5A;
        EXPECT_EQ(accessor->FindCapability(&buffer, 0x05, 2, sizeof(buffer)), STATUS_UNSUCCESSFUL);
        // The buffer keeps its 0x5A5A fill, so a failed walk writes nothing into it.
        EXPECT_EQ(buffer, 0x5A5A);
    }
}

}  // namespace
