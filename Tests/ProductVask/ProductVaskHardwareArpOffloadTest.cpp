/*
 * Drives the ARP offload component through the OffloadTest fixture, whose `log` records each call
 * the offload makes to its doubles and can fail a chosen one, while `sink` gathers the log entries
 * the offload reports. Enabling must accept broadcast, program the station's IPv4 address into the
 * PHY and then switch ARP offload on, stopping at the first failure; disabling only switches it
 * off. Empty records, empty addresses and the unspecified address are refused before any call, and
 * an unbound offload refuses every operation.
 */
#include "ProductVask/ProductVaskHardwareArpOffload.h"

#include "OffloadTestDoubles.h"

namespace {

using namespace productvask_testing;
using hardware_abstraction::HardwareArpOffloadParameters;
using hardware_abstraction::Ipv4Address;
using product_vask::ProductVaskHardwareArpOffload;

class HardwareArpOffloadTest : public OffloadTest<ProductVaskHardwareArpOffload> {
protected:
    // Builds a parameter record whose local IPv4 address is set only when exactly four bytes are
    // given, so an empty list yields a record with an empty address reference.
    kstd::SharedPointer<HardwareArpOffloadParameters> Parameters(std::initializer_list<UINT8> address)
    {
        auto parameters = kstd::MakeShared<HardwareArpOffloadParameters>(testing_support::sc_testTag);
        EXPECT_TRUE(parameters);
        if (address.size() == 4) {
            std::vector<UINT8> bytes(address);
            parameters->localIpv4Address = kstd::MakeShared<Ipv4Address>(testing_support::sc_testTag, bytes.data());
        }
        return parameters;
    }
};

TEST_F(HardwareArpOffloadTest, EnableAcceptsBroadcastHandsThePhyTheAddressAndSwitchesArpOn)
{
    struct Case {
        const char* name;
        // Names the recorded call to fail; the first case's empty text matches none, so all three
        // steps run.
        std::string failOn;
        NTSTATUS failure;
        NTSTATUS status;
        OffloadCalls calls;
        std::vector<std::u16string> messages;
    } const cases[] = {
        {"the station's address", "", STATUS_SUCCESS, STATUS_SUCCESS,
         {"AcceptBroadcast()", "ProgramIpv4Address(192.168.1.10)", "SetArpOffloadEnabled(true)"},
         {}},
        {"broadcast acceptance fails", "AcceptBroadcast()", STATUS_DEVICE_NOT_READY, STATUS_DEVICE_NOT_READY,
         {"AcceptBroadcast()"},
         {u"m_receiveControlRegister->AcceptBroadcast() Failed with status 0xC00000A3"}},
        {"the PHY write fails", "ProgramIpv4Address(192.168.1.10)", STATUS_DEVICE_DATA_ERROR,
         STATUS_DEVICE_DATA_ERROR,
         {"AcceptBroadcast()", "ProgramIpv4Address(192.168.1.10)"},
         {u"m_phy->ProgramIpv4Address(kstd::move(ipv4Address)) Failed with status 0xC000009C",
          u"WriteIpv4ToHardware(hardwareArpOffloadParameters->localIpv4Address) Failed with status 0xC000009C"}},
    };
    // Each case starts with a cleared sink and a fresh record, and Take empties the call log, so
    // nothing carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.FailOn(c.failOn, c.failure);
        sink->calls.clear();
        auto parameters = Parameters({192, 168, 1, 10});
        EXPECT_EQ(offload->EnableArpOffload(parameters), c.status);
        EXPECT_EQ(log.Take(), c.calls);
        EXPECT_EQ(LogMessages(), c.messages);
        for (const auto& call : sink->calls) {
            // Every reported entry carries the ARP offload's own source file number, including the
            // wrapping entry after a failed PHY write.
            EXPECT_EQ(call.fileNumber, ULONG(SourceFileProductVaskHardwareArpOffload));
        }
    }
}

TEST_F(HardwareArpOffloadTest, TheUnspecifiedAddressIsRefusedWithoutAnyWriteOrReport)
{
    // The all-zero address returns STATUS_UNSUCCESSFUL with no call to the doubles and no log
    // entry, unlike the empty references below, which are logged.
    EXPECT_EQ(offload->EnableArpOffload(Parameters({0, 0, 0, 0})), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(LogMessages().empty());
}

// The record and its address are the adapter side's: an empty reference
// must be refused before the address is examined, not dereferenced.
TEST_F(HardwareArpOffloadTest, EnableRefusesAnEmptyRecordOrAddressBeforeExaminingIt)
{
    EXPECT_EQ(offload->EnableArpOffload(kstd::SharedPointer<HardwareArpOffloadParameters>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(offload->EnableArpOffload(Parameters({})), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"hardwareArpOffloadParameters is null",
                                                          u"hardwareArpOffloadParameters->localIpv4Address is null"}));
}

TEST_F(HardwareArpOffloadTest, DisableOnlyTellsThePhyAndLeavesBroadcastAcceptanceOn)
{
    ASSERT_EQ(offload->EnableArpOffload(Parameters({10, 0, 0, 1})), STATUS_SUCCESS);
    (void)log.Take();
    EXPECT_EQ(offload->DisableArpOffload(), STATUS_SUCCESS);
    EXPECT_EQ(log.Take(), (OffloadCalls{"SetArpOffloadEnabled(false)"}));
    EXPECT_EQ(offload->GetOffloadKind(), 1u);
}

TEST_F(HardwareArpOffloadTest, AnUnboundOffloadRefusesEveryOperation)
{
    // Made directly and never bound, so it has no PHY or receive control register to use.
    auto unbound = kstd::MakeShared<ProductVaskHardwareArpOffload>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->EnableArpOffload(Parameters({10, 0, 0, 1})), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(unbound->DisableArpOffload(), STATUS_INVALID_DEVICE_STATE);
    // Each Bind lacking one reference is refused and logs that argument's name, the PHY's first.
    EXPECT_EQ(unbound->Bind(kstd::SharedPointer<product_vask::Phy>(),
                            kstd::SharedPointer<HardwareReceiveControlRegister>(receiveControl)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(unbound->Bind(kstd::SharedPointer<product_vask::Phy>(phy), kstd::SharedPointer<HardwareReceiveControlRegister>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"phy is null", u"receiveControlRegister is null"}));
}

}  // namespace
