#pragma once
// The proxy offload operations of the PHY object: the host's IPv4 and IPv6
// addresses written into the wake-up page, and the ARP and neighbour-
// solicitation answering set up for the sleep that follows, either in the PHY
// (microcode into page 802, proxy control words, then proxy mode) or through
// the manageability firmware (microcode into the transmit packet buffer, the
// host-to-management bits), by the routine the manageability state chose.
//
// It works on the PHY object's own state (the ARP and NS requests, the
// microcode-loaded flag, the proxy control shadows, the PHY-access block) and
// reports as the PHY object does. The PHY routines hold the ownership flag for
// their whole sequence and use only the accessor's locked operations; none may
// be called while the caller holds a guard.
#include "HardwareAbstraction/Ipv4Address.h"
#include "HardwareAbstraction/Ipv6Address.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "ProductVask/Phy/ProductVaskPhyUcode.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class ProductVaskPhy;

class ProductVaskPhyProxyOffload final {
public:
    // The PHY keeps one IPv4 address and these many IPv6 addresses.
    static constexpr ULONG sc_ipv6AddressSlots = 4;

    // Works on the members of `phy`, which it may not use before the PHY is bound.
    explicit ProductVaskPhyProxyOffload(ProductVaskPhy& phy);
    ProductVaskPhyProxyOffload(const ProductVaskPhyProxyOffload&) = delete;
    ProductVaskPhyProxyOffload& operator=(const ProductVaskPhyProxyOffload&) = delete;

    // Clears the proxy state, then runs the chosen routine when ARP or NS
    // answering is requested and PHY access is not blocked.
    _Must_inspect_result_ NTSTATUS ConfigureProxyOffload();
    _Must_inspect_result_ NTSTATUS ConfigureProxyOffloadManageability();
    // STATUS_DEVICE_NOT_READY, traced only, while the PHY's proxy is not ready
    // (bit 15 of the proxy control word clear).
    _Must_inspect_result_ NTSTATUS ConfigureProxyOffloadPhy();
    // The ARP and NS bits of the two proxy control words from the requests.
    _Must_inspect_result_ NTSTATUS SetProxyOffloadBits(UINT16& proxyCtrl, UINT16& proxyCtrl2);
    // Proxy mode on, only after the PHY routine loaded the microcode.
    _Must_inspect_result_ NTSTATUS EnableProxyMode();
    // The address references are released on every path.
    _Must_inspect_result_ NTSTATUS ProgramIpv4Address(kstd::SharedPointer<hardware_abstraction::Ipv4Address>&& ipv4Address);
    // An index of 4 or more: STATUS_INVALID_PARAMETER without PHY access or report.
    _Must_inspect_result_ NTSTATUS ProgramIpv6Address(kstd::SharedPointer<hardware_abstraction::Ipv6Address>&& ipv6Address,
                                                      ULONG index);
    // The IPv6 slots from firstIndex on are no longer answered for: their
    // valid bits are cleared (nothing to do from 4 on).
    _Must_inspect_result_ NTSTATUS InvalidateIpv6Addresses(ULONG firstIndex);

    // The proxy state: programmed in the PHY, with the control words written.
    bool IsUcodeLoaded() const { return m_ucodeLoaded; }
    UINT16 GetProxyCtrl() const { return m_proxyCtrl; }
    UINT16 GetProxyCtrl2() const { return m_proxyCtrl2; }

private:
    using ProxyConfigurationCallback = kstd::Callback<NTSTATUS()>;

    ProductVaskPhy& m_phy;
    // The PHY object's members.
    const kstd::SharedPointer<ProxyConfigurationCallback>& m_proxyConfigurationCallback;
    const kstd::SharedPointer<os_resources::MappedRegisterWindow>& m_mmioAccessor;
    const kstd::SharedPointer<ProductVaskPhyAccessor>& m_phyAccessor;
    const kstd::SharedPointer<ProductVaskPhyUcode>& m_phyUcode;
    const bool& m_arpEnabled;
    const bool& m_nsEnabled;
    const bool& m_blockPhyAccess;
    bool& m_ucodeLoaded;
    UINT16& m_proxyCtrl;
    UINT16& m_proxyCtrl2;
};

}  // namespace product_vask
