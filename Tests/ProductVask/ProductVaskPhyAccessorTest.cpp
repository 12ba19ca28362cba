/*
 * Tests the ProductVask PHY accessor against a simulated PHY reached through MDIC register
 * transactions. PhyFullOffset packs a page and a register into one number, which PhyPageOf and
 * PhyRegisterOf take apart again. The accessor turns each offset into a sequence of steps: page
 * selections, direct reads and writes, EMI address/data pairs, or the wake-up page's open,
 * address, data and close steps. Seen() hands these back as recorded transactions. Bind sets how
 * many attempts a transaction gets, with failed attempts 10 ms apart on the simulated clock. Other
 * tests check removal handling, that a failed step stops the later ones, and range checks before
 * any access.
 */
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"

#include <functional>
#include <string>

#include "PhyTestSupport.h"

namespace {

using namespace productvask_testing;
using device_model::MdicOutcome;
using product_vask::PhyFullOffset;

TEST(PhyFullOffset, PageAndRegisterShareOneNumberBothWays)
{
    struct Case {
        uint32_t page;
        uint32_t reg;
        uint32_t offset;
    };
    // The low five register bits go to bits 0-4, the page to bits 5-20, and register bits above
    // 0x1F shift up by 16. For 800.70, 70 is 0x46, giving 6 | (800 << 5) | (64 << 16).
    const Case cases[] = {
        {0, 1, 0x1},
        {769, 20, 20 | (769u << 5)},  // 769.20
        {768, 25, 25 | (768u << 5)},
        {800, 70, 6 | (800u << 5) | (64u << 16)},
        {802, 1381, (1381u & 0x1F) | (802u << 5) | ((1381u & ~0x1Fu) << 16)},
        {0xFFFF, 31, 31 | (0xFFFFu << 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhyFullOffset(c.page, c.reg), c.offset) << c.page << "." << c.reg;
        EXPECT_EQ(product_vask::PhyPageOf(c.offset), c.page);
        EXPECT_EQ(product_vask::PhyRegisterOf(c.offset), c.reg);
    }
    // Page 0x10003 keeps only its low 16 bits, so it packs to the same offset as page 3.
    EXPECT_EQ(PhyFullOffset(0x10000 + 3, 1), PhyFullOffset(3, 1));  // only 16 bits of page
}

// Which MDIC transactions one accessor operation costs, in order.
TEST_F(PhyAccessorTest, EachOperationRunsItsTransactionSequence)
{
    using Operation = std::function<NTSTATUS(product_vask::ProductVaskPhyAccessor&)>;
    struct Case {
        const char* name;
        Operation operation;
        std::vector<Mdio> sequence;
    };
    UINT16 value = 0;
    const uint16_t portControl = 0x0030;
    // R(address, register) and W(address, register, value) are single MDIC transactions at PHY
    // address 1 or 2. A page selection writes page << 5 to register 31 at address 1, so page 769
    // writes 0x6020 and page 2 writes 0x40. The wake-up case reads port control at 769.17 and
    // writes 0x0004 there, selects page 800, writes register number 70 to register 17 and reads
    // data from 18. It then restores port control.
    const Case cases[] = {
        {"page 0 register 1", [&](auto& a) { return a.ReadPhyLocked(1, value); }, {R(2, 1)}},
        {"page 769 register 9 is not paged", [&](auto& a) { return a.ReadPhyLocked(PhyFullOffset(769, 9), value); },
         {R(1, 9)}},
        {"page 768 selects page 0 at address 1",
         [&](auto& a) { return a.WritePhyLocked(PhyFullOffset(768, 25), 0x11); }, {W(1, 31, 0), W(1, 25, 0x11)}},
        {"page 769", [&](auto& a) { return a.ReadPhyLocked(PhyFullOffset(769, 20), value); },
         {W(1, 31, 0x6020), R(1, 20)}},
        {"page 2 is selected at address 1 and reached at address 2",
         [&](auto& a) { return a.ReadPhyLocked(PhyFullOffset(2, 20), value); }, {W(1, 31, 0x40), R(2, 20)}},
        {"page already selected", [&](auto& a) { return a.ReadPhyPageLocked(PhyFullOffset(2, 20), value); },
         {R(2, 20)}},
        {"EMI", [&](auto& a) { return a.ReadEmiLocked(0x0406, value); },
         {W(1, 31, 0), W(2, 16, 0x0406), W(1, 31, 0), R(2, 17)}},
        {"wake-up register opened and closed", [&](auto& a) { return a.ReadPhyLocked(PhyFullOffset(800, 70), value); },
         {W(1, 31, 769 << 5), R(1, 17), W(1, 17, 0x0004), W(1, 31, 800 << 5), W(1, 17, 70), R(1, 18),
          W(1, 31, 769 << 5), W(1, 17, portControl)}},
        {"wake-up register with the page loaded",
         [&](auto& a) { return a.WritePhyWakeupPageRegisterWhilePageLoaded(PhyFullOffset(800, 1), 0x2); },
         {W(1, 17, 1), W(1, 18, 0x2)}},
        {"set mask", [&](auto& a) { return a.SetPhyMaskLocked(22, 3 << 10); },
         {W(1, 31, 0), R(2, 22), W(1, 31, 0), W(2, 22, 0x0C05)}},
    };
    for (const Case& c : cases) {
        // Port control and page 0 register 22 are reset each round, so the restored 0x0030 and the
        // set-mask result 0x0C05 (0x0005 | 3 << 10) do not depend on earlier cases.
        Model().Set(769, 17, portControl);
        Model().Set(0, 22, 0x0005);
        // This case needs the wake-up page already open, so port control 0x0004 and page 800 are
        // set before recording starts.
        if (std::string(c.name) == "wake-up register with the page loaded") {
            Model().Set(769, 17, 0x0004);
            ASSERT_EQ(phyAccessor->SetPhyPage(800), STATUS_SUCCESS);
        }
        // Calling Seen() drains the recorded transactions, so the next call returns only those of
        // the operation.
        Seen();
        EXPECT_EQ(c.operation(*phyAccessor), STATUS_SUCCESS) << c.name;
        EXPECT_EQ(Seen(), c.sequence) << c.name;
    }
    // The page-loaded write of 0x2 reached wake-up register 800.1 through registers 17 and 18.
    EXPECT_EQ(Model().GetIndirect(800, 1), 0x2);
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyAccessorTest, ValuesReachTheRegistersTheyName)
{
    ASSERT_EQ(phyAccessor->WritePhyLocked(PhyFullOffset(769, 27), 0xABCD), STATUS_SUCCESS);
    EXPECT_EQ(Model().Get(769, 27), 0xABCD);
    ASSERT_EQ(phyAccessor->WritePhyLocked(PhyFullOffset(800, 76), 0x1234), STATUS_SUCCESS);
    EXPECT_EQ(Model().GetIndirect(800, 76), 0x1234);
    // Port control starts at 0 in the model here, so restoring it after the wake-up write leaves
    // 0.
    EXPECT_EQ(Model().Get(769, 17), 0);  // port control back as it was
    UINT16 value = 0;
    ASSERT_EQ(phyAccessor->ReadPhyLocked(PhyFullOffset(800, 76), value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    // 0xABCD with 0x00CD cleared is 0xAB00.
    ASSERT_EQ(phyAccessor->ClearPhyMaskLocked(PhyFullOffset(769, 27), 0x00CD), STATUS_SUCCESS);
    EXPECT_EQ(Model().Get(769, 27), 0xAB00);

    // Pelmar offsets address the model's interconnect registers; both write and read are checked.
    ASSERT_EQ(phyAccessor->WritePelmarLocked(5, 0x4321), STATUS_SUCCESS);
    EXPECT_EQ(Model().GetInterconnect(5), 0x4321);
    Model().SetInterconnect(7, 0x77);
    ASSERT_EQ(phyAccessor->ReadPelmarLocked(7, value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x77);
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyAccessorTest, FailingTransactionsAreRetriedTenMillisecondsApart)
{
    // The second Bind argument counts attempts: with 3, each failing read writes MDIC three times.
    ASSERT_EQ(phyAccessor->Bind(Window(), 3), STATUS_SUCCESS);
    for (MdicOutcome outcome : {MdicOutcome::ErrorBit, MdicOutcome::WrongRegister}) {
        Model().SetMdicOutcome(outcome);
        controller->Log().Clear();
        // The simulated clock counts ten units per microsecond, so 3 × 50 us + 2 × 10000 us =
        // 20150 us is 201500 units.
        const uint64_t start = platform::clock::Now();
        UINT16 value = 0;
        EXPECT_EQ(phyAccessor->ReadPhyMdic(2, 1, value), STATUS_DEVICE_DATA_ERROR);
        EXPECT_EQ(controller->Log().CountWrites(device_model::PhyModel::kMdic), 3u);
        // Three attempts answered at the first 50 us poll, two pauses of 10 ms.
        EXPECT_EQ(platform::clock::Now() - start, (3 * 50 + 2 * 10000) * 10u);
    }
    // A count of 2 fails only the first two attempts, so the third and last allowed attempt
    // succeeds.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 2);
    UINT16 value = 0;
    EXPECT_EQ(phyAccessor->ReadPhyMdic(2, 1, value), STATUS_SUCCESS);  // the third attempt
    EXPECT_EQ(value & 0x7949, 0x7949);

    // With zero attempts, the read fails with STATUS_DEVICE_DATA_ERROR without a register access
    // or a logged message.
    ASSERT_EQ(phyAccessor->Bind(Window(), 0), STATUS_SUCCESS);
    controller->Log().Clear();
    EXPECT_EQ(phyAccessor->ReadPhyMdic(2, 1, value), STATUS_DEVICE_DATA_ERROR);
    EXPECT_TRUE(controller->Log().Empty());
    EXPECT_TRUE(sink->calls.empty());  // traced only
}

TEST_F(PhyAccessorTest, AReadThatNeverBecomesReadyStillHandsBackTheLastDataBits)
{
    // NeverReady keeps the command from completing. The read polls MDIC 1920 times, 50 us apart,
    // which is 96000 us or 960000 clock units, and overwrites the caller's 0x5555.
    Model().SetMdicOutcome(MdicOutcome::NeverReady);
    const uint64_t start = platform::clock::Now();
    UINT16 value = 0x5555;
    EXPECT_EQ(phyAccessor->ReadPhyMdic(2, 4, value), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(value, 0);  // bits 0-15 of the command as the register shows it
    EXPECT_EQ(platform::clock::Now() - start, 1920u * 50 * 10);
    EXPECT_EQ(controller->Log().CountReads(device_model::PhyModel::kMdic), 1920u);
}

TEST_F(PhyAccessorTest, ARefusedWindowStopsAtTheCommandWriteWithoutRetry)
{
    ASSERT_EQ(phyAccessor->Bind(Window(), 5), STATUS_SUCCESS);
    for (auto state : {os_resources::MemoryMappedIoAccessorStateUnavailable, os_resources::MemoryMappedIoAccessorStateRemoved}) {
        accessor->SetState(state);
        sink->calls.clear();
        controller->Log().Clear();
        UINT16 value = 0;
        // An unavailable window gives STATUS_DEVICE_NOT_READY (0xC00000A3) and one logged message
        // naming the MDIC write at 0x00020. A removed window gives STATUS_DEVICE_REMOVED and logs
        // nothing. Neither is retried despite five allowed attempts.
        const NTSTATUS expected = state == os_resources::MemoryMappedIoAccessorStateRemoved ? STATUS_DEVICE_REMOVED
                                                                                            : STATUS_DEVICE_NOT_READY;
        EXPECT_EQ(phyAccessor->ReadPhyLocked(PhyFullOffset(769, 20), value), expected);
        EXPECT_TRUE(controller->Log().Empty());
        if (expected == STATUS_DEVICE_NOT_READY) {
            ASSERT_EQ(sink->calls.size(), 1u);
            EXPECT_EQ(sink->calls[0].message,
                      u"m_mmioAccessor->WriteRegisterSafe(0x00020, mdic) Failed with status 0xC00000A3");
            EXPECT_EQ(sink->calls[0].fileNumber, 163u);
        } else {
            EXPECT_TRUE(sink->calls.empty());
        }
        // Interconnect writes end with the same status.
        EXPECT_EQ(phyAccessor->WritePelmarLocked(1, 1), expected);
    }
}

// A removed controller's MDIC reads all ones, error bit included: the
// transactions ended in STATUS_DEVICE_DATA_ERROR, which their callers write to
// the component log, for a device that had only gone away.
TEST_F(PhyAccessorTest, ASurpriseRemovedControllerEndsEveryTransactionWithinItsBoundAsRemoved)
{
    ASSERT_EQ(phyAccessor->Bind(Window(), 5), STATUS_SUCCESS);
    controller->SurpriseRemove();
    // A 1000 ms deadline is set on the simulated clock while the removed controller is accessed,
    // and reset to 0 at the end.
    platform::clock::SetDeadlineInMilliseconds(1000);
    UINT16 value = 0;
    EXPECT_EQ(phyAccessor->ReadPhyLocked(PhyFullOffset(800, 1), value), STATUS_DEVICE_REMOVED);
    // After the first call the accessor itself reports removed, and the following calls return the
    // removal as well.
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(phyAccessor->WritePhyLocked(PhyFullOffset(769, 20), 1), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(phyAccessor->ReadPelmarLocked(1, value), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(sink->calls.empty());
    platform::clock::SetDeadline(0);
}

// The write of a set-mask that found the controller gone was told as a PHY
// data error, which callers log.
TEST_F(PhyAccessorTest, ASetMaskWhoseWriteFindsTheControllerRemovedReturnsTheRemoval)
{
    UINT16 value = 0;
    ASSERT_EQ(phyAccessor->ReadPhyLocked(22, value), STATUS_SUCCESS);
    // The accesses of one register 22 read are counted on a repeated read. Removal is then placed
    // on the access right after the set-mask's own read, its write.
    const uint64_t before = controller->Registers().AccessCount();
    ASSERT_EQ(phyAccessor->ReadPhyLocked(22, value), STATUS_SUCCESS);
    // Gone at the first access after the set-mask's read.
    controller->SurpriseRemoveBeforeAccess(controller->Registers().AccessCount() - before + 1);
    sink->calls.clear();
    // The removal is returned as STATUS_DEVICE_REMOVED, with nothing logged.
    EXPECT_EQ(phyAccessor->SetPhyMaskLocked(22, 3 << 10), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(controller->Registers().IsRemoved());
    EXPECT_TRUE(sink->calls.empty());
}

// A wake-up page access whose port-control read or address step found the
// controller gone was told as STATUS_UNSUCCESSFUL or STATUS_DEVICE_DATA_ERROR,
// which callers log.
TEST_F(PhyAccessorTest, AWakeUpPageAccessThatFindsTheControllerRemovedReturnsTheRemoval)
{
    UINT16 value = 0;
    // The accesses of one page selection, the opening's first step.
    ASSERT_EQ(phyAccessor->SetPhyPage(769), STATUS_SUCCESS);
    // A second SetPhyPage(769) measures the length of one page selection.
    uint64_t before = controller->Registers().AccessCount();
    ASSERT_EQ(phyAccessor->SetPhyPage(769), STATUS_SUCCESS);
    const uint64_t selection = controller->Registers().AccessCount() - before;
    // Gone at the port-control read, after the page selection.
    controller->SurpriseRemoveBeforeAccess(selection + 1);
    sink->calls.clear();
    EXPECT_EQ(phyAccessor->ReadPhyLocked(PhyFullOffset(800, 70), value), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(PhyAccessorTest, AWakeUpAddressStepThatFindsTheControllerRemovedReturnsTheRemoval)
{
    // Port control 0x0004 and page 800 leave the wake-up page loaded, so the next call's first
    // access is its address step, where the removal is placed.
    Model().Set(769, 17, 0x0004);
    ASSERT_EQ(phyAccessor->SetPhyPage(800), STATUS_SUCCESS);
    controller->SurpriseRemoveBeforeAccess(1);
    sink->calls.clear();
    EXPECT_EQ(phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(PhyFullOffset(800, 9), 0x2222),
              STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(sink->calls.empty());
}

// The data step of a wake-up access ran after its address write had failed,
// reading or writing whichever wake-up register the PHY had latched before.
TEST_F(PhyAccessorTest, AFailedWakeupAddressWriteStopsBeforeTheDataStep)
{
    Model().Set(769, 17, 0x0004);
    // The first write leaves 800.5 at 0x1111, which the failing writes below must not change.
    ASSERT_EQ(phyAccessor->SetPhyPage(800), STATUS_SUCCESS);
    ASSERT_EQ(phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(PhyFullOffset(800, 5), 0x1111), STATUS_SUCCESS);
    Seen();
    sink->calls.clear();
    // Only the next transaction, the address write, gets the error bit. Seen() then holds nothing,
    // so the data step never ran.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1);
    EXPECT_EQ(phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(PhyFullOffset(800, 9), 0x2222),
              STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(Seen(), std::vector<Mdio>{});
    EXPECT_EQ(Model().GetIndirect(800, 5), 0x1111);
    ASSERT_EQ(sink->calls.size(), 1u);
    // 0xC000009C is STATUS_DEVICE_DATA_ERROR.
    EXPECT_EQ(sink->calls[0].message,
              u"AccessPhyWakeupRegister(offset, value, false , true) Failed with status 0xC000009C");

    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1);
    // The same single failure stops a loaded-page set-mask at its address step.
    EXPECT_EQ(phyAccessor->SetPhyMaskWakeupPageLoaded(PhyFullOffset(800, 5), 0x0F00), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(Seen(), std::vector<Mdio>{});  // neither the data read nor the write back
    EXPECT_EQ(Model().GetIndirect(800, 5), 0x1111);
}

// A read-modify-write wrote its mask over a value it never read.
TEST_F(PhyAccessorTest, AReadModifyWriteWritesNothingAfterItsReadFailed)
{
    // Register 769.20 holds 0x00F0 and must keep it through both the set and the clear attempt.
    Model().Set(769, 20, 0x00F0);
    for (bool set : {true, false}) {
        // The page selection works, the read of the register fails.
        Seen();
        sink->calls.clear();
        Model().SetMdicOutcome(MdicOutcome::Complete, 0);
        controller->Log().Clear();
        // The page is selected while transactions still complete, so only the register read inside
        // the mask call meets the error bit.
        ASSERT_EQ(phyAccessor->SetPhyPage(769), STATUS_SUCCESS);
        Seen();
        Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1);
        const NTSTATUS status = set ? phyAccessor->SetPhyMaskLocked(PhyFullOffset(769, 20), 0x0F00)
                                    : phyAccessor->ClearPhyMaskLocked(PhyFullOffset(769, 20), 0x00F0);
        EXPECT_EQ(status, STATUS_DEVICE_DATA_ERROR);
        for (const Mdio& t : Seen()) {
            EXPECT_FALSE(t.write && t.reg == 20) << t;
        }
        EXPECT_EQ(Model().Get(769, 20), 0x00F0);
        // The set path logs its failed read once; the clear path is expected to log nothing.
        if (set) {
            ASSERT_EQ(sink->calls.size(), 1u);
            EXPECT_EQ(sink->calls[0].message, u"ReadPhyLocked(fullOffset, value) Failed with status 0xC000009C");
        } else {
            EXPECT_TRUE(sink->calls.empty());
        }
    }
}

TEST_F(PhyAccessorTest, OutOfRangeInputIsRefusedBeforeTheHardwareIsTouched)
{
    using Operation = std::function<NTSTATUS(product_vask::ProductVaskPhyAccessor&)>;
    UINT16 value = 0;
    // Addresses and registers are five-bit MDIC fields, so 32 is out of range and 33 would wrap to
    // 1. Pages from 2048 up, register 40 of page 2 and interconnect offset 32 are refused as well.
    const std::pair<const char*, Operation> cases[] = {
        {"address 32", [&](auto& a) { return a.ReadPhyMdic(32, 1, value); }},
        {"address 33 would alias address 1", [&](auto& a) { return a.WritePhyMdic(33, 1, 0); }},
        {"register 32", [&](auto& a) { return a.ReadPhyMdic(1, 32, value); }},
        {"page 2048", [&](auto& a) { return a.SetPhyPage(2048); }},
        {"page 2048 in an offset", [&](auto& a) { return a.ReadPhyLocked(PhyFullOffset(2048, 20), value); }},
        {"register 40 of page 2", [&](auto& a) { return a.WritePhyLocked(PhyFullOffset(2, 40), 1); }},
        {"interconnect offset 32", [&](auto& a) { return a.WritePelmarLocked(32, 1); }},
    };
    for (const auto& c : cases) {
        controller->Log().Clear();
        EXPECT_EQ(c.second(*phyAccessor), STATUS_INVALID_PARAMETER) << c.first;
        // An empty register log shows that each refusal happened before any access.
        EXPECT_TRUE(controller->Log().Empty()) << c.first;
    }
    // An address in range but without a PHY: the hardware answers with the error bit.
    EXPECT_EQ(phyAccessor->ReadPhyMdic(3, 1, value), STATUS_DEVICE_DATA_ERROR);
}

}  // namespace
