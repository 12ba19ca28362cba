/*
 * Both doubles write into one OffloadCallLog, so a test sees the PHY calls and the receive-control
 * calls interleaved in the order they happened, and Take drains that list. FailOn arms a single
 * call text to return a chosen status at a given occurrence. OffloadTest builds both doubles over
 * its `log` member and binds the offload under test to them. The PHY operations the offloads do
 * not use return STATUS_NOT_SUPPORTED without being recorded. Any receive-control operation other
 * than AcceptBroadcast adds a test failure.
 */
#pragma once
// What the MAC side of the ARP and NS offloads asks of the PHY and of the
// receive control register, recorded in order, with a failure that a test
// places on one call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "HardwareAbstraction/Ipv4Address.h"
#include "HardwareAbstraction/Ipv6Address.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/SourceFileNumbers.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestTag.h"

namespace productvask_testing {

// One call as "Name(arguments)".
using OffloadCalls = std::vector<std::string>;

// Only one failure is armed at a time: another FailOn call replaces the armed call, its status and
// its count.
class OffloadCallLog {
public:
    // The call whose text is `call` answers `status` (once, the n-th time it comes).
    void FailOn(const std::string& call, NTSTATUS status, int occurrence = 1)
    {
        m_failCall = call;
        m_failStatus = status;
        m_failOccurrence = occurrence;
    }
    // Every call is recorded, including the one that fails. Each matching call decrements the
    // count, and only the call that brings it to zero fails. For example, with occurrence 2 the
    // first match takes 2 to 1 and succeeds, the second takes 1 to 0 and fails, and the third
    // takes 0 to -1 and succeeds. Recorded texts are never empty, so before any FailOn the empty
    // `m_failCall` matches nothing.
    NTSTATUS Record(const std::string& call)
    {
        calls.push_back(call);
        if (call == m_failCall && --m_failOccurrence == 0) {
            return m_failStatus;
        }
        return STATUS_SUCCESS;
    }
    // Swapping leaves `calls` empty, so each Take returns only the calls made since the previous
    // Take.
    OffloadCalls Take()
    {
        OffloadCalls taken;
        taken.swap(calls);
        return taken;
    }

