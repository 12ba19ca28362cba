// The PHY object's proxy offload operations against the PHY model's wake-up
// page, port control, LPI control and the MAC's firmware registers.
#include "ProductVask/Phy/ProductVaskPhyProxyOffload.h"

#include "PhyTestSupport.h"
#include "ProductVask/Phy/ProductVaskPhyUcode.h"
#include "StandardLibrary/SourceFileNumbers.h"

namespace {

using namespace productvask_testing;
using device_model::MdicOutcome;
using hardware_abstraction::Ipv4Address;
using hardware_abstraction::Ipv6Address;

// The PHY page holding the wake-up and proxy registers.
constexpr uint32_t kWakeup = 800;
// MAC offsets of the proxy host-to-management bits, the firmware status word and manageability
// control.
constexpr uint32_t kProxyHostToManagement = 0x5B50;
constexpr uint32_t kFirmwareStatus = 0x5B54;
constexpr uint32_t kManageabilityControl = 0x5BBC;

class PhyProxyOffloadTest : public PhyObjectTest {
protected:
    // The proxy-offload state kept by the PHY object, read back after each call.
    const product_vask::ProductVaskPhyProxyOffload& Proxy() { return phy->GetProxyOffload(); }
    // Reads a page-800 register through the model's indirect access.
    uint16_t Wakeup(uint32_t reg) { return Model().GetIndirect(kWakeup, reg); }
    // Page 802 words the PHY was given.
    size_t MicrocodeWords()
    {
        size_t count = 0;
        for (ULONG i = 0; i < product_vask::ProductVaskPhyUcode::sc_proxyUcodeWords; ++i) {
            // Counts page-802 words that match the image word at the same index. 0 means no
            // microcode reached the PHY, and sc_proxyUcodeWords means all of it did.
            count += Model().GetIndirect(802, i) == product_vask::ProductVaskPhyUcode::GetImageWord(i) ? 1 : 0;
        }
        return count;
    }
    kstd::SharedPointer<Ipv4Address> MakeIpv4(std::initializer_list<UINT8> bytes)
    {
        std::vector<UINT8> b(bytes);
        return kstd::MakeShared<Ipv4Address>(testing_support::sc_testTag, b.data());
    }
    kstd::SharedPointer<Ipv6Address> MakeIpv6(UINT8 seed)
    {
        UINT8 b[16];
        // Bytes seed, seed + 0x11, and so on, so each slot index used in the tests gets a
        // different address.
        for (int i = 0; i < 16; ++i) {
            b[i] = static_cast<UINT8>(seed + 0x11 * i);
        }
        return kstd::MakeShared<Ipv6Address>(testing_support::sc_testTag, b);
    }
    std::vector<std::u16string> LogMessages() const { return sink->Messages(); }
    // The entries the PHY object made (its accessor reports its own).
    std::vector<std::u16string> PhyMessages() const
    {
        std::vector<std::u16string> messages;
        for (const auto& call : sink->calls) {
            if (call.fileNumber == ULONG(SourceFileProductVaskPhy)) {
                messages.push_back(call.message);
            }
        }
        return messages;
    }
};

// The words the PHY routine writes for each request, over what 800.70 and
// 800.72 held before (bit 15 of 800.70 set: the PHY's proxy is ready).
TEST_F(PhyProxyOffloadTest, ThePhyRoutineWritesTheProxyControlWordsOfTheRequests)
{
    // ARP alone sets bits 1, 2 and 5 of 800.70 and clears bit 6, and clears bit 14 of 800.72. NS
    // alone sets bits 1, 2 and 6 and sets bit 14 of 800.72. Both together set all of them. Bit 15,
    // bit 8 and 72's bit 0 are kept.
    struct Case {
        bool arp;
        bool ns;
        uint16_t before70;
        uint16_t before72;
        uint16_t after70;
        uint16_t after72;
    } const cases[] = {
        {true, false, 0x8000, 0x0000, 0x8026, 0x0000},
        {true, false, 0x8040, 0x4000, 0x8026, 0x0000},  // bit 6 and bit 14 cleared
        {false, true, 0x8000, 0x0000, 0x8046, 0x4000},
        {false, true, 0x8020, 0x0001, 0x8046, 0x4001},  // bit 5 cleared, other bits kept
        {true, true, 0x8100, 0x0000, 0x8166, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "arp " << c.arp << " ns " << c.ns << " before 0x" << std::hex << c.before70);
        Model().SetIndirect(kWakeup, 70, c.before70);
        Model().SetIndirect(kWakeup, 72, c.before72);
        // 769.17 is set to 0x0030 so that the check after the call shows the routine put it back.
        Model().Set(769, 17, 0x0030);
        phy->SetArpOffloadEnabled(c.arp);
        phy->SetNsOffloadEnabled(c.ns);
        ASSERT_EQ(phy->ConfigureProxyOffload(), STATUS_SUCCESS);
        EXPECT_EQ(Wakeup(70), c.after70);
        EXPECT_EQ(Wakeup(72), c.after72);
        // The object keeps copies of the two words it wrote.
        EXPECT_EQ(Proxy().GetProxyCtrl(), c.after70);
        EXPECT_EQ(Proxy().GetProxyCtrl2(), c.after72);
        EXPECT_TRUE(Proxy().IsUcodeLoaded());
        // The whole microcode image was written to page 802.
        EXPECT_EQ(MicrocodeWords(), size_t(product_vask::ProductVaskPhyUcode::sc_proxyUcodeWords));
        // Along the way, 772.27 bit 5 and 769.28 bit 0 are set.
        EXPECT_NE(Model().Get(772, 27) & (1u << 5), 0);
        EXPECT_NE(Model().Get(769, 28) & (1u << 0), 0);
        EXPECT_EQ(Model().Get(769, 17), 0x0030);  // the wake-up page closed again
        EXPECT_FALSE(Model().SoftwareOwnsFlag());
    }
    EXPECT_TRUE(Model().Faults().empty());
    // A successful run logs nothing.
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(PhyProxyOffloadTest, NothingIsConfiguredWithoutARequestOrWhilePhyAccessIsBlockedButTheStateIsClearedAnyway)
{
    // A first ARP run loads the microcode, so the loop can show that state being cleared.
    phy->SetArpOffloadEnabled(true);
    ASSERT_EQ(phy->ConfigureProxyOffload(), STATUS_SUCCESS);
    ASSERT_TRUE(Proxy().IsUcodeLoaded());
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "no request");
        // The first row has no request with access allowed; the second has ARP requested but PHY
        // access blocked. Either way the call succeeds without a PHY transaction and clears the
        // loaded flag and both control words.
        phy->SetArpOffloadEnabled(blocked);
        phy->SetBlockPhyAccess(blocked);
        Model().ClearTransactions();
        ASSERT_EQ(phy->ConfigureProxyOffload(), STATUS_SUCCESS);
        EXPECT_FALSE(Proxy().IsUcodeLoaded());
        EXPECT_EQ(Proxy().GetProxyCtrl(), 0);
        EXPECT_EQ(Proxy().GetProxyCtrl2(), 0);
        EXPECT_TRUE(Model().Transactions().empty());
        // With the state cleared, proxy mode is not switched on.
        ASSERT_EQ(phy->EnableProxyMode(), STATUS_SUCCESS);
        EXPECT_TRUE(Model().Transactions().empty());
    }
}

