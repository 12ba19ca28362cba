#pragma once
// The controller's wake-on-LAN state as the adapter side sees it: the wake
// sources armed for the next sleep, the flexible filters the bitmap patterns
// became, and, after a wake, which source woke the system. The wake sources
// reach the PHY, which alone watches the wire while the host sleeps, when the
// wake-up is armed on the way into the low-power state.
#include "Platform/Ntddk.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

// The controller's wake capabilities, as the adapter side reads them.
struct WakeCapabilities {
    UINT16 numberOfFlexibleFilters;
    // Bytes of pattern per filter, one mask bit each.
    UINT16 flexibleFilterSize;
    BOOLEAN magicPacket;
    BOOLEAN linkStatusChange;
    BOOLEAN bitmapPattern;
    BOOLEAN unicast;
    BOOLEAN multicast;
    BOOLEAN broadcast;
};

// The wake reasons, as the PHY's wake status decodes them.
enum WakeReason : UINT32 {
    WakeReasonUnknown = 0,
    WakeReasonOperatingSystem = 1,
    WakeReasonLinkStatusChange = 2,
    WakeReasonMagicPacket = 3,
    WakeReasonPacketFilter = 4,
    WakeReasonBitmapPattern = 5,
};

class HardwareWolPatterns {
public:
    virtual ~HardwareWolPatterns() = default;                                                  // 0

    virtual const WakeCapabilities& GetWakeCapabilities() const = 0;                           // 1
    virtual void SetMagicPacketWakeEnabled(bool enabled) = 0;                                  // 2
    virtual void SetLinkStatusChangeWakeEnabled(bool enabled) = 0;                             // 3
    virtual void SetUnicastWakeEnabled(bool enabled) = 0;                                      // 4
    virtual void SetMulticastWakeEnabled(bool enabled) = 0;                                    // 5
    virtual void SetBroadcastWakeEnabled(bool enabled) = 0;                                    // 6
    virtual bool GetPacketFilterWakeEnabled() const = 0;                                       // 7
    // Flexible filter `index` from its pattern (flexible-filter size / 4
    // elements) and mask (size / 8 bytes), written into the PHY and enabled;
    // `id` names the wake pattern it came from.
    _Must_inspect_result_ virtual NTSTATUS ConfigureFlexibleFilter(ULONG index, UINT32 id,
                                                                   const kstd::Vector<UINT32>& pattern,
                                                                   const kstd::Vector<UINT8>& mask) = 0;  // 8
    // No flexible filter is enabled any more.
    virtual void ClearFlexibleFilters() = 0;                                                   // 9
    // Hands the armed sources to the PHY and programs its wake-up page: the
    // last step into a low-power state with wake.
    _Must_inspect_result_ virtual NTSTATUS ArmWake() = 0;                                      // 10
    // After a wake: the PHY's wake status saved, and the reason kept.
    _Must_inspect_result_ virtual NTSTATUS SaveWakeReason() = 0;                               // 11
    virtual void PreventOwnershipTransfer() = 0;                                               // 12
    virtual UINT32 GetWakeReason() = 0;                                                        // 13
    virtual kstd::WString WakeReasonToString(UINT32 reason) const = 0;                         // 14
    virtual void ReservedOperation15() {}                                                      // 15
    virtual void ReservedOperation16() {}                                                      // 16
    virtual void ReservedOperation17() {}                                                      // 17
    virtual void ReservedOperation18() {}                                                      // 18
    virtual void ReservedOperation19() {}                                                      // 19

protected:
    HardwareWolPatterns() = default;
    HardwareWolPatterns(const HardwareWolPatterns&) = delete;
    HardwareWolPatterns& operator=(const HardwareWolPatterns&) = delete;
};

}  // namespace hardware_abstraction
