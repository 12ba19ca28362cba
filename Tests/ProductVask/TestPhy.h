/*
 * Stands in for the PHY wherever a component needs a product_vask::Phy. The address, link, EEE and
 * jumbo operations refuse with STATUS_NOT_SUPPORTED, while CopyMacToPhy and SaveWakeStatus
 * succeed. The remaining members record their calls and arguments in public fields, which tests
 * read afterwards or preset to choose the answers.
 */
#pragma once
// A PHY that does nothing, for components that only keep their PHY reference.
// The wake operations keep what they were given and answer the wake reason a
// test sets; the multicast tables handed over are kept too.
#include <vector>

#include "ProductVask/Phy/Phy.h"

namespace productvask_testing {

class TestPhy final : public product_vask::Phy {
public:
    NTSTATUS ProgramIpv4Address(kstd::SharedPointer<hardware_abstraction::Ipv4Address>&&) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS ProgramIpv6Address(kstd::SharedPointer<hardware_abstraction::Ipv6Address>&&, ULONG) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    void SetArpOffloadEnabled(bool) override {}
    void SetNsOffloadEnabled(bool) override {}
    NTSTATUS InvalidateIpv6Addresses(ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ReadPhy(UINT32, UINT16&) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS WritePhy(UINT32, UINT16) override { return STATUS_NOT_SUPPORTED; }
    // Copies wordCount words out of mtaShadow, so the caller may reuse its buffer. The answer
    // stays STATUS_NOT_SUPPORTED until a test sets configureMulticastStatus.
    NTSTATUS ConfigureMulticastAddressList(const UINT32* mtaShadow, ULONG wordCount) override
    {
        multicastTables.emplace_back(mtaShadow, mtaShadow + wordCount);
        return configureMulticastStatus;
    }
    // Counts the call even though it reports STATUS_NOT_SUPPORTED, so a test can see that EEE was
    // attempted.
    NTSTATUS ConfigureEee() override
    {
        ++configureEeeCalls;
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS DeconfigureEee() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureLink(UINT32, UINT32, UINT32) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS DisableLowPowerLinkUp() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS JumboWorkaroundEnable() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS JumboWorkaroundDisable() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS CopyMacToPhy() override { return STATUS_SUCCESS; }

    NTSTATUS ConfigureWol() override
    {
        ++configureWolCalls;
        return configureWolStatus;
    }
    // Keeps only the latest sources; each call overwrites the previous ones.
    void ArmWakeSources(const product_vask::PhyWakeSources& sources) override { armedSources = sources; }
    // Records a filter only when flexibleFilterStatus is success, and keeps only its index and
    // sizes, not the pattern or mask contents. A test that presets a failure therefore sees the
    // list unchanged.
    NTSTATUS ConfigureFlexibleFilter(ULONG index, const kstd::Vector<UINT32>& pattern,
                                     const kstd::Vector<UINT8>& mask) override
    {
        if (flexibleFilterStatus == STATUS_SUCCESS) {
            flexibleFilters.push_back({index, pattern.GetSize(), mask.GetSize()});
        }
        return flexibleFilterStatus;
    }
    void ClearFlexibleFilters() override { flexibleFilters.clear(); }
    UINT32 GetWakeReason() override { return wakeReason; }
    NTSTATUS SaveWakeStatus() override
    {
        ++saveWakeStatusCalls;
        return STATUS_SUCCESS;
    }

    // One entry per accepted filter: its index, the count of UINT32 pattern elements and the count
    // of mask bytes.
    struct FlexibleFilter {
        ULONG index;
        SIZE_T patternElements;
        SIZE_T maskBytes;
    };
    // Every multicast table handed over, in order, and the answer to each.
    std::vector<std::vector<UINT32>> multicastTables;
    NTSTATUS configureMulticastStatus = STATUS_NOT_SUPPORTED;
    UINT32 wakeReason = 0;
    product_vask::PhyWakeSources armedSources;
    std::vector<FlexibleFilter> flexibleFilters;
    NTSTATUS flexibleFilterStatus = STATUS_SUCCESS;
    NTSTATUS configureWolStatus = STATUS_SUCCESS;
    int configureWolCalls = 0;
    int saveWakeStatusCalls = 0;
    int configureEeeCalls = 0;
};

}  // namespace productvask_testing
