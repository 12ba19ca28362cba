// The adapter side of the ARP and NS offloads: what reaches the hardware side
// from the protocol offloads the system handed the adapter, read inside the
// device's power transition callback, and what withdrawing them does.
#include <string>
#include <vector>

#include "HardwareAbstraction/HardwareArpOffload.h"
#include "HardwareAbstraction/HardwareNsOffload.h"
#include "NetAdapter/NetAdapterArpOffload.h"
#include "NetAdapter/NetAdapterNsOffload.h"
#include "NetAdapterDeviceTest.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "StandardLibrary/WeakPointer.h"
#include "Support/AllocationSweep.h"

namespace {

using namespace netadapter_testing;
using hardware_abstraction::HardwareArpOffloadParameters;
using hardware_abstraction::HardwareNsOffloadParameters;
using net_adapter::NetAdapterArpOffload;
using net_adapter::NetAdapterNsOffload;
using platform::netadapter::AddArpOffload;
using platform::netadapter::AddNsOffload;
using platform::netadapter::ArpOffloadRequest;
using platform::netadapter::NsOffloadRequest;

// This stands in for the hardware side and records each call as a string. Enable returns whatever
// result is set to, so a test can make the hardware refuse.
class RecordingArpOffload final : public hardware_abstraction::HardwareArpOffload {
public:
    NTSTATUS DisableArpOffload() override
    {
        calls.push_back("Disable");
        return STATUS_SUCCESS;
    }
    NTSTATUS EnableArpOffload(kstd::SharedPointer<HardwareArpOffloadParameters> parameters) override
    {
        const UINT8* b = parameters->localIpv4Address->GetBytes();
        calls.push_back("Enable " + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                        "." + std::to_string(b[3]) + " id " + std::to_string(parameters->id));
        return result;
    }
    ULONG GetOffloadKind() override { return 1; }

    std::vector<std::string> calls;
    NTSTATUS result = STATUS_SUCCESS;
};

class RecordingNsOffload final : public hardware_abstraction::HardwareNsOffload {
public:
    NTSTATUS DisableNsOffload() override
    {
        calls.push_back("Disable");
        return STATUS_SUCCESS;
    }
    // Each record as "id:last byte of each target".
    NTSTATUS EnableNsOffload(const kstd::Vector<kstd::SharedPointer<HardwareNsOffloadParameters>>& list) override
    {
        std::string call = "Enable";
        // Each record is added as " id:" followed by its targets' last bytes. For example, Ns(3,
        // 1, 0) and Ns(4, 2, 3) give "Enable 3:1,0 4:2,3", with an all-zero target still listed as
        // 0.
        for (SIZE_T r = 0; r < list.GetSize(); ++r) {
            call += " " + std::to_string(list[r]->id) + ":";
            for (SIZE_T i = 0; i < list[r]->targetIpv6Addresses.GetSize(); ++i) {
                // Only byte 15 is printed, and it is the only byte the fixture's Ns helper varies
                // besides byte 0.
                call += (i ? "," : "") + std::to_string(list[r]->targetIpv6Addresses[i]->GetBytes()[15]);
            }
        }
        calls.push_back(call);
        return result;
    }
    ULONG GetOffloadKind() override { return 2; }

    std::vector<std::string> calls;
    NTSTATUS result = STATUS_SUCCESS;
};

class NetAdapterPowerOffloadTest : public NetAdapterDeviceTest {
protected:
    // Each adapter-side object is bound to a recorder here, and capabilities are set on the
    // adapter. That is the source of maximumArp 1 and maximumNs 2 in the capability test.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        hardwareArp = kstd::MakeShared<RecordingArpOffload>(sc_testTag);
        hardwareNs = kstd::MakeShared<RecordingNsOffload>(sc_testTag);
        arp = kstd::MakeShared<NetAdapterArpOffload>(sc_testTag, root);
        ns = kstd::MakeShared<NetAdapterNsOffload>(sc_testTag, root);
        ASSERT_TRUE(hardwareArp && hardwareNs && arp && ns);
        ASSERT_EQ(arp->Bind(kstd::SharedPointer<hardware_abstraction::HardwareArpOffload>(hardwareArp)), STATUS_SUCCESS);
        ASSERT_EQ(ns->Bind(kstd::SharedPointer<hardware_abstraction::HardwareNsOffload>(hardwareNs)), STATUS_SUCCESS);
        arp->SetCapabilities(adapter, true);
        ns->SetCapabilities(adapter, true);
    }
    // The adapter-side objects are released before the recorders they are bound to.
    void TearDown() override
    {
        ns.Reset();
        arp.Reset();
        hardwareNs.Reset();
        hardwareArp.Reset();
        NetAdapterDeviceTest::TearDown();
    }

