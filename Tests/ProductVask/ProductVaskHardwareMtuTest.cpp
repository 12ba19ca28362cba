/*
 * Checks the component that applies the configured frame size on entry to D0: it splits the packet
 * buffer, sets the receive buffer size and the long-packet bit in the receive control register,
 * and turns the PHY's jumbo workaround on or off. The fixture binds it to a hardware
 * configuration, the register window, the receive control register and the PHY taken from
 * PhyWithReceiveControlTest; each test then sets jumboPacket and calls EvtD0Entry. The tests trace
 * the values written for several frame sizes, what happens when the window is unavailable or the
 * PHY access fails midway, and refusal of empty references.
 */
#include "ProductVask/ProductVaskHardwareMtu.h"

#include "DeviceModel/Registers.h"
#include "ReceiveControlTestSupport.h"
#include "Support/DumpRecorder.h"

namespace {

namespace reg = device_model::registers;

using namespace productvask_testing;
using device_model::MdicOutcome;
using product_vask::ProductVaskHardwareMtu;

// Offset of the packet buffer register, whose whole value EvtD0Entry writes.
constexpr uint32_t kPacketBuffer = 0x1000;
// Long-packet bit of the receive control register.
constexpr uint32_t kLongPackets = 1u << 5;

class ProductVaskHardwareMtuTest : public PhyWithReceiveControlTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyWithReceiveControlTest::SetUp());
        configuration = kstd::MakeShared<hardware_abstraction::HardwareConfiguration>(testing_support::sc_testTag);
        mtu = kstd::MakeShared<ProductVaskHardwareMtu>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(configuration && mtu);
        // Binding in SetUp means every test starts with a component that can run EvtD0Entry.
        ASSERT_EQ(mtu->Bind(configuration, Window(), kstd::SharedPointer<HardwareReceiveControlRegister>(rctl),
                            kstd::SharedPointer<product_vask::Phy>(phy)),
                  STATUS_SUCCESS);
    }
    void TearDown() override
    {
        mtu.Reset();
        configuration.Reset();
        PhyWithReceiveControlTest::TearDown();
    }
    uint32_t Peek(uint32_t offset) { return controller->Registers().Peek(offset); }

    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration;
    kstd::SharedPointer<ProductVaskHardwareMtu> mtu;
};

TEST_F(ProductVaskHardwareMtuTest, TheFrameSizeSetsTheSplitTheBufferSizeLongPacketsAndTheWorkaround)
{
    struct Case {
        UINT32 jumboPacket;
        uint32_t packetBuffer;
        uint32_t bufferKilobytes;  // receive control bits 27-30
        bool jumbo;                // long packets accepted, PHY workaround on
    };
    // The last case repeats 1514 after the jumbo sizes, so it shows long packets and the
    // workaround are turned off again rather than only left off. 2000 is above 1514 yet takes the
    // standard split and a 2 KB buffer.
    for (const Case& c : {Case{1514, 0x1A, 2, false}, Case{4088, 0x14, 4, true}, Case{9014, 0x0E, 9, true},
                          Case{2000, 0x1A, 2, false}, Case{1514, 0x1A, 2, false}}) {
        configuration->jumboPacket = c.jumboPacket;
        // The upper half is filled before each entry; reading back exactly the expected value
        // shows the register is written whole, not merged.
        controller->Registers().Poke(kPacketBuffer, 0xFFFF0000);
        ASSERT_EQ(mtu->EvtD0Entry(), STATUS_SUCCESS) << c.jumboPacket;
        EXPECT_EQ(Peek(kPacketBuffer), c.packetBuffer) << c.jumboPacket;
        EXPECT_EQ((Peek(reg::kReceiveControl) >> 27) & 0xF, c.bufferKilobytes) << c.jumboPacket;
        EXPECT_EQ((Peek(reg::kReceiveControl) & kLongPackets) != 0, c.jumbo) << c.jumboPacket;
        EXPECT_EQ((Peek(kJumboField) >> 14) & 0xF, c.jumbo ? 0xEu : 0u) << c.jumboPacket;
        EXPECT_EQ(Model().Get(770, 17) & 0x0400, c.jumbo ? 0x0400 : 0) << c.jumboPacket;
        // The receive limit is the frame size plus 8, for example 1514 + 8 = 1522; the transmit
        // limit is the frame size itself.
        EXPECT_EQ(mtu->GetMaxRxPacketSize(), c.jumboPacket + 8);
        EXPECT_EQ(mtu->GetMaxTxPacketSize(), c.jumboPacket);
        // Reported in bytes, for example 9 KB for 9014 gives 9 * 1024 = 9216.
        EXPECT_EQ(mtu->GetReceiveBufferSize(), c.bufferKilobytes * 1024);
    }
    testing_support::DumpRecorder dump;
    mtu->Dump(dump);
    // The dump reflects the last case, 1514.
    EXPECT_EQ(dump.text, u"Max transmit packet size: 1514\nMax receive packet size: 1522\n");
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ProductVaskHardwareMtuTest, AWindowThatIsNotAvailableWritesNothingAndReportsBothCalls)
{
    struct Case {
        os_resources::MemoryMappedIoAccessorState state;
        NTSTATUS status;
        std::vector<std::u16string> logged;
    };
    const Case cases[] = {
        {os_resources::MemoryMappedIoAccessorStateRemoved, STATUS_DEVICE_REMOVED, {}},
        {os_resources::MemoryMappedIoAccessorStateUnavailable, STATUS_DEVICE_NOT_READY,
         {u"m_mmioAccessor->WriteRegisterSafe(0x01000, packetBufferValue) Failed with status 0xC00000A3",
          u"ConfigurePacketBuffer() Failed with status 0xC00000A3"}},
    };
    configuration->jumboPacket = 9014;
    for (const Case& c : cases) {
        accessor->SetState(c.state);
        controller->Log().Clear();
        sink->calls.clear();
        EXPECT_EQ(mtu->EvtD0Entry(), c.status);
        // In either state no register access reaches the model device.
        EXPECT_TRUE(controller->Log().Entries().empty());
        EXPECT_EQ(sink->Messages(), c.logged);
        for (const auto& call : sink->calls) {
            EXPECT_EQ(call.fileNumber, 22u);
        }
    }
}

