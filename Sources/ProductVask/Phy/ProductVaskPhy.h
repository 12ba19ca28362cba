#pragma once
// The PHY object: the one implementation of the PHY interface. It owns the
// register accessor, the proxy microcode loader and the flexible filters,
// arbitrates PHY access, resets the PHY, keeps the shadows of the wake-up and
// proxy control words and the flexible-filter enable table, and chooses the
// proxy configuration routine by the manageability state.
//
// PHY ownership has two parts, taken in this order for every guarded operation
// and given back in the reverse order: the driver-side owner, an interlocked
// word of this object that keeps two driver paths (two processors) from both
// believing they own the PHY, and the controller's software ownership flag
// (bit 5 of 0xF00), shared with the manageability firmware. Both are waited for
// with 1 ms busy stalls; neither is re-entrant, so an operation that holds the
// ownership uses the accessor's locked operations and never ReadPhy, WritePhy
// or another guarded operation. Nothing here sleeps.
//
// The flag and the firmware status are read straight from the mapped window;
// the PHY is used only between hardware preparation and release.
#include "HardwareAbstraction/RegisterWrapper.h"
#include "ObjectTree/EventHistory.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "ProductVask/Phy/PhyOwnershipGuard.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "ProductVask/Phy/ProductVaskPhyEee.h"
#include "ProductVask/Phy/ProductVaskPhyFlexibleFilters.h"
#include "ProductVask/Phy/ProductVaskPhySettings.h"
#include "ProductVask/Phy/ProductVaskPhyJumboWorkaround.h"
#include "ProductVask/Phy/ProductVaskPhyProxyOffload.h"
#include "ProductVask/Phy/ProductVaskPhyUcode.h"
#include "ProductVask/Phy/ProductVaskPhyWakeUpConfiguration.h"
#include "ProductVask/ProductVaskHardwareNvm.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "PHY operations".
class ProductVaskPhy final : public Phy, public ObjectTreeNode {
public:
    static constexpr ULONG sc_flexibleFilterCount = 32;
    // The flexible filter that woke the system: none.
    static constexpr UINT8 sc_noFlexibleFilter = 32;

    explicit ProductVaskPhy(ObjectTreeNode* parent);
    ~ProductVaskPhy() override;