    // Arm runs inside a simulated power transition callback. Status starts as STATUS_UNSUCCESSFUL,
    // so a lambda that never runs shows up as a failure.
    NTSTATUS ArmArp()
    {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        platform::netadapter::RunAsPowerTransitionCallback(device, [&] { status = arp->Arm(device, adapter); });
        return status;
    }
    NTSTATUS ArmNs()
    {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        platform::netadapter::RunAsPowerTransitionCallback(device, [&] { status = ns->Arm(device, adapter); });
        return status;
    }
    // This builds a request with two targets whose last bytes are first and second. A nonzero byte
    // also sets byte 0 to 0x20; a zero byte leaves that target all zero. For example, Ns(3, 1, 0)
    // gives one target ending in 1 and one all-zero target.
    static NsOffloadRequest Ns(ULONG id, uint8_t first, uint8_t second)
    {
        NsOffloadRequest request{id};
        request.targetIpv6[0][0] = first != 0 ? 0x20 : 0;
        request.targetIpv6[0][15] = first;
        request.targetIpv6[1][0] = second != 0 ? 0x20 : 0;
        request.targetIpv6[1][15] = second;
        return request;
    }

    kstd::SharedPointer<RecordingArpOffload> hardwareArp;
    kstd::SharedPointer<RecordingNsOffload> hardwareNs;
    kstd::SharedPointer<NetAdapterArpOffload> arp;
    kstd::SharedPointer<NetAdapterNsOffload> ns;
};

TEST_F(NetAdapterPowerOffloadTest, TheAdapterOffersOneArpAndTwoNsOffloadsAndANewBindingIsDisarmed)
{
    const auto capabilities = platform::netadapter::GetPowerOffloadCapabilities(adapter);
    EXPECT_EQ(capabilities.maximumArp, 1u);
    EXPECT_EQ(capabilities.maximumNs, 2u);
    auto fresh = kstd::MakeShared<NetAdapterNsOffload>(sc_testTag, root);
    auto freshArp = kstd::MakeShared<NetAdapterArpOffload>(sc_testTag, root);
    ASSERT_TRUE(fresh && freshArp);
    EXPECT_FALSE(fresh->IsArmed());
    EXPECT_EQ(fresh->GetArmedRecords().GetSize(), 0u);
    EXPECT_FALSE(freshArp->IsArmed());
    EXPECT_EQ(freshArp->GetArmedId(), 0u);
    EXPECT_FALSE(freshArp->GetArmedParameters());
    // An object that was never bound refuses Arm with STATUS_INVALID_DEVICE_STATE before it reads
    // any offloads.
    EXPECT_EQ(fresh->Arm(device, adapter), STATUS_INVALID_DEVICE_STATE);  // nothing bound
    // Binding an empty pointer is refused with STATUS_INVALID_PARAMETER and logs
    // "hardwareArpOffload is null".
    EXPECT_EQ(freshArp->Bind(kstd::SharedPointer<hardware_abstraction::HardwareArpOffload>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"hardwareArpOffload is null"}));
}

TEST_F(NetAdapterPowerOffloadTest, ArmingHandsTheHardwareTheHostAddressesAndDisarmingWithdrawsThem)
{
    // Of the two addresses in the request, only the first reaches the hardware as
    // localIpv4Address, as the expected Enable string shows.
    ASSERT_EQ(AddArpOffload(adapter, ArpOffloadRequest{7, {192, 168, 1, 10}, {192, 168, 1, 20}}), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(3, 1, 0)), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(4, 2, 3)), STATUS_SUCCESS);
    EXPECT_EQ(ArmArp(), STATUS_SUCCESS);
    EXPECT_EQ(ArmNs(), STATUS_SUCCESS);
    EXPECT_EQ(hardwareArp->calls, (std::vector<std::string>{"Enable 192.168.1.10 id 7"}));
    EXPECT_EQ(hardwareNs->calls, (std::vector<std::string>{"Enable 3:1,0 4:2,3"}));
    EXPECT_TRUE(arp->IsArmed());
    EXPECT_EQ(arp->GetArmedId(), 7u);
    EXPECT_EQ(ns->GetArmedRecords().GetSize(), 2u);
    EXPECT_EQ(arp->Disarm(), STATUS_SUCCESS);
    EXPECT_EQ(ns->Disarm(), STATUS_SUCCESS);
    // A second Disarm with nothing armed succeeds without calling the hardware, so the ARP
    // recorder still holds just Enable and Disable.
    EXPECT_EQ(arp->Disarm(), STATUS_SUCCESS);  // nothing armed: nothing asked
    EXPECT_EQ(hardwareArp->calls.back(), "Disable");
    EXPECT_EQ(hardwareArp->calls.size(), 2u);
    EXPECT_EQ(hardwareNs->calls.back(), "Disable");
    EXPECT_FALSE(arp->GetArmedParameters());
    EXPECT_EQ(ns->GetArmedRecords().GetSize(), 0u);
    // No offload at the next sleep: nothing reaches the hardware.
    ASSERT_TRUE(platform::netadapter::RemovePowerOffload(adapter, 7));
    EXPECT_EQ(ArmArp(), STATUS_SUCCESS);
    EXPECT_FALSE(arp->IsArmed());
    EXPECT_EQ(hardwareArp->calls.size(), 2u);
}

