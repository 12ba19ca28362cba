/*
 * Drives the PHY object's jumbo-frame workaround enable and disable sequences against the PHY
 * model, its interconnect registers and the MAC register window. The sequences change PHY
 * registers on pages 769, 770 and 776, two interconnect registers, a jumbo field and the CRC-strip
 * bit of receive control. They also write a CRC of the station address to 0x5F50 and copy that
 * address into page 800. The tests check end values, repeat runs, the receive-control lock,
 * failure entries and the return of the ownership flag.
 */
#include "ProductVask/Phy/ProductVaskPhyJumboWorkaround.h"

#include <functional>

#include "DeviceModel/Registers.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ReceiveControlTestSupport.h"
#include "Support/WindowGoes.h"

namespace {

namespace reg = device_model::registers;

using namespace productvask_testing;
using device_model::MdicOutcome;
using hardware_abstraction::MacAddress;
using product_vask::ProductVaskPhyJumboWorkaround;

constexpr uint32_t kAddressCrc = 0x5F50;
// Bit 26 of receive control; the log entries below show receive control at MAC offset 0x00100.
constexpr uint32_t kStripCrc = 1u << 26;
// The register holding the software ownership flag; a test clears it directly when a sequence
// could not.
constexpr uint32_t kExtendedConfigurationControl = 0x00F00;

using PhyJumboTest = PhyWithReceiveControlTest;

// One register the sequences change: where it lives and what it holds.
struct Touched {
    enum Kind { Phy, Interconnect, Mac } kind;
    uint32_t page;  // PHY page; unused otherwise
    uint32_t reg;   // register, interconnect offset or MAC offset
    // The expected values after enable and after disable.
    uint32_t enabled;
    uint32_t disabled;
};

TEST_F(PhyJumboTest, EnableAndDisableLeaveTheTablesValuesWhateverTheRegistersHeld)
{
    struct Case {
        uint32_t before;  // every register starts as this
        std::vector<Touched> touched;
    };
    // From 0x0000 only the bits a sequence sets show, and from 0xFFFF only the bits it clears. For
    // example, enable clears bit 13 of 769.16 (0xDFFF) and disable sets it (0x2000). 776.23 ends
    // 0xF100 or 0x7E00 from either start, so it is written whole.
    const Case cases[] = {
        {0x0000,
         {{Touched::Phy, 769, 23, 0x06E0, 0x0000},
          {Touched::Phy, 769, 16, 0x0000, 0x2000},
          {Touched::Phy, 776, 20, 0x007C, 0x0020},
          {Touched::Phy, 776, 23, 0xF100, 0x7E00},
          {Touched::Phy, 770, 17, 0x0400, 0x0000},
          {Touched::Phy, 769, 20, 0x0000, 0x0000},
          {Touched::Interconnect, 0, 0x1, 0x0001, 0x0000},
          {Touched::Interconnect, 0, 0x10, 0x0B00, 0x0B00},
          {Touched::Mac, 0, kJumboField, 0x00038000, 0x00000000},
          {Touched::Mac, 0, reg::kReceiveControl, kStripCrc, 0x00000000}}},
        {0xFFFF,
         {{Touched::Phy, 769, 23, 0xF6FF, 0xF01F},
          {Touched::Phy, 769, 16, 0xDFFF, 0xFFFF},
          {Touched::Phy, 776, 20, 0xF07F, 0xF023},
          {Touched::Phy, 776, 23, 0xF100, 0x7E00},
          {Touched::Phy, 770, 17, 0xFFFF, 0xFBFF},
          {Touched::Phy, 769, 20, 0xBFFF, 0xBFFF},  // bit 14 set only while a sequence runs
          {Touched::Interconnect, 0, 0x1, 0xFFFF, 0xFFFE},
          {Touched::Interconnect, 0, 0x10, 0xFBFF, 0xFBFF},
          {Touched::Mac, 0, kJumboField, 0xFFFFBFFF, 0xFFFC3FFF},
          {Touched::Mac, 0, reg::kReceiveControl, 0x0000FFFF | kStripCrc, 0x0000FFFF}}},
    };
    auto value = [this](const Touched& t) -> uint32_t {
        switch (t.kind) {
        case Touched::Phy:
            return Model().Get(t.page, t.reg);
        case Touched::Interconnect:
            return Model().GetInterconnect(t.reg);
        default:
            return controller->Registers().Peek(t.reg);
        }
    };
    for (const Case& c : cases) {
        for (const Touched& t : c.touched) {
            if (t.kind == Touched::Phy) {
                Model().Set(t.page, t.reg, static_cast<uint16_t>(c.before));
            } else if (t.kind == Touched::Interconnect) {
                Model().SetInterconnect(t.reg, static_cast<uint16_t>(c.before));
            } else {
                // MAC registers other than the jumbo field start at 0xFFFF rather than all ones,
                // so receive control begins with the strip bit clear. Its expected enabled value
                // is then 0x0000FFFF plus that bit.
                controller->Registers().Poke(t.reg, c.before == 0 ? 0 : (t.reg == kJumboField ? 0xFFFFFFFF : 0xFFFF));
            }
        }
        for (int run = 0; run < 2; ++run) {  // a second run leaves the same values
            ASSERT_EQ(phy->JumboWorkaroundEnable(), STATUS_SUCCESS);
            for (const Touched& t : c.touched) {
                EXPECT_EQ(value(t), t.enabled) << "enable " << t.page << "." << std::hex << t.reg << " from " << c.before;
            }
        }
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(phy->JumboWorkaroundDisable(), STATUS_SUCCESS);
            for (const Touched& t : c.touched) {
                EXPECT_EQ(value(t), t.disabled) << "disable " << t.page << "." << std::hex << t.reg << " from " << c.before;
            }
        }
        // Each case ends with the ownership flag the model tracks given back.
        EXPECT_FALSE(Model().SoftwareOwnsFlag());
    }
    EXPECT_TRUE(Model().Faults().empty()) << Model().Faults().front();
}