TEST_F(PhyProxyOffloadTest, APhyWhoseProxyIsNotReadyIsNotProgrammedAndNotLogged)
{
    // Bit 15 of 800.70 is clear, so the proxy is not ready.
    Model().SetIndirect(kWakeup, 70, 0x0000);
    phy->SetNsOffloadEnabled(true);
    // NS alone is enough to start the routine. With the proxy not ready it ends with
    // STATUS_DEVICE_NOT_READY before any microcode or control word is written.
    EXPECT_EQ(phy->ConfigureProxyOffload(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(MicrocodeWords(), 0u);
    EXPECT_FALSE(Proxy().IsUcodeLoaded());
    EXPECT_EQ(Wakeup(70), 0x0000);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    // The ready test comes before anything but the page's opening: the
    // routine's report of its callback's status is the only entry.
    EXPECT_EQ(PhyMessages(), (std::vector<std::u16string>{u"m_proxyConfigurationCallback->Invoke() Failed with status 0xC00000A3"}));
}

TEST_F(PhyProxyOffloadTest, TheFirmwareRoutineSetsTheHostToManagementBitsAndLeavesProxyModeAlone)
{
    // In the host-to-management word, bit 5 goes with ARP and bit 6 with NS, and bit 7 is set with
    // either. When bit 14 of the firmware status is clear, nothing is written there and no
    // microcode is placed.
    struct Case {
        bool firmwareCanAnswer;
        bool arp;
        bool ns;
        uint32_t hostToManagement;
        bool microcodeInPacketBuffer;
    } const cases[] = {
        {true, true, true, (1u << 5) | (1u << 6) | (1u << 7), true},
        {true, true, false, (1u << 5) | (1u << 7), true},
        {true, false, true, (1u << 6) | (1u << 7), true},
        {false, true, true, 0, false},
    };
    // With manageability active, the call makes no PHY transaction and puts the microcode in the
    // packet buffer instead.
    manageability->SetManageabilityActive(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "firmware " << c.firmwareCanAnswer << " arp " << c.arp << " ns " << c.ns);
        auto& window = controller->Registers();
        window.Poke(kFirmwareStatus, c.firmwareCanAnswer ? (1u << 14) : 0);
        window.Poke(kProxyHostToManagement, 0);
        window.Poke(kManageabilityControl, 0xFFFFFFFF);
        window.Poke(0x1000, 26);  // a receive share of 26 KB: the microcode goes to 0x16800
        // Cleared so that a nonzero word afterwards shows the microcode was copied there. 26 KB is
        // 0x6800 bytes, and 0x16800 is 0x10000 above that.
        window.Poke(0x16800, 0);
        phy->SetArpOffloadEnabled(c.arp);
        phy->SetNsOffloadEnabled(c.ns);
        Model().ClearTransactions();
        ASSERT_EQ(phy->ConfigureProxyOffload(), STATUS_SUCCESS);
        EXPECT_EQ(window.Peek(kProxyHostToManagement), c.hostToManagement);
        // Bit 9 of manageability control is cleared from all ones only when the firmware can
        // answer.
        EXPECT_EQ(window.Peek(kManageabilityControl), c.firmwareCanAnswer ? ~(1u << 9) : 0xFFFFFFFFu);
        EXPECT_EQ(window.Peek(0x16800) != 0, c.microcodeInPacketBuffer);
        EXPECT_FALSE(Proxy().IsUcodeLoaded());
        // Proxy mode then makes no PHY transaction, since no PHY proxy state was set.
        ASSERT_EQ(phy->EnableProxyMode(), STATUS_SUCCESS);
        EXPECT_TRUE(Model().Transactions().empty());
    }
}

TEST_F(PhyProxyOffloadTest, ProxyModeAfterThePhyRoutineStopsLowPowerIdleAndLeavesTheWakeupPageOpen)
{
    // 772.20 starts at all ones and 769.17 at zero, so bits cleared and set by proxy mode show.
    Model().Set(772, 20, 0xFFFF);
    Model().Set(769, 17, 0x0000);
    phy->SetArpOffloadEnabled(true);
    ASSERT_EQ(phy->ConfigureProxyOffload(), STATUS_SUCCESS);
    ASSERT_EQ(phy->EnableProxyMode(), STATUS_SUCCESS);
    // Bits 12 to 14 of 772.20 are cleared and the rest are kept.
    EXPECT_EQ(Model().Get(772, 20), 0x8FFF);
    // Bit 2 of 769.17 is set and page 800 is left selected. 800.70 gains bit 0 over the ARP word
    // 0x8026.
    EXPECT_NE(Model().Get(769, 17) & (1u << 2), 0);
    EXPECT_EQ(Model().SelectedPage(), 800u);
    EXPECT_EQ(Wakeup(70), 0x8027);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyProxyOffloadTest, TheIpv4AddressGoesIntoAddressZeroLowerByteFirstAndIsMarkedValid)
{
    ASSERT_EQ(phy->ProgramIpv4Address(MakeIpv4({192, 168, 1, 10})), STATUS_SUCCESS);
    EXPECT_EQ(Wakeup(82), 192 | (168 << 8));
    EXPECT_EQ(Wakeup(83), 1 | (10 << 8));
    EXPECT_EQ(Wakeup(64), 1u << 1);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyProxyOffloadTest, EachIpv6SlotHasItsEightRegistersAndItsValidBitAndSlotFourIsRefused)
{
    struct Case {
        ULONG index;
        uint32_t firstRegister;
        uint16_t validBit;
    } const cases[] = {{0, 88, 1u << 7}, {1, 96, 1u << 6}, {2, 104, 1u << 5}, {3, 112, 1u << 4}};
    uint16_t valid = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        auto address = MakeIpv6(static_cast<UINT8>(c.index));
        // Copied before the move because the call takes ownership and leaves the pointer empty.
        const std::vector<UINT8> bytes(address->GetBytes(), address->GetBytes() + 16);
        ASSERT_EQ(phy->ProgramIpv6Address(kstd::move(address), c.index), STATUS_SUCCESS);
        EXPECT_FALSE(address);
        for (uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(Wakeup(c.firstRegister + k), bytes[2 * k] | (bytes[2 * k + 1] << 8)) << k;
        }
        valid = uint16_t(valid | c.validBit);
        EXPECT_EQ(Wakeup(64), valid);
    }
    Model().ClearTransactions();
    // Index 4 is refused with STATUS_INVALID_PARAMETER, with no PHY transaction and no log entry.
    EXPECT_EQ(phy->ProgramIpv6Address(MakeIpv6(4), 4), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Model().Transactions().empty());
    EXPECT_TRUE(LogMessages().empty());
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyProxyOffloadTest, InvalidatingTakesTheSlotsFromTheFirstOnOutOfAnswering)
{
    // In 0x00F2, bits 4-7 mark all four IPv6 slots valid and bit 1 marks the IPv4 address valid.
    Model().SetIndirect(kWakeup, 64, 0x00F2);
    // From index 1, bits 6, 5 and 4 are cleared while slot 0's bit 7 and the IPv4 bit are kept,
    // giving 0x0082.
    ASSERT_EQ(phy->InvalidateIpv6Addresses(1), STATUS_SUCCESS);
    EXPECT_EQ(Wakeup(64), 0x0082);
    Model().ClearTransactions();
    // Index 4 names no slot, so nothing is done and the call still succeeds.
    ASSERT_EQ(phy->InvalidateIpv6Addresses(4), STATUS_SUCCESS);
    EXPECT_TRUE(Model().Transactions().empty());
    // From index 0, every slot's bit goes and the IPv4 bit remains.
    ASSERT_EQ(phy->InvalidateIpv6Addresses(0), STATUS_SUCCESS);
    EXPECT_EQ(Wakeup(64), 0x0002);
}

