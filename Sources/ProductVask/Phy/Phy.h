#pragma once
// The PHY as the MAC components see it: they hold it as `m_phy` and never
// touch the PHY's registers themselves. Every operation that reaches the PHY
// takes the PHY ownership flag for its own length, so an operation never calls
// another one while it holds the flag. Slots without a name keep their places.
#include "HardwareAbstraction/Ipv4Address.h"
#include "HardwareAbstraction/Ipv6Address.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/PhyWakeSources.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace product_vask {

class Phy {
public:
    virtual ~Phy() = default;                                                                              // 0

    _Must_inspect_result_ virtual NTSTATUS ProgramIpv4Address(
        kstd::SharedPointer<hardware_abstraction::Ipv4Address>&& ipv4Address) = 0;                         // 1
    _Must_inspect_result_ virtual NTSTATUS ProgramIpv6Address(
        kstd::SharedPointer<hardware_abstraction::Ipv6Address>&& ipv6Address, ULONG index) = 0;            // 2
    virtual void SetArpOffloadEnabled(bool enabled) = 0;                                                   // 3
    virtual void SetNsOffloadEnabled(bool enabled) = 0;                                                    // 4
    // A PHY register by its full offset (page 0 registers by their number).
    _Must_inspect_result_ virtual NTSTATUS ReadPhy(UINT32 fullOffset, UINT16& value) = 0;                  // 5
    _Must_inspect_result_ virtual NTSTATUS WritePhy(UINT32 fullOffset, UINT16 value) = 0;                  // 6
    _Must_inspect_result_ virtual NTSTATUS ConfigureMulticastAddressList(const UINT32* mtaShadow,
                                                                         ULONG wordCount) = 0;             // 7
    // Programs the wake-up page when a wake source is armed.
    _Must_inspect_result_ virtual NTSTATUS ConfigureWol() = 0;                                             // 8
    // The sources' bits of the wake-up filter control shadow; nothing reaches
    // the PHY before ConfigureWol.
    virtual void ArmWakeSources(const PhyWakeSources& sources) = 0;                                        // 9
    // Writes flexible filter `index` (below 32): its pattern (4 bytes per
    // element, memory order) and its mask (one bit per pattern byte) into the
    // wake-up page, and sets its enable bit in the shadow words.
    _Must_inspect_result_ virtual NTSTATUS ConfigureFlexibleFilter(ULONG index, const kstd::Vector<UINT32>& pattern,
                                                                   const kstd::Vector<UINT8>& mask) = 0;   // 10
    _Must_inspect_result_ virtual NTSTATUS ConfigureEee() = 0;                                             // 11
    _Must_inspect_result_ virtual NTSTATUS DeconfigureEee() = 0;                                           // 12
    // Clears every flexible filter's enable bit in the shadow words.
    virtual void ClearFlexibleFilters() = 0;                                                               // 13
    // Which source woke the system, from the saved wake status (no register read).
    virtual UINT32 GetWakeReason() = 0;                                                                    // 14
    // After a wake: reads the PHY's wake status into the saved status and
    // clears it in the PHY.
    _Must_inspect_result_ virtual NTSTATUS SaveWakeStatus() = 0;                                           // 15
    // IPv6 address slots firstIndex to 3 are no longer answered for.
    _Must_inspect_result_ virtual NTSTATUS InvalidateIpv6Addresses(ULONG firstIndex) = 0;                 // 16
    virtual void ReservedOperation17() {}                                                                  // 17
    virtual void ReservedOperation18() {}                                                                  // 18
    virtual void ReservedOperation19() {}                                                                  // 19
    // Advertises the speed, duplex and pause abilities, restarts
    // auto-negotiation and, for waitAutoNeg 1, waits for it.
    _Must_inspect_result_ virtual NTSTATUS ConfigureLink(UINT32 speedDuplex, UINT32 flowControl,
                                                         UINT32 waitAutoNeg) = 0;                          // 20
    virtual void ReservedOperation21() {}                                                                  // 21
    virtual void ReservedOperation22() {}                                                                  // 22
    _Must_inspect_result_ virtual NTSTATUS DisableLowPowerLinkUp() = 0;                                    // 23
    virtual void ReservedOperation24() {}                                                                  // 24
    _Must_inspect_result_ virtual NTSTATUS JumboWorkaroundEnable() = 0;                                    // 25
    _Must_inspect_result_ virtual NTSTATUS JumboWorkaroundDisable() = 0;                                   // 26
    _Must_inspect_result_ virtual NTSTATUS CopyMacToPhy() = 0;                                             // 27
    virtual void ReservedOperation28() {}                                                                  // 28
    virtual void ReservedOperation29() {}                                                                  // 29
    virtual void ReservedOperation30() {}                                                                  // 30
    virtual void ReservedOperation31() {}                                                                  // 31

protected:
    Phy() = default;
    Phy(const Phy&) = delete;
    Phy& operator=(const Phy&) = delete;
};

}  // namespace product_vask