// Bad input from the system gets a clear status and leaves the arming as it was.
TEST_F(NetAdapterPowerOffloadTest, MoreOffloadsThanTheAdapterHoldsOrARefusalLeaveThePreviousArmingInForce)
{
    ASSERT_EQ(AddArpOffload(adapter, ArpOffloadRequest{7, {10, 0, 0, 7}, {}}), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(1, 1, 2)), STATUS_SUCCESS);
    ASSERT_EQ(ArmArp(), STATUS_SUCCESS);
    ASSERT_EQ(ArmNs(), STATUS_SUCCESS);
    // A second ARP offload exceeds the adapter's one. Arm then returns STATUS_INVALID_PARAMETER
    // without calling the hardware and keeps id 7 armed.
    ASSERT_EQ(AddArpOffload(adapter, ArpOffloadRequest{8, {10, 0, 0, 8}, {}}, true), STATUS_SUCCESS);
    EXPECT_EQ(ArmArp(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(hardwareArp->calls.size(), 1u);
    EXPECT_EQ(arp->GetArmedId(), 7u);
    ASSERT_EQ(AddNsOffload(adapter, Ns(2, 3, 4)), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(5, 5, 6), true), STATUS_SUCCESS);
    hardwareNs->result = STATUS_INVALID_PARAMETER;  // six targets: more than the PHY holds
    EXPECT_EQ(ArmNs(), STATUS_INVALID_PARAMETER);
    // All three records were handed to the hardware. After its refusal, the armed records are
    // still the single earlier record with id 1.
    EXPECT_EQ(hardwareNs->calls.back(), "Enable 1:1,2 2:3,4 5:5,6");
    ASSERT_EQ(ns->GetArmedRecords().GetSize(), 1u);
    EXPECT_EQ(ns->GetArmedRecords()[0]->id, 1u);
    // The log names the failing call and the hardware's status in hex, here
    // STATUS_INVALID_PARAMETER.
    EXPECT_EQ(LogMessages().back(),
              u"m_hardwareNsOffload->EnableNsOffload(records) Failed with status 0xC000000D");
}

TEST_F(NetAdapterPowerOffloadTest, DestroyingAnNsBindingReleasesEveryRecordItHolds)
{
    // Three records are added. Because the recorder accepts them, Arm succeeds and all three end
    // up armed.
    for (ULONG id = 1; id <= 3; ++id) {
        ASSERT_EQ(AddNsOffload(adapter, Ns(id, uint8_t(id), 0), true), STATUS_SUCCESS);
    }
    ASSERT_EQ(ArmNs(), STATUS_SUCCESS);
    ASSERT_EQ(ns->GetArmedRecords().GetSize(), 3u);
    // Weak pointers do not keep the records alive. Once the binding is released, an empty Lock
    // shows nothing else still holds a record, and the recorder keeps only strings.
    std::vector<kstd::WeakPointer<HardwareNsOffloadParameters>> records;
    for (SIZE_T r = 0; r < 3; ++r) {
        records.emplace_back(ns->GetArmedRecords()[r]);
    }
    ns.Reset();
    for (const auto& record : records) {
        EXPECT_FALSE(record.Lock());
    }
}

TEST_F(NetAdapterPowerOffloadTest, ArmingWithoutMemoryFailsAndLeavesNothingBehind)
{
    ASSERT_EQ(AddArpOffload(adapter, ArpOffloadRequest{7, {10, 0, 0, 7}, {}}), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(1, 1, 2)), STATUS_SUCCESS);
    ASSERT_EQ(AddNsOffload(adapter, Ns(2, 3, 0)), STATUS_SUCCESS);
    // The first lambda arms ARP and then NS, stopping at the first failing status. The second
    // lambda disarms both and expects success whatever the first lambda left armed.
    const auto result = testing_support::SweepAllocationFailures(
        [&] {
            const NTSTATUS status = ArmArp();
            return status != STATUS_SUCCESS ? status : ArmNs();
        },
        [&] {
            EXPECT_EQ(arp->Disarm(), STATUS_SUCCESS);
            EXPECT_EQ(ns->Disarm(), STATUS_SUCCESS);
        });
    EXPECT_TRUE(result.succeeded);
    // At least one run saw an allocation failure, and the result still reports success.
    EXPECT_GT(result.failedRuns, 0u);
}

}  // namespace