TEST_F(PhyJumboTest, EnableGivesTheMacTheStationAddressCrcAndThePhyTheAddress)
{
    // Registers 0x5400 and 0x5404 hold, low byte first, the bytes 02 56 41 53 4B 01, with 0x8000
    // in the top half of 0x5404. Their 16-bit halves appear in order as 800.16 to 800.19.
    controller->Registers().Poke(0x5400, 0x53415602);
    controller->Registers().Poke(0x5404, 0x8000014B);
    // Run twice to show that a repeat rewrites the same CRC and copy.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(phy->JumboWorkaroundEnable(), STATUS_SUCCESS);
        // 0x6281332A is the CRC the CRC test lists for these six bytes.
        EXPECT_EQ(controller->Registers().Peek(kAddressCrc), 0x6281332Au);
        EXPECT_EQ(Model().GetIndirect(800, 16), 0x5602);
        EXPECT_EQ(Model().GetIndirect(800, 17), 0x5341);
        EXPECT_EQ(Model().GetIndirect(800, 18), 0x014B);
        EXPECT_EQ(Model().GetIndirect(800, 19), 0x8000);
    }
}

TEST_F(PhyJumboTest, TheAddressCrcIsTheFrameCheckSequenceOfTheSixBytes)
{
    struct Case {
        UINT8 bytes[6];
        UINT32 crc;
    };
    // The middle row is the station address from the enable test.
    for (const Case& c : {Case{{0, 0, 0, 0, 0, 0}, 0xB1C2A1A3}, Case{{0x02, 0x56, 0x41, 0x53, 0x4B, 0x01}, 0x6281332A},
                          Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x41D9ED00}}) {
        EXPECT_EQ(ProductVaskPhyJumboWorkaround::CalculateRxDaCrc(MacAddress(c.bytes)), c.crc);
    }
}

TEST_F(PhyJumboTest, TheCrcStripBitChangesUnderTheReceiveControlRegistersLock)
{
    // The fixture's last lock made is the one counted here for receive control.
    ASSERT_NE(locks->lastLock, nullptr);
    testing_support::CountingLock& rctlLock = *locks->lastLock;
    controller->Registers().Poke(reg::kReceiveControl, 0x2);
    const int before = rctlLock.acquires;
    ASSERT_EQ(phy->JumboWorkaroundEnable(), STATUS_SUCCESS);
    // Each sequence takes that lock exactly once. Only bit 26 changes, and 0x2 stays set.
    EXPECT_EQ(rctlLock.acquires, before + 1);
    EXPECT_EQ(controller->Registers().Peek(reg::kReceiveControl), 0x2u | kStripCrc);
    ASSERT_EQ(phy->JumboWorkaroundDisable(), STATUS_SUCCESS);
    EXPECT_EQ(rctlLock.acquires, before + 2);
    EXPECT_EQ(controller->Registers().Peek(reg::kReceiveControl), 0x2u);
}

