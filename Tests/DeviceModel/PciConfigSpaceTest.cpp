/*
 * Tests the PCI configuration space model. The header is built from vendor, device and BAR
 * address. Tests can reshape the capability list. Reads can be shortened on demand. Read-only
 * bytes ignore writes. A removed function reads all ones and drops writes. Bus reads are recorded,
 * and WalkCapabilities follows the list through them as a driver would.
 */
#include "DeviceModel/PciConfigSpace.h"

#include <cstring>
#include <vector>

#include "Support/PoolCheckedTest.h"

namespace {

using device_model::PciConfigSpace;

class PciConfigSpaceTest : public testing_support::PoolCheckedTest {
protected:
    uint32_t Read32(uint32_t offset)
    {
        uint32_t value = 0;
        // Read returns the byte count it copied, and this helper expects all four.
        EXPECT_EQ(m_config.Read(&value, offset, 4), 4u);
        return value;
    }

    // The capability ids in list order, walked through bus reads as a driver would.
    std::vector<uint8_t> WalkCapabilities()
    {
        std::vector<uint8_t> ids;
        uint8_t pointer = 0;
        m_config.Read(&pointer, PciConfigSpace::kCapabilityPointer, 1);
        // The bound of 48 ends a looping list, and the loop test relies on exactly that count.
        while (pointer != 0 && ids.size() < 48) {
            uint8_t header[2];
            m_config.Read(header, pointer, 2);
            ids.push_back(header[0]);
            pointer = header[1];
        }
        return ids;
    }

    // Vendor 0xF00D, device 0x0001, and a 32-bit BAR at 0xF7E00000.
    PciConfigSpace m_config{0xF00D, 0x0001, 0xF7E00000};
};

TEST_F(PciConfigSpaceTest, HeaderNamesTheFunctionItsRegisterWindowAndItsCapabilities)
{
    EXPECT_EQ(Read32(0x00), 0x0001F00Du);
    EXPECT_EQ(Read32(0x08) >> 8, 0x020000u);  // Ethernet controller
    EXPECT_EQ(Read32(0x10), 0xF7E00000u);
    EXPECT_NE(m_config.Get16(0x06) & 0x10, 0);  // capability list present
    EXPECT_EQ(WalkCapabilities(), (std::vector<uint8_t>{PciConfigSpace::kPowerManagementId, PciConfigSpace::kMsiId,
                                                        PciConfigSpace::kPciExpressId}));
    // Seven recorded reads: three by Read32, plus the pointer and three capability headers during
    // the walk. Get16 is not counted.
    EXPECT_EQ(m_config.Reads().size(), 7u);

    PciConfigSpace high(0xF00D, 0x0001, 0x4000F7E00000ull);
    // An address above 4 GB becomes a 64-bit BAR: the low dword carries type bits 0x4, and the
    // high dword 0x4000 sits at 0x14.
    EXPECT_EQ(high.Get32(0x10), 0xF7E00004u);  // 64-bit memory BAR
    EXPECT_EQ(high.Get32(0x14), 0x4000u);
}

TEST_F(PciConfigSpaceTest, TestsShapeTheCapabilityList)
{
    // Clearing the list also clears status bit 0x10, so a driver sees no list at all.
    m_config.ClearCapabilities();
    EXPECT_TRUE(WalkCapabilities().empty());
    EXPECT_EQ(m_config.Get16(0x06) & 0x10, 0);

    m_config.AddCapability(0x50, 0x11);
    m_config.AddCapability(0x70, 0x05);
    EXPECT_EQ(WalkCapabilities(), (std::vector<uint8_t>{0x11, 0x05}));
    // 0x71 is the next pointer of the capability at 0x70. Pointing it back at 0x50 loops 0x50,
    // 0x70, 0x50, and so on until the bound of 48.
    m_config.Set8(0x71, 0x50);  // a list that loops
    EXPECT_EQ(WalkCapabilities().size(), 48u);
}

TEST_F(PciConfigSpaceTest, InjectedShortReadsReturnFewerBytesThenReadsRecover)
{
    // The next two reads return 1 byte each; the third is whole again and reads 0x1003 at 0xA8.
    m_config.ShortenNextReads(2, 1);
    uint16_t value = 0;
    EXPECT_EQ(m_config.Read(&value, 0xA8, 2), 1u);
    EXPECT_EQ(m_config.Read(&value, 0xA8, 2), 1u);
    EXPECT_EQ(m_config.Read(&value, 0xA8, 2), 2u);
    EXPECT_EQ(value, 0x1003);

    // One read returns zero bytes.
    m_config.ShortenNextReads(1, 0);
    EXPECT_EQ(m_config.Read(&value, 0x00, 2), 0u);
    // The end of the space cuts a read short as well.
    uint32_t tail = 0;
    EXPECT_EQ(m_config.Read(&tail, PciConfigSpace::kSize - 2, 4), 2u);
    EXPECT_EQ(m_config.Read(&tail, PciConfigSpace::kSize, 4), 0u);
}

TEST_F(PciConfigSpaceTest, WritesChangeOnlyWritableBytes)
{
    const uint32_t allOnes = 0xFFFFFFFF;
    struct ReadOnly {
        uint32_t offset;
        uint32_t length;
    } readOnly[] = {{0x00, 4}, {0x10, 4}, {0x34, 1}, {0xC8, 2}, {0xD0, 2}};
    for (const ReadOnly& r : readOnly) {
        // Length 4 is handled on its own because 1u << 32 would overflow the shift. Lengths 1 and
        // 2 give 0xFF and 0xFFFF.
        const uint32_t mask = r.length == 4 ? 0xFFFFFFFF : (1u << (8 * r.length)) - 1;
        const uint32_t before = m_config.Get32(r.offset) & mask;
        // The write reports the full length even when no byte changes.
        EXPECT_EQ(m_config.Write(&allOnes, r.offset, r.length), r.length);
        EXPECT_EQ(m_config.Get32(r.offset) & mask, before) << r.offset;
    }
    const uint16_t latency = 0x0805;
    EXPECT_EQ(m_config.Write(&latency, 0xAA, 2), 2u);
    EXPECT_EQ(m_config.Get16(0xAA), 0x0805);
    EXPECT_EQ(m_config.Write(&allOnes, 0xCA, 2), 2u);
    EXPECT_EQ(m_config.Get16(0xCA), 0xFFFF);  // a capability's body is writable
}

TEST_F(PciConfigSpaceTest, ARemovedFunctionReadsAllOnesAndDropsWrites)
{
    m_config.SurpriseRemove();
    uint8_t bytes[6];
    std::memset(bytes, 0, sizeof(bytes));
    // Removal still reports the full length read, with every byte 0xFF.
    EXPECT_EQ(m_config.Read(bytes, 0x00, 6), 6u);
    for (uint8_t b : bytes) {
        EXPECT_EQ(b, 0xFF);
    }
    const uint16_t latency = 0;
    EXPECT_EQ(m_config.Write(&latency, 0xA8, 2), 2u);
    // The write was dropped, so the stored 0x1003 is unchanged.
    EXPECT_EQ(m_config.Get16(0xA8), 0x1003);
}

}  // namespace
