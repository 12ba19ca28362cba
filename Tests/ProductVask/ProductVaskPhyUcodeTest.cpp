/*
 * These tests check the PHY microcode loader against the register window and the PHY model. The
 * image is written as pairs of 16-bit words into the transmit packet buffer, at a base derived
 * from the PBA register at 0x1000, with a length word at base + 0xC00. A base whose image would
 * run past the window is refused before any write. Further cases cover refusal on an unavailable
 * or removed window, switching ECC in two registers, and loading each image word into PHY page 802
 * before page 800 is selected again.
 */
#include "ProductVask/Phy/ProductVaskPhyUcode.h"

#include "PhyTestSupport.h"

namespace {

using namespace productvask_testing;
using device_model::MdicOutcome;
using product_vask::ProductVaskPhyUcode;

class PhyUcodeTest : public PhyAccessorTest {
protected:
    void SetUp() override
    {
        // The loader is bound to the fixture's PHY accessor, window and device control, which its
        // methods use for every access.
        ASSERT_NO_FATAL_FAILURE(PhyAccessorTest::SetUp());
        ucode = kstd::MakeShared<ProductVaskPhyUcode>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(ucode);
        ASSERT_EQ(ucode->Bind(phyAccessor, Window(), deviceControl), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The loader is released before the accessor fixture tears down what it was bound to.
        ucode.Reset();
        PhyAccessorTest::TearDown();
    }

    // This counts register writes at offsets in the closed range from first to last, to show how
    // far into the buffer the load wrote.
    size_t WritesBetween(uint32_t first, uint32_t last)
    {
        size_t count = 0;
        for (const auto& access : controller->Log().Entries()) {
            if (access.kind == device_model::AccessKind::Write && access.offset >= first && access.offset <= last) {
                ++count;
            }
        }
        return count;
    }

    kstd::SharedPointer<ProductVaskPhyUcode> ucode;
};

TEST_F(PhyUcodeTest, ThePacketBufferGetsThePairedWordsAndTheLengthWordAfterTheReceiveShare)
{
    struct Case {
        uint32_t pba;
        uint32_t base;
    };
    // The base is 0x10000 plus 1024 per unit of the PBA value. So 26 gives 0x10000 + 26624 =
    // 0x16800, while 0xFFFF0000 gives 0x10000, so the upper half is not used.
    for (const Case& c : {Case{26, 0x16800}, Case{0xFFFF0000u, 0x10000}}) {
        controller->Registers().Poke(0x1000, c.pba);
        controller->Log().Clear();
        ASSERT_EQ(ucode->WriteMicroCodeToTxPacketBuffer(), STATUS_SUCCESS);
        auto& window = controller->Registers();
        // Each buffer dword packs an even image word in its low half and the following odd word in
        // its high half.
        EXPECT_EQ(window.Peek(c.base), ULONG(ProductVaskPhyUcode::GetImageWord(0)) |
                                           (ULONG(ProductVaskPhyUcode::GetImageWord(1)) << 16));
        // The 1382 image words make 691 dwords, the last of them at base + 690 * 4.
        EXPECT_EQ(window.Peek(c.base + 690 * 4), ULONG(ProductVaskPhyUcode::GetImageWord(1380)) |
                                                     (ULONG(ProductVaskPhyUcode::GetImageWord(1381)) << 16));
        EXPECT_EQ(window.Peek(c.base + 0xC00), 0x55550ACCu);
        // The 691 image dwords plus the length word give 692 writes, and the image alone ends at
        // base + 0xACB.
        EXPECT_EQ(WritesBetween(c.base, c.base + 0xC00), 692u);
        EXPECT_EQ(WritesBetween(c.base, c.base + 0xACB), 691u);  // 0x16800 to 0x172CB for a share of 26 KB
    }
}

// The receive share comes from the hardware and was used unbounded as a window
// offset: a share too large put the microcode outside the register window.
TEST_F(PhyUcodeTest, ABaseWhoseMicrocodeDoesNotFitTheWindowIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        uint32_t pba;
        NTSTATUS status;
    };
    // Base 0x1F000 ends at 0x1FC04, inside the 0x20000 window; 0x1F400 does not.
    for (const Case& c : {Case{0x3C, STATUS_SUCCESS}, Case{0x3D, STATUS_DEVICE_DATA_ERROR},
                          Case{0xFFFF, STATUS_DEVICE_DATA_ERROR}}) {
        controller->Registers().Poke(0x1000, c.pba);
        controller->Log().Clear();
        EXPECT_EQ(ucode->WriteMicroCodeToTxPacketBuffer(), c.status) << c.pba;
        EXPECT_EQ(controller->Log().Size() == 1, c.status != STATUS_SUCCESS) << c.pba;  // only the PBA read
    }
}

TEST_F(PhyUcodeTest, ARefusedWindowWritesNothing)
{
    controller->Registers().Poke(0x1000, 26);
    // On an unavailable window the base lookup fails before the PBA read, and the output base is
    // reset to 0 rather than left at 1.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    ULONG base = 1;
    EXPECT_EQ(ucode->GetMicroCodeBaseAddressTxPacketBuffer(base), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(ucode->WriteMicroCodeToTxPacketBuffer(), STATUS_DEVICE_NOT_READY);
    EXPECT_TRUE(controller->Log().Empty());
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message,
              u"GetMicroCodeBaseAddressTxPacketBuffer(baseAddress) Failed with status 0xC00000A3");
    EXPECT_EQ(sink->calls.back().fileNumber, 38u);

    // A removed window stops DisableEcc before any register access.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(ucode->DisableEcc(), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(controller->Log().Empty());
}

TEST_F(PhyUcodeTest, EccIsSwitchedInBothRegisters)
{
    // Disabling clears bit 16 of 0x100C (0x10001 to 0x1) and bit 19 of the device control (0x80041
    // to 0x41) with a single write to 0x100C. Enabling sets both bits back.
    controller->Registers().Poke(0x100C, 0x10001);
    controller->Registers().BusWrite(0x0, 0x80041);
    ASSERT_EQ(ucode->DisableEcc(), STATUS_SUCCESS);
    EXPECT_EQ(controller->Registers().Peek(0x100C), 0x1u);
    EXPECT_EQ(controller->Control().Value(), 0x41u);
    EXPECT_EQ(controller->Log().WritesTo(0x100C).size(), 1u);
    ASSERT_EQ(ucode->EnableEcc(), STATUS_SUCCESS);
    EXPECT_EQ(controller->Registers().Peek(0x100C), 0x10001u);
    EXPECT_EQ(controller->Control().Value(), 0x80041u);
}

TEST_F(PhyUcodeTest, ThePhyLoadWritesEveryWordThroughPage802AndSelectsTheWakeupPageAgain)
{
    // Bit 2 of 769.17 is preset; it is the bit the wake-sources test checks to see the wake-up
    // page closed, so the load runs with that page already open.
    Model().Set(769, 17, 0x0004);
    ASSERT_EQ(ucode->WriteMicroCodeToPhyRegisters(), STATUS_SUCCESS);
    for (uint32_t i = 0; i < ProductVaskPhyUcode::sc_proxyUcodeWords; ++i) {
        ASSERT_EQ(Model().GetIndirect(802, i), ProductVaskPhyUcode::GetImageWord(i)) << i;
    }
    EXPECT_EQ(Model().SelectedPage(), 800u);
    const auto seen = Seen();
    // The sequence is one selection of page 802, an address write and a data write on register 17
    // for each of the 1382 words, then a selection of page 800, for 2766 transactions in all.
    ASSERT_EQ(seen.size(), 1u + 2 * 1382 + 1);
    EXPECT_EQ(seen.front(), W(1, 31, 802 << 5));
    EXPECT_EQ(seen[1], W(1, 17, 0));
    // Word i's address write is entry 2 * i + 1, so word 31 sits at entry 63.
    EXPECT_EQ(seen[2 * 31 + 1], W(1, 17, 31));
    EXPECT_EQ(seen[2 * 1381 + 1], W(1, 17, 1381));
    EXPECT_EQ(seen.back(), W(1, 31, 800 << 5));
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyUcodeTest, AFailedWordEndsTheLoadWithPage802StillSelected)
{
    // The page selection and 100 words go through, the address of word 100 fails.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 1 + 2 * 100);
    EXPECT_EQ(ucode->WriteMicroCodeToPhyRegisters(), STATUS_DEVICE_DATA_ERROR);
    // The load returns as soon as the step fails, so page 800 is never selected again.
    EXPECT_EQ(Model().SelectedPage(), 802u);
    EXPECT_EQ(Model().GetIndirect(802, 99), ProductVaskPhyUcode::GetImageWord(99));
    EXPECT_EQ(Model().GetIndirect(802, 100), 0);
    // Exactly the 201 passing transactions were seen: the selection plus the address and data of
    // words 0 to 99.
    EXPECT_EQ(Seen().size(), 1u + 2 * 100);
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message,
              u"m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded((((i) & 0x1F) | (((802) & 0xFFFF) << 5) | "
              u"(((i) & ~0x1F) << (21 - 5))), sc_proxyUcodezeltPhy[i]) Failed with status 0xC000009C");
}

}  // namespace
