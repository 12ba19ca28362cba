// Carries a neighbour-solicitation offload request from the adapter side to the PHY.
// EnableNsOffload validates the whole list in CheckList, makes the receive control register accept
// broadcast, writes each address that is not unspecified to consecutive PHY slots through
// WriteIpv6ToHardware, clears the slots past the last one written and then switches answering on.
// DisableNsOffload only switches answering off. The PHY and receive control register references
// and m_enabled are the only state these methods share.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareNsOffload

#include "ProductVask/ProductVaskHardwareNsOffload.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

using hardware_abstraction::HardwareNsOffloadParameters;
using hardware_abstraction::Ipv6Address;

ProductVaskHardwareNsOffload::ProductVaskHardwareNsOffload(ObjectTreeNode* parent)
    : ProductVaskHardwareProtocolOffload(kstd::WString(u"Vask NS Offload"), parent)
{
}

ProductVaskHardwareNsOffload::~ProductVaskHardwareNsOffload() = default;

NTSTATUS ProductVaskHardwareNsOffload::DisableNsOffload()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareNsOffload::DisableNsOffload");
    // Only the PHY is needed to switch answering off, so an empty receive control register does
    // not block disabling.
    if (!m_phy) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    m_phy->SetNsOffloadEnabled(false);
    m_enabled = false;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareNsOffload::CheckList(const kstd::Vector<kstd::SharedPointer<HardwareNsOffloadParameters>>& list)
{
    // Counts across all records, so the limit applies to the whole request: records with 3 and 2
    // real addresses give 5, above the 4 slots, and the request is refused before any register is
    // written.
    ULONG addressCount = 0;
    for (SIZE_T recordIndex = 0; recordIndex < list.GetSize(); ++recordIndex) {
        const kstd::SharedPointer<HardwareNsOffloadParameters>& record = list[recordIndex];
        if (!record) {
            REPORT_NULL_POINTER(this, TraceFlagHardware, record);
            return STATUS_INVALID_PARAMETER;
        }
        for (SIZE_T i = 0; i < record->targetIpv6Addresses.GetSize(); ++i) {
            const kstd::SharedPointer<Ipv6Address>& ipv6Address = record->targetIpv6Addresses[i];
            if (!ipv6Address) {
                REPORT_NULL_POINTER(this, TraceFlagHardware, ipv6Address);
                return STATUS_INVALID_PARAMETER;
            }
            // Unspecified addresses are not counted because the write loop skips them and they
            // take no slot.
            if (!ipv6Address->IsUnspecified()) {
                ++addressCount;
            }
        }
    }
    if (addressCount > sc_ipv6AddressSlots) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: %u IPv6 addresses, the PHY holds %u", TraceInstanceName(this), TraceName(this), addressCount,
                  sc_ipv6AddressSlots);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareNsOffload::EnableNsOffload(
    const kstd::Vector<kstd::SharedPointer<HardwareNsOffloadParameters>>& list)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareNsOffload::EnableNsOffload");
    if (!m_phy || !m_receiveControlRegister) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (list.GetSize() == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: no NS offload record",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, CheckList(list))) {
        return status;
    }
    // Broadcast acceptance comes after the check, so a refused list changes nothing, and before
    // the slots are written; if it fails, the PHY slots stay as the previous enable left them.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->AcceptBroadcast())) {
        return status;
    }
    // Dense slot index: for [A, unspecified, B], A goes to slot 0 and B to slot 1, and the index
    // ends at 2. CheckList caps it at 4, so the UINT8 cannot wrap.
    UINT8 ipv6AddressIndex = 0;
    for (SIZE_T recordIndex = 0; recordIndex < list.GetSize(); ++recordIndex) {
        const auto& targetIpv6Addresses = list[recordIndex]->targetIpv6Addresses;
        for (SIZE_T i = 0; i < targetIpv6Addresses.GetSize(); ++i) {
            kstd::SharedPointer<Ipv6Address> ipv6Address = targetIpv6Addresses[i];
            if (ipv6Address->IsUnspecified()) {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                          u"%s %s: unspecified IPv6 address skipped", TraceInstanceName(this), TraceName(this));
                continue;
            }
            // A failure stops the loop with the slots before this one already rewritten and the
            // later ones still holding their earlier addresses, since the invalidation below is
            // not reached.
            if (CALL_FAILED(this, TraceFlagHardware, status,
                            WriteIpv6ToHardware(kstd::move(ipv6Address), ipv6AddressIndex))) {
                return status;
            }
            ++ipv6AddressIndex;
        }
    }
    // The slots an earlier enable wrote beyond this one's would still be
    // answered for: the host may no longer own those addresses.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->InvalidateIpv6Addresses(ipv6AddressIndex))) {
        return status;
    }
    // Answering is switched on only if at least one address was written; with none, the PHY keeps
    // its earlier answering setting, while m_enabled is still set.
    if (ipv6AddressIndex > 0) {
        m_phy->SetNsOffloadEnabled(true);
    }
    m_enabled = true;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareNsOffload::WriteIpv6ToHardware(kstd::SharedPointer<Ipv6Address> ipv6Address, UINT8 index)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareNsOffload::WriteIpv6ToHardware");
    if (!ipv6Address) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, ipv6Address);
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->ProgramIpv6Address(kstd::move(ipv6Address), index))) {
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace product_vask