    OffloadCalls calls;

private:
    std::string m_failCall;
    NTSTATUS m_failStatus = STATUS_SUCCESS;
    int m_failOccurrence = 0;
};

inline std::string Ipv4Text(const hardware_abstraction::Ipv4Address& address)
{
    const UINT8* b = address.GetBytes();
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// The last byte is enough to tell the tests' IPv6 addresses apart.
inline std::string Ipv6Text(const hardware_abstraction::Ipv6Address& address)
{
    // Byte 15 is the last of the address's sixteen bytes.
    return "..:" + std::to_string(address.GetBytes()[15]);
}

class OffloadPhy final : public product_vask::Phy {
public:
    explicit OffloadPhy(OffloadCallLog& log) : m_log(log) {}

    NTSTATUS ProgramIpv4Address(kstd::SharedPointer<hardware_abstraction::Ipv4Address>&& ipv4Address) override
    {
        // Taking the moved-in pointer means the address is released when this call returns.
        const kstd::SharedPointer<hardware_abstraction::Ipv4Address> address(kstd::move(ipv4Address));
        return m_log.Record("ProgramIpv4Address(" + Ipv4Text(*address) + ")");
    }
    NTSTATUS ProgramIpv6Address(kstd::SharedPointer<hardware_abstraction::Ipv6Address>&& ipv6Address,
                                ULONG index) override
    {
        const kstd::SharedPointer<hardware_abstraction::Ipv6Address> address(kstd::move(ipv6Address));
        // The call is recorded, and counts towards FailOn, even when the index is rejected.
        const NTSTATUS status = m_log.Record("ProgramIpv6Address(" + Ipv6Text(*address) + ", " + std::to_string(index) + ")");
        // An index of 4 or more returns STATUS_INVALID_PARAMETER whatever the log answered; a
        // smaller index returns the log's status, which may be an armed failure.
        return index >= 4 ? STATUS_INVALID_PARAMETER : status;
    }
    void SetArpOffloadEnabled(bool enabled) override
    {
        (void)m_log.Record(std::string("SetArpOffloadEnabled(") + (enabled ? "true" : "false") + ")");
    }
    void SetNsOffloadEnabled(bool enabled) override
    {
        (void)m_log.Record(std::string("SetNsOffloadEnabled(") + (enabled ? "true" : "false") + ")");
    }
    NTSTATUS InvalidateIpv6Addresses(ULONG firstIndex) override
    {
        return m_log.Record("InvalidateIpv6Addresses(" + std::to_string(firstIndex) + ")");
    }
    // Operations the offloads do not use are not recorded and so never appear in the log; the
    // NTSTATUS ones report STATUS_NOT_SUPPORTED.
    NTSTATUS ReadPhy(UINT32, UINT16&) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS WritePhy(UINT32, UINT16) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureMulticastAddressList(const UINT32*, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureEee() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS DeconfigureEee() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureLink(UINT32, UINT32, UINT32) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS DisableLowPowerLinkUp() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS JumboWorkaroundEnable() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS JumboWorkaroundDisable() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS CopyMacToPhy() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureWol() override { return STATUS_NOT_SUPPORTED; }
    void ArmWakeSources(const product_vask::PhyWakeSources&) override {}
    NTSTATUS ConfigureFlexibleFilter(ULONG, const kstd::Vector<UINT32>&, const kstd::Vector<UINT8>&) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    void ClearFlexibleFilters() override {}
    // Reports a wake reason of 0.
    UINT32 GetWakeReason() override { return 0; }
    NTSTATUS SaveWakeStatus() override { return STATUS_NOT_SUPPORTED; }

private:
    OffloadCallLog& m_log;
};

// Records the one operation the offloads use; every other one is a fault.
class OffloadReceiveControl final : public HardwareReceiveControlRegister {
public:
    explicit OffloadReceiveControl(OffloadCallLog& log) : m_log(log) {}

    // Only this operation is recorded, so it is the only receive-control call that can be failed
    // with FailOn.
    NTSTATUS AcceptBroadcast() override { return m_log.Record("AcceptBroadcast()"); }
    NTSTATUS DiscardBroadcast() override { return Unexpected("DiscardBroadcast"); }
    NTSTATUS OpenReceive() override { return Unexpected("OpenReceive"); }
    NTSTATUS CloseReceive() override { return Unexpected("CloseReceive"); }
    NTSTATUS AcceptUnicastPromiscuous() override { return Unexpected("AcceptUnicastPromiscuous"); }
    NTSTATUS DiscardUnicastPromiscuous() override { return Unexpected("DiscardUnicastPromiscuous"); }
    NTSTATUS AcceptMulticastPromiscuous() override { return Unexpected("AcceptMulticastPromiscuous"); }
    NTSTATUS DiscardMulticastPromiscuous() override { return Unexpected("DiscardMulticastPromiscuous"); }
    NTSTATUS EnableStoringBadPackets() override { return Unexpected("EnableStoringBadPackets"); }
    NTSTATUS DisableStoringBadPackets() override { return Unexpected("DisableStoringBadPackets"); }
    NTSTATUS AcceptLongPackets() override { return Unexpected("AcceptLongPackets"); }
    NTSTATUS DiscardLongPackets() override { return Unexpected("DiscardLongPackets"); }
    NTSTATUS ConfigMulticastUnicastTableOffset(ULONG) override { return Unexpected("ConfigMulticastUnicastTableOffset"); }
    NTSTATUS PassMacControlFramesToHost() override { return Unexpected("PassMacControlFramesToHost"); }
    NTSTATUS DontPassMacControlFramesToHost() override { return Unexpected("DontPassMacControlFramesToHost"); }
    NTSTATUS StripEthernetCrcFromIncomingPackets() override { return Unexpected("StripEthernetCrcFromIncomingPackets"); }
    NTSTATUS DontStripEthernetCrcFromIncomingPackets() override
    {
        return Unexpected("DontStripEthernetCrcFromIncomingPackets");
    }
    NTSTATUS ConfigureReceiveBufferSize(ULONG) override { return Unexpected("ConfigureReceiveBufferSize"); }
    NTSTATUS SetDescriptorType(ULONG) override { return Unexpected("SetDescriptorType"); }

private:
    // ADD_FAILURE is non-fatal: the test continues, and the offload sees STATUS_NOT_SUPPORTED.
    NTSTATUS Unexpected(const char* name)
    {
        ADD_FAILURE() << name << " is not an operation of the offloads";
        return STATUS_NOT_SUPPORTED;
    }

    OffloadCallLog& m_log;
};

// An offload component under `root`, bound to the recording doubles.
template <typename Offload>
class OffloadTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        phy = kstd::MakeShared<OffloadPhy>(testing_support::sc_testTag, log);
        receiveControl = kstd::MakeShared<OffloadReceiveControl>(testing_support::sc_testTag, log);
        // The offload is created under the fixture's root, and both doubles share the fixture's
        // `log`.
        offload = kstd::MakeShared<Offload>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(phy && receiveControl && offload);
        // Bind receives the doubles as the Phy and HardwareReceiveControlRegister interface types.
        ASSERT_EQ(offload->Bind(kstd::SharedPointer<product_vask::Phy>(phy),
                                kstd::SharedPointer<HardwareReceiveControlRegister>(receiveControl)),
                  STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The offload is reset first so that it drops its references to the doubles before they
        // and the base fixture are torn down.
        offload.Reset();
        receiveControl.Reset();
        phy.Reset();
        MappedDeviceTest::TearDown();
    }
    // These are the messages that MappedDeviceTest's sink has recorded.
    std::vector<std::u16string> LogMessages() const { return sink->Messages(); }

    // Declared before the doubles, so it is destroyed after them even without TearDown; the
    // doubles hold a reference to it.
    OffloadCallLog log;
    kstd::SharedPointer<OffloadPhy> phy;
    kstd::SharedPointer<OffloadReceiveControl> receiveControl;
    kstd::SharedPointer<Offload> offload;
};

}  // namespace productvask_testing
