#pragma once
// Small settings of the PHY's vendor pages 768, 769 and 772: the LED
// configuration and the SMBus address copied from the MAC, the port control
// bits, the NVM's list of PHY writes, the low-power link-up bits and the link
// veto.
//
// A part of the PHY object, which offers these operations and in whose name
// failures are reported. The first five use only the accessor's locked
// operations: their caller holds the PHY ownership for them. The two veto
// operations take it themselves. The LED and SMBus settings read their MAC
// registers straight from the window, which is mapped whenever the PHY is
// owned. Nothing here allocates.
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "ProductVask/ProductVaskHardwareNvm.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class ProductVaskPhy;

class ProductVaskPhySettings {
public:
    explicit ProductVaskPhySettings(ProductVaskPhy& phy) : m_phy(phy) {}
    ProductVaskPhySettings(const ProductVaskPhySettings&) = delete;
    ProductVaskPhySettings& operator=(const ProductVaskPhySettings&) = delete;

    // Every reference is required (STATUS_INVALID_PARAMETER).
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                        kstd::SharedPointer<ProductVaskHardwareNvm> nvm);
    void Unbind();

    // Ownership held by the caller.
    // 768.30 = the low 16 bits of the MAC's LED control (0xE00).
    _Must_inspect_result_ NTSTATUS ConfigurePhyLed();
    // 769.17 gains bits 2 and 4.
    _Must_inspect_result_ NTSTATUS ConfigurePortControlRegister();
    // 768.26 takes the SMBus address and its selector from MAC register 0xC.
    _Must_inspect_result_ NTSTATUS ConfigureSmbusAddress();
    // Every entry of the NVM's list, in order; the first failed write ends it.
    _Must_inspect_result_ NTSTATUS ConfigureSwLcdParameters();
    // 768.25 loses bits 2 and 6 and, unless the PHY reset is blocked, gains bit 10.
    _Must_inspect_result_ NTSTATUS DisableLowPowerLinkUp();

    // Take the ownership themselves.
    // 772.26 bit 12, then 769.20 bit 6. Ignores the PHY-access block.
    _Must_inspect_result_ NTSTATUS EnablePhyLinkVeto();
    // Clears both veto bits; STATUS_DEVICE_NOT_READY (both still cleared) when
    // the veto was not on. Leaves the PHY alone while PHY access is blocked.
    _Must_inspect_result_ NTSTATUS DisablePhyLinkVeto();

private:
    bool IsBound() const;

    ProductVaskPhy& m_phy;
    kstd::SharedPointer<ProductVaskPhyAccessor> m_phyAccessor;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<ProductVaskHardwareNvm> m_nvm;
};

}  // namespace product_vask