TEST_F(PhyProxyOffloadTest, AFailedPhyAccessIsReportedAsTheCallWithItsOffsetExpressionAndTheFlagGivenBack)
{
    // With only the error-bit outcome given, MDIC transactions end with the error bit from here
    // on.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit);
    EXPECT_EQ(phy->ProgramIpv4Address(MakeIpv4({10, 0, 0, 1})), STATUS_DEVICE_DATA_ERROR);
    // The entry shows address index 0 at 82 + 0 × 2 on page 800, with the offset macro written
    // out, and STATUS_DEVICE_DATA_ERROR.
    EXPECT_EQ(PhyMessages(), (std::vector<std::u16string>{
                                 u"m_phyAccessor->WritePhyLocked((((82 + ((0) * 2)) & 0x1F) | (((800) & 0xFFFF) << 5) | "
                                 u"(((82 + ((0) * 2)) & ~0x1F) << (21 - 5))), (UINT16)(ip4atValue)) Failed with status "
                                 u"0xC000009C"}));
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    sink->calls.clear();
    phy->SetArpOffloadEnabled(true);
    // The PHY routine's first entry is the bit-5 mask on 772.27, followed by the callback's report
    // of the same status. PhyMessages leaves out the accessor's own entries.
    EXPECT_EQ(phy->ConfigureProxyOffload(), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(PhyMessages(), (std::vector<std::u16string>{
                                 u"m_phyAccessor->SetPhyMaskLocked((((27) & 0x1F) | (((772) & 0xFFFF) << 5) | (((27) & "
                                 u"~0x1F) << (21 - 5))), (1 << 5)) Failed with status 0xC000009C",
                                 u"m_proxyConfigurationCallback->Invoke() Failed with status 0xC000009C"}));
    // The failed run leaves no microcode marked as loaded.
    EXPECT_FALSE(Proxy().IsUcodeLoaded());
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

}  // namespace
