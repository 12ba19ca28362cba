#pragma once
// A PHY that does nothing, for components that only keep their PHY reference.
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
};

}  // namespace productvask_testing