TEST_F(ProductVaskHardwareMtuTest, AFailingWorkaroundEndsD0EntryWithLongPacketsAlreadyAccepted)
{
    configuration->jumboPacket = 9014;
    Model().SetMdicOutcome(MdicOutcome::ErrorBit);
    // A PHY access ending with the error bit makes EvtD0Entry return STATUS_DEVICE_DATA_ERROR.
    EXPECT_EQ(mtu->EvtD0Entry(), STATUS_DEVICE_DATA_ERROR);
    Model().SetMdicOutcome(MdicOutcome::Complete);
    // The long-packet bit and the jumbo packet-buffer split were written before the workaround
    // failed and are not undone.
    EXPECT_NE(Peek(reg::kReceiveControl) & kLongPackets, 0u);
    EXPECT_EQ(Peek(kPacketBuffer), 0x0Eu);
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message, u"m_phy->JumboWorkaroundEnable() Failed with status 0xC000009C");
}

TEST_F(ProductVaskHardwareMtuTest, BindRefusesAnEmptyReferenceAndD0EntryNeedsABoundComponent)
{
    auto fresh = kstd::MakeShared<ProductVaskHardwareMtu>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(fresh);
    // An unbound component refuses EvtD0Entry with STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(fresh->EvtD0Entry(), STATUS_INVALID_DEVICE_STATE);
    using Configuration = kstd::SharedPointer<hardware_abstraction::HardwareConfiguration>;
    using Rctl = kstd::SharedPointer<HardwareReceiveControlRegister>;
    using PhyReference = kstd::SharedPointer<product_vask::Phy>;
    // Each of these calls leaves out exactly one of the four references.
    EXPECT_EQ(fresh->Bind(Configuration(), Window(), Rctl(rctl), PhyReference(phy)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(fresh->Bind(configuration, {}, Rctl(rctl), PhyReference(phy)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(fresh->Bind(configuration, Window(), Rctl(), PhyReference(phy)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(fresh->Bind(configuration, Window(), Rctl(rctl), PhyReference()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sink->calls.back().message, u"phy is null");
    EXPECT_EQ(fresh->EvtD0Entry(), STATUS_INVALID_DEVICE_STATE);
    // Nothing was configured, so the receive limit stays zero.
    EXPECT_EQ(fresh->GetMaxRxPacketSize(), 0u);
}

}  // namespace
