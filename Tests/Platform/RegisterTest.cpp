/*
 * Tests a simulated register bus. A window registered at a bus address hands each aligned register
 * read and write inside it to a handler object, while the same routines applied to any other
 * address act on plain memory. The fixture adds one 0x20000-byte window at 0xFE000000 before each
 * test and removes it afterwards, and At turns an offset into a register pointer inside that
 * window. MmMapIoSpaceEx returns window addresses only for ranges that one window covers whole,
 * and each window's mapping count goes back to zero only through MmUnmapIoSpace calls with
 * matching lengths.
 */
#include <csignal>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/RegisterWindows.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Records what reaches it and answers reads with offset + 1.
class RecordingWindow : public platform::registers::WindowHandler {
public:
    // Records the offset and answers offset + 1, so a test can tell a handled read from a memory
    // read: offset 0xC0 comes back as 0xC1.
    ULONG ReadRegister(ULONG offset) override
    {
        reads.push_back(offset);
        return offset + 1;
    }
    // Keeps each write as an (offset, value) pair in arrival order.
    void WriteRegister(ULONG offset, ULONG value) override { writes.push_back({offset, value}); }

    // Tests compare these whole vectors, so any extra access that reached the handler fails the
    // comparison.
    std::vector<ULONG> reads;
    std::vector<std::pair<ULONG, ULONG>> writes;
};

// 128 KiB, so the last whole register starts at kWindowLength - 4 = 0x1FFFC.
constexpr size_t kWindowLength = 0x20000;
// Mapping this bus address with MmMapIoSpaceEx yields the window base returned by AddWindow.
constexpr uint64_t kBusAddress = 0xFE000000;

class RegisterTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // m_handler is a member, so it still exists when TearDown removes the window.
        m_base = static_cast<PUCHAR>(platform::registers::AddWindow(kWindowLength, kBusAddress, m_handler));
    }
    void TearDown() override
    {
        // Runs before the base TearDown, while m_handler is still alive.
        platform::registers::RemoveWindow(m_base);
        PoolCheckedTest::TearDown();
    }
    // Byte offset from the window base, cast to a register pointer. The register routines stop on
    // offsets that are not multiples of 4.
    volatile ULONG* At(size_t offset) { return reinterpret_cast<volatile ULONG*>(m_base + offset); }

    RecordingWindow m_handler;
    PUCHAR m_base = nullptr;
};

using RegisterDeathTest = RegisterTest;

TEST_F(RegisterTest, AccessesInsideAWindowGoToItsHandlerAndOthersToMemory)
{
    // 0xC0 lies inside the window, so the handler sees the read and its offset + 1 is returned.
    EXPECT_EQ(READ_REGISTER_ULONG(At(0xC0)), 0xC1u);
    // 0x1FFFC, the last aligned register, still belongs to the window.
    WRITE_REGISTER_ULONG(At(kWindowLength - 4), 5);
    EXPECT_EQ(m_handler.reads, std::vector<ULONG>{0xC0});
    EXPECT_EQ(m_handler.writes, (std::vector<std::pair<ULONG, ULONG>>{{kWindowLength - 4, 5}}));

    // A stack variable lies outside every window, so the same routines read 3 and write 4
    // directly, and the handler's read count stays at 1.
    ULONG memory = 3;
    WRITE_REGISTER_ULONG(&memory, READ_REGISTER_ULONG(&memory) + 1);
    EXPECT_EQ(memory, 4u);
    EXPECT_EQ(m_handler.reads.size(), 1u);
}