    // Makes the accessor, the microcode loader and the flexible filters. The
    // first that cannot be made is reported and STATUS_NO_MEMORY returned.
    _Must_inspect_result_ NTSTATUS AllocateComponents();
    // After AllocateComponents (else STATUS_INVALID_DEVICE_STATE): keeps the
    // register window, the manageability interface, the NVM and the shared
    // device control register (the PHY reset, the link set-up and the
    // microcode loader's ECC switch change it through it), binds the
    // components (the accessor with `mdicAttemptCount`), makes the proxy
    // configuration callbacks, registers for manageability changes and chooses
    // the callbacks. An empty reference is reported and refused with
    // STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                        kstd::SharedPointer<ProductVaskManageabilityInterface>&& manageability,
                                        kstd::SharedPointer<ProductVaskHardwareNvm>&& nvm,
                                        kstd::SharedPointer<hardware_abstraction::RegisterWrapper>&& deviceControlRegister,
                                        ULONG mdicAttemptCount);
    // Makes the EEE change history (STATUS_NO_MEMORY, reported, when it or its
    // lock cannot be made). Without it EEE changes are only traced.
    _Must_inspect_result_ NTSTATUS Initialize(const kstd::SharedPointer<LockFactory>& lockFactory);

    // The ownership, as PhyOwnershipGuard takes and gives it back.
    // STATUS_SEMAPHORE_LIMIT_EXCEEDED when it stays held for 100 ms or the
    // hardware does not confirm the claim within 1000 ms.
    _Must_inspect_result_ NTSTATUS Acquire();
    void Release();

    NTSTATUS ProgramIpv4Address(kstd::SharedPointer<hardware_abstraction::Ipv4Address>&& ipv4Address) override;
    NTSTATUS ProgramIpv6Address(kstd::SharedPointer<hardware_abstraction::Ipv6Address>&& ipv6Address,
                                ULONG index) override;
    void SetArpOffloadEnabled(bool enabled) override { m_arpEnabled = enabled; }
    void SetNsOffloadEnabled(bool enabled) override { m_nsEnabled = enabled; }
    NTSTATUS InvalidateIpv6Addresses(ULONG firstIndex) override;
    NTSTATUS ReadPhy(UINT32 fullOffset, UINT16& value) override;
    NTSTATUS WritePhy(UINT32 fullOffset, UINT16 value) override;
    NTSTATUS ConfigureMulticastAddressList(const UINT32* mtaShadow, ULONG wordCount) override;
    void ArmWakeSources(const PhyWakeSources& sources) override;
    NTSTATUS ConfigureFlexibleFilter(ULONG index, const kstd::Vector<UINT32>& pattern,
                                     const kstd::Vector<UINT8>& mask) override;
    void ClearFlexibleFilters() override;
    // Reads the PHY's wake status registers into the saved status and clears them.
    NTSTATUS SaveWakeStatus() override;
    NTSTATUS ConfigureEee() override;
    NTSTATUS DeconfigureEee() override;
    NTSTATUS ConfigureLink(UINT32 speedDuplex, UINT32 flowControl, UINT32 waitAutoNeg) override;
    NTSTATUS DisableLowPowerLinkUp() override;
    NTSTATUS JumboWorkaroundEnable() override;
    NTSTATUS JumboWorkaroundDisable() override;
    NTSTATUS CopyMacToPhy() override;

    // CTRL bit 31 pulsed: 100 us set, 150 us after. Takes no ownership.
    _Must_inspect_result_ NTSTATUS ResetPhy();
    // True when the firmware does not allow a PHY reset (about 310 ms of
    // asking) or the override says so.
    bool CheckIfResetIsBlocked();
    // Bit 7 of 0xF00: the hardware does not configure the PHY by itself.
    _Must_inspect_result_ NTSTATUS PreventPhyConfigurationByHardware();
    // The callbacks of the current manageability state.
    void UpdatePhyCallbacks();
    // When set, CheckIfResetIsBlocked answers "blocked" without asking the firmware.
    void SetResetBlockedOverride(bool blocked) { m_resetBlockedOverride = blocked; }
    // The receive control register, for the jumbo workaround's CRC stripping.
    _Must_inspect_result_ NTSTATUS BindReceiveControlRegister(
        kstd::SharedPointer<hardware_abstraction::RegisterWrapper>&& receiveControlRegister);
    // When set, the programming operations that honour it (EEE, the link veto
    // switched off, the wake-up and address copies) leave the PHY alone.
    void SetBlockPhyAccess(bool blocked) { m_blockPhyAccess = blocked; }
    bool IsPhyAccessBlocked() const { return m_blockPhyAccess; }

    // The wake-up page (the wake-up configuration does the work).
    NTSTATUS ConfigureWol() override { return m_wakeUpConfiguration->ConfigureWol(); }
    bool IsPhyWakesEnabled() const { return m_wakeUpConfiguration->IsPhyWakesEnabled(); }
    _Must_inspect_result_ NTSTATUS EnableWol() { return m_wakeUpConfiguration->EnableWol(); }
    UINT32 GetWakeReason() override { return m_wakeUpConfiguration->GetWakeReason(); }
    // The flexible filter that woke the system last (sc_noFlexibleFilter: none decoded yet).
    UINT8 GetFlexFilterHit() const { return m_flexFilterHit; }
    // Whether the wake-up receive control asks for its bit 5.
    void SetRctlBit5Requested(bool requested) { m_rctlBit5Requested = requested ? 1 : 0; }
    // The wake status read from the PHY after a wake; all zero when no wake source fired.
    void SaveWakeStatus(UINT16 status, UINT16 status2, UINT16 status3, UINT16 status4);

    // PHY settings (ProductVaskPhySettings). The caller holds the ownership for
    // the first five; the veto operations take it themselves.
    _Must_inspect_result_ NTSTATUS ConfigurePhyLed() { return m_settings.ConfigurePhyLed(); }
    _Must_inspect_result_ NTSTATUS ConfigurePortControlRegister() { return m_settings.ConfigurePortControlRegister(); }
    _Must_inspect_result_ NTSTATUS ConfigureSmbusAddress() { return m_settings.ConfigureSmbusAddress(); }
    _Must_inspect_result_ NTSTATUS ConfigureSwLcdParameters() { return m_settings.ConfigureSwLcdParameters(); }
    _Must_inspect_result_ NTSTATUS DisableLowPowerLinkUpLocked() { return m_settings.DisableLowPowerLinkUp(); }
    _Must_inspect_result_ NTSTATUS EnablePhyLinkVeto() { return m_settings.EnablePhyLinkVeto(); }
    _Must_inspect_result_ NTSTATUS DisablePhyLinkVeto() { return m_settings.DisablePhyLinkVeto(); }

    // EEE support as the last ConfigureEee found it.
    const ProductVaskPhyEee& GetEee() const { return m_eee; }
    // Adds the text to the EEE change history, when there is one.
    void RecordEeeChange(const kstd::WString& text);
    const kstd::SharedPointer<EventHistory>& GetEeeHistory() const { return m_eeeHistory; }

    // On the way into a low-power state, once the ARP and NS requests and
    // addresses are set: the proxy set-up of the manageability state, then
    // proxy mode (which does nothing unless the PHY itself was set up).
    _Must_inspect_result_ NTSTATUS ConfigureProxyOffload() { return m_proxyOffload.ConfigureProxyOffload(); }
    _Must_inspect_result_ NTSTATUS EnableProxyMode() { return m_proxyOffload.EnableProxyMode(); }
    const ProductVaskPhyProxyOffload& GetProxyOffload() const { return m_proxyOffload; }

    void Dump(DumpWriter& writer) override;

    const kstd::SharedPointer<ProductVaskPhyAccessor>& GetPhyAccessor() const { return m_phyAccessor; }
    const kstd::SharedPointer<ProductVaskPhyUcode>& GetPhyUcode() const { return m_phyUcode; }
    const kstd::SharedPointer<ProductVaskPhyFlexibleFilters>& GetPhyFlexibleFilters() const
    {
        return m_phyFlexibleFilters;
    }
    const kstd::SharedPointer<ProductVaskPhyWakeUpConfiguration>& GetWakeUpConfiguration() const
    {
        return m_wakeUpConfiguration;
    }
    // The shadow word and bit that enable flexible filter `index` (below 32).
    UINT16* GetFlexibleFilterEnableWord(ULONG index) const;
    UINT8 GetFlexibleFilterEnableBit(ULONG index) const;
    // The shadow words as the wake arming left them.
    UINT16 GetWakeUpFilterControl() const { return m_wufcRegister; }
    // The saved wake status word `index` (0 to 3).
    UINT16 GetSavedWakeStatus(ULONG index) const;
    // The routine the proxy offload set-up runs now.
    const kstd::SharedPointer<kstd::Callback<NTSTATUS()>>& GetProxyConfigurationCallback() const
    {
        return m_proxyConfigurationCallback;
    }