// The workaround sets and clears the bit itself, under the register object's
// lock: a refused change is the PHY object's one entry.
TEST_F(PhyJumboTest, ARefusedCrcStripChangeIsThePhysOwnEntry)
{
    const struct {
        const char* name;
        std::function<NTSTATUS()> sequence;
        std::u16string entry;
    } cases[] = {
        {"enable", [&] { return phy->JumboWorkaroundEnable(); },
         u"m_mmioAccessor->SetMaskSafe(0x00100, (1 << 26)) Failed with status 0xC00000A3"},
        {"disable", [&] { return phy->JumboWorkaroundDisable(); },
         u"m_mmioAccessor->UnsetMaskSafe(0x00100, (1 << 26)) Failed with status 0xC00000A3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A previous iteration leaves the window gone, so it is made available again first.
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
        controller->Registers().Poke(reg::kReceiveControl, 0x2);
        // The step before reads and then writes 0x5F04; the window goes as it is written.
        testing_support::WindowGoes goes;
        // The window goes on the second access to the jumbo field, its write. The next step, the
        // strip-bit change, then finds it gone and gets STATUS_DEVICE_NOT_READY (0xC00000A3).
        goes.At(controller->Registers(), *accessor, kJumboField, 2);
        sink->calls.clear();
        EXPECT_EQ(c.sequence(), STATUS_DEVICE_NOT_READY);
        // Only the PHY object logs the refusal: one entry, with its source name and file number.
        EXPECT_EQ(sink->Messages(), std::vector<std::u16string>{c.entry});
        EXPECT_EQ(sink->Sources(), std::vector<std::u16string>{u"PHY operations"});
        EXPECT_EQ(sink->FileNumbers(), std::vector<ULONG>{36});
        // Receive control keeps 0x2 because the bit change was not made.
        EXPECT_EQ(controller->Registers().Peek(reg::kReceiveControl), 0x2u);
        // The ownership flag the sequence could not give back without the window.
        controller->Registers().BusWrite(kExtendedConfigurationControl, 0);
    }
    // Left available so the fixture ends with a usable window.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
}

TEST_F(PhyJumboTest, AFailedAddressCopyEndsEnableWithTheCrcWrittenAndBit14Set)
{
    // Bit 0 is set so the end value shows bit 14 added without disturbing it.
    Model().Set(769, 20, 0x0001);
    controller->Registers().Poke(kAddressCrc, 0);
    UINT16 value = 0;
    Model().ClearTransactions();
    // Measures what one access of 769.20 costs, since the failure point is counted in
    // transactions.
    ASSERT_EQ(phy->ReadPhy(product_vask::PhyFullOffset(769, 20), value), STATUS_SUCCESS);
    // The read and the write of 769.20 cost as many transactions each; the copy's first one fails.
    const auto stepCost = static_cast<uint32_t>(Model().Transactions().size());
    sink->calls.clear();
    // ~0u makes every transaction from that point fail, not just one.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, ~0u, 2 * stepCost);
    EXPECT_EQ(phy->JumboWorkaroundEnable(), STATUS_DEVICE_DATA_ERROR);
    Model().SetMdicOutcome(MdicOutcome::Complete);
    // The CRC step runs before the copy, so 0x5F50 already holds the CRC of the address bytes.
    // 769.20 ends 0x4001 because the step that clears bit 14 is never reached.
    EXPECT_EQ(controller->Registers().Peek(kAddressCrc), ProductVaskPhyJumboWorkaround::CalculateRxDaCrc(MacAddress(
                                                             std::vector<UINT8>{0x02, 0x56, 0x41, 0x53, 0x4B, 0x01}.data())));
    EXPECT_EQ(Model().Get(769, 20), 0x4001);
    ASSERT_FALSE(sink->calls.empty());
    // The last entry names the copy step rather than the low-level access inside it.
    EXPECT_EQ(sink->calls.back().message, u"CopyMacToPhy() Failed with status 0xC000009C");
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

TEST_F(PhyJumboTest, WithoutTheReceiveControlRegisterNothingIsTouched)
{
    // A PHY bound with the window, manageability, NVM and device-control objects but no
    // receive-control register.
    auto fresh = kstd::MakeShared<product_vask::ProductVaskPhy>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->AllocateComponents(), STATUS_SUCCESS);
    ASSERT_EQ(fresh->Bind(Window(), kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface>(manageability),
                          kstd::SharedPointer<product_vask::ProductVaskHardwareNvm>(nvm),
                          kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(deviceControl), 1),
              STATUS_SUCCESS);
    controller->Log().Clear();
    // Both sequences refuse with STATUS_INVALID_DEVICE_STATE before any register access, which the
    // empty register log shows.
    EXPECT_EQ(fresh->JumboWorkaroundEnable(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(fresh->JumboWorkaroundDisable(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_TRUE(controller->Log().Entries().empty());
    EXPECT_EQ(sink->calls.back().message, u"m_receiveControlRegister is null");
}

}  // namespace