TEST_F(RegisterTest, MappingTheBusAddressGivesTheWindow)
{
    PHYSICAL_ADDRESS address;
    address.QuadPart = kBusAddress;
    // The whole window maps to its base, and the inner page maps to base + 0x1000. That makes two
    // live mappings.
    EXPECT_EQ(MmMapIoSpaceEx(address, kWindowLength, PAGE_READWRITE | PAGE_NOCACHE), m_base);
    address.QuadPart = kBusAddress + 0x1000;
    auto* inner = static_cast<PUCHAR>(MmMapIoSpaceEx(address, 0x1000, PAGE_READWRITE | PAGE_NOCACHE));
    EXPECT_EQ(inner, m_base + 0x1000);
    EXPECT_EQ(platform::registers::MappingCount(m_base), 2);

    // Ranges no window covers whole are not mapped.
    struct Case {
        uint64_t address;
        size_t length;
    } unmapped[] = {{kBusAddress - 4, 8}, {kBusAddress + 0x1F000, 0x2000}, {0x1000, 4}, {kBusAddress, 0}};
    for (const Case& c : unmapped) {
        address.QuadPart = static_cast<LONGLONG>(c.address);
        EXPECT_EQ(MmMapIoSpaceEx(address, c.length, PAGE_READWRITE | PAGE_NOCACHE), nullptr) << c.address;
    }
    // Each mapping is unmapped with the length it was mapped with, which brings the count back to
    // 0.
    MmUnmapIoSpace(inner, 0x1000);
    MmUnmapIoSpace(m_base, kWindowLength);
    EXPECT_EQ(platform::registers::MappingCount(m_base), 0);
}

// A memory window is plain memory behind a bus address: the register routines
// read and write its bytes and no handler sees them.
TEST_F(RegisterTest, AMemoryWindowMapsAsOrdinaryMemory)
{
    constexpr uint64_t memoryBus = 0xFC000000;
    // No handler is involved. The returned pointer is 0x2000 bytes of ordinary memory that answers
    // at memoryBus.
    auto* memory = static_cast<PUCHAR>(platform::registers::AddMemoryWindow(0x2000, memoryBus));
    PHYSICAL_ADDRESS address;
    address.QuadPart = memoryBus + 0x1000;
    auto* mapped = static_cast<PUCHAR>(MmMapIoSpaceEx(address, 0x1000, PAGE_READWRITE | PAGE_NOCACHE));
    ASSERT_EQ(mapped, memory + 0x1000);
    EXPECT_EQ(platform::registers::MappingCount(memory), 1);

    auto* reg = reinterpret_cast<volatile ULONG*>(mapped + 0x10);
    // The read returns the stored bytes, and the write lands at memory + 0x1010: page offset
    // 0x1000 plus register offset 0x10.
    EXPECT_EQ(READ_REGISTER_ULONG(reg), 0u);
    WRITE_REGISTER_ULONG(reg, 0x12345678);
    EXPECT_EQ(*reinterpret_cast<ULONG*>(memory + 0x1010), 0x12345678u);
    EXPECT_TRUE(m_handler.reads.empty());
    EXPECT_TRUE(m_handler.writes.empty());

    address.QuadPart = memoryBus + 0x1000;
    // 0xFC001000 + 0x2000 runs 0x1000 bytes past the 0x2000-byte window, so the mapping is
    // refused.
    EXPECT_EQ(MmMapIoSpaceEx(address, 0x2000, PAGE_READWRITE | PAGE_NOCACHE), nullptr) << "past its end";
    MmUnmapIoSpace(mapped, 0x1000);
    EXPECT_EQ(platform::registers::MappingCount(memory), 0);
    // Removed only after its mapping count is back to 0.
    platform::registers::RemoveMemoryWindow(memory);
}

TEST_F(RegisterDeathTest, AMemoryWindowOverlappingAWindowOrRemovedWhileMappedStops)
{
    // 0xFE001000 falls inside the fixture's window, which spans 0xFE000000 to 0xFE01FFFF.
    EXPECT_DEATH(platform::registers::AddMemoryWindow(0x1000, kBusAddress + 0x1000),
                 "VERIFIER STOP: register window at bus address 0xFE001000 overlaps the one at 0xFE000000");
    // Added outside EXPECT_DEATH, so it exists in this process and can be mapped and removed
    // below.
    auto* memory = platform::registers::AddMemoryWindow(0x1000, 0xFC000000);
    RecordingWindow other;
    EXPECT_DEATH(platform::registers::AddWindow(0x1000, 0xFC000000, other),
                 "VERIFIER STOP: register window at bus address 0xFC000000 overlaps the one at 0xFC000000");
    PHYSICAL_ADDRESS address;
    address.QuadPart = 0xFC000000;
    ASSERT_EQ(MmMapIoSpaceEx(address, 0x1000, PAGE_READWRITE | PAGE_NOCACHE), memory);
    // Removal with one mapping outstanding stops, and the same removal after the unmap is
    // accepted.
    EXPECT_DEATH(platform::registers::RemoveMemoryWindow(memory), "VERIFIER STOP: RemoveMemoryWindow of .* while it is mapped 1 times");
    MmUnmapIoSpace(memory, 0x1000);
    platform::registers::RemoveMemoryWindow(memory);
}