private:
    // Parts of this object in classes of their own: they use its shadows.
    friend class ProductVaskPhyWakeUpConfiguration;
    friend class ProductVaskPhyProxyOffload;

    using ProxyConfigurationCallback = kstd::Callback<NTSTATUS()>;

    _Must_inspect_result_ NTSTATUS ConfigureSpeedAndDuplex(UINT16 linkSpeedAdvertisement, UINT32 flowControl);
    _Must_inspect_result_ NTSTATUS WaitForAutoNegotiationToComplete(UINT32 waitAutoNeg);
    NTSTATUS AcquireHardwareFlag();
    // The proxy set-up through the firmware and in the PHY: built with the proxy offload.
    NTSTATUS ConfigureProxyOffloadManageability();
    NTSTATUS ConfigureProxyOffloadPhy();
    void ManageabilityStateChanged();
    bool IsMapped() const { return m_mmioAccessor && m_mmioAccessor->GetBaseAddress() != nullptr; }

    struct FlexibleFilterEnable {
        UINT16* word;
        UINT8 bit;
    };

    kstd::ClassSignature<0x92> m_classSignature;
    kstd::SharedPointer<ProxyConfigurationCallback> m_proxyConfigurationCallback;
    kstd::SharedPointer<ProxyConfigurationCallback> m_proxyConfigurationManageabilityCallback;
    kstd::SharedPointer<ProxyConfigurationCallback> m_proxyConfigurationPhyCallback;
    kstd::SharedPointer<ProxyConfigurationCallback> m_secondCallback;
    kstd::SharedPointer<ProxyConfigurationCallback> m_secondManageabilityCallback;
    kstd::SharedPointer<ProxyConfigurationCallback> m_secondPhyCallback;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<EventHistory> m_eeeHistory;
    kstd::SharedPointer<ProductVaskManageabilityInterface> m_manageability;
    kstd::SharedPointer<ProductVaskHardwareNvm> m_nvm;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> m_deviceControlRegister;
    kstd::SharedPointer<ProductVaskPhyAccessor> m_phyAccessor;
    kstd::SharedPointer<ProductVaskPhyUcode> m_phyUcode;
    kstd::SharedPointer<ProductVaskPhyFlexibleFilters> m_phyFlexibleFilters;
    kstd::SharedPointer<ProductVaskPhyWakeUpConfiguration> m_wakeUpConfiguration;
    kstd::SharedPointer<ProductVaskPhyJumboWorkaround> m_jumboWorkaround;
    bool m_arpEnabled = false;
    bool m_nsEnabled = false;
    bool m_ucodeLoaded = false;
    bool m_blockPhyAccess = false;
    bool m_resetBlockedOverride = false;
    // The EEE switching with its two support flags, and the PHY settings.
    ProductVaskPhyEee m_eee{*this};
    ProductVaskPhySettings m_settings{*this};
    UINT16 m_proxyCtrl = 0;
    UINT16 m_proxyCtrl2 = 0;
    UINT8 m_rctlBit5Requested = 0;
    UINT16 m_wucRegister = 0;
    UINT16 m_wufcRegister = 0;
    UINT16 m_wufc2Register = 0;
    UINT16 m_wufc3Register = 0;
    UINT16 m_wufc4Register = 0;
    UINT16 m_wakeStatus = 0;
    UINT16 m_wakeStatus2 = 0;
    UINT16 m_wakeStatus3 = 0;
    UINT16 m_wakeStatus4 = 0;
    UINT8 m_flexFilterHit = sc_noFlexibleFilter;
    FlexibleFilterEnable m_flexibleFilterEnable[sc_flexibleFilterCount] = {};
    // 1 while a driver path owns the PHY; changed only by interlocked operations.
    kstd::InterlockedULong m_driverOwner;
    // The proxy offload operations, on the members above.
    ProductVaskPhyProxyOffload m_proxyOffload{*this};
};

}  // namespace product_vask