TEST_F(RegisterDeathTest, MisalignedRegisterAccessStops)
{
    // Neither 0x102 nor 0x101 is a multiple of 4.
    EXPECT_DEATH(READ_REGISTER_ULONG(At(0x102)), "VERIFIER STOP: READ_REGISTER_ULONG at .*aligned");
    EXPECT_DEATH(WRITE_REGISTER_ULONG(At(0x101), 0), "VERIFIER STOP: WRITE_REGISTER_ULONG at .*aligned");
}

TEST_F(RegisterDeathTest, DereferencingTheWindowBaseDirectlyFaults)
{
    // Only the register routines reach the handler, so a plain load from the window base dies.
    EXPECT_DEATH(static_cast<void>(*At(0x8)), "");
}

TEST_F(RegisterDeathTest, TwoWindowsAtOverlappingBusAddressesStop)
{
    RecordingWindow other;
    // 0xFE000000 + 0x20000 - 0x100 = 0xFE01FF00, which is 256 bytes before the fixture window's
    // end.
    EXPECT_DEATH(platform::registers::AddWindow(0x1000, kBusAddress + kWindowLength - 0x100, other),
                 "VERIFIER STOP: register window at bus address 0xFE01FF00 overlaps the one at 0xFE000000");
}

TEST_F(RegisterDeathTest, UnmappingWhatIsNotMappedStops)
{
    // The fixture added its window but never mapped it.
    EXPECT_DEATH(MmUnmapIoSpace(m_base, kWindowLength), "VERIFIER STOP: MmUnmapIoSpace of .* which is not mapped");
}

TEST_F(RegisterDeathTest, UnmappingWithAnotherLengthOrAboveDispatchLevelStops)
{
    PHYSICAL_ADDRESS address;
    address.QuadPart = kBusAddress;
    // Mapped with 0x1000 bytes, so unmapping with 131072 bytes stops. The length must match the
    // mapping, not the window.
    ASSERT_EQ(MmMapIoSpaceEx(address, 0x1000, PAGE_READWRITE | PAGE_NOCACHE), m_base);
    EXPECT_DEATH(MmUnmapIoSpace(m_base, kWindowLength),
                 "VERIFIER STOP: MmUnmapIoSpace of .* with 131072 bytes, mapped with 4096");
    {
        platform::irql::ScopedLevel isr(DEVICE_LEVEL);
        // DEVICE_LEVEL is reported as level 5 in the stop message.
        EXPECT_DEATH(MmUnmapIoSpace(m_base, 0x1000), "VERIFIER STOP: MmUnmapIoSpace at level 5");
    }
    platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
    // At DISPATCH_LEVEL the same unmap is accepted and ends the mapping.
    MmUnmapIoSpace(m_base, 0x1000);
}

TEST_F(RegisterDeathTest, AWindowWithdrawnWhileMappedFaultsOnLaterAccess)
{
    RecordingWindow other;
    // This window has its own handler, so the fixture's handler stays out of this test.
    auto* base = static_cast<PUCHAR>(platform::registers::AddWindow(0x1000, 0xFD000000, other));
    PHYSICAL_ADDRESS address;
    address.QuadPart = 0xFD000000;
    ASSERT_EQ(MmMapIoSpaceEx(address, 0x1000, PAGE_READWRITE | PAGE_NOCACHE), base);
    platform::registers::RemoveWindow(base);
    // After removal the address reaches no handler, and the read dies.
    EXPECT_DEATH(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + 0x8)), "");
    MmUnmapIoSpace(base, 0x1000);  // the late unmap is still accepted
    // The faulting read ran in a death-test child process, so other saw no reads here.
    EXPECT_TRUE(other.reads.empty());
}

}  // namespace
