#pragma once
// Ultra-low power: whether the "ULPMode" keyword enables it, and the pair of
// routines that enter and leave it, chosen by whether the manageability
// firmware is active and chosen again on every change of that state (the
// shared part of ULP and power gating, ProductVaskHardwarePowerFeature).
//
// Construct, Bind (the manageability interface; the keyword from the
// configuration store).
#include "Platform/Ntddk.h"
#include "ProductVask/HardwareUlp.h"
#include "ProductVask/ManageabilityInterface.h"
#include "ProductVask/ProductVaskHardwarePowerFeature.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Vask ULP".
class ProductVaskHardwareUlp final : public HardwareUlp, public ProductVaskHardwarePowerFeature {
public:
    using UlpCallback = Routine;

    explicit ProductVaskHardwareUlp(ObjectTreeNode* parent);
    ~ProductVaskHardwareUlp() override;

    // Keeps the manageability interface, reads "ULPMode", makes both pairs,
    // registers for manageability changes and chooses the active pair. An
    // empty interface is reported and refused with STATUS_INVALID_PARAMETER,
    // callbacks that cannot be made give STATUS_NO_MEMORY.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ManageabilityInterface> manageability);

    // The active pair's first or second routine; nothing while ULP is not
    // enabled or before Bind.
    NTSTATUS EnableUlp() override;
    NTSTATUS DisableUlp() override;

    void UpdateUlpCallbacks();

    // "m_ulpRegistryKeyEnabled".
    void Dump(DumpWriter& writer) override;

    bool IsUlpRegistryKeyEnabled() const { return m_ulpRegistryKeyEnabled != FALSE; }
    bool IsInUlp() const { return IsEntered(); }
    const kstd::SharedPointer<UlpCallback>& GetActiveEnableCallback() const { return GetActiveEnterRoutine(); }
    const kstd::SharedPointer<UlpCallback>& GetActiveDisableCallback() const { return GetActiveLeaveRoutine(); }
    const kstd::SharedPointer<UlpCallback>& GetManageabilityEnableCallback() const { return GetFirmwareEnterRoutine(); }
    const kstd::SharedPointer<UlpCallback>& GetNoManageabilityEnableCallback() const
    {
        return GetNoFirmwareEnterRoutine();
    }

private:
    kstd::ClassSignature<0xA5> m_classSignature;
    BOOLEAN m_ulpRegistryKeyEnabled = TRUE;
};

}  // namespace product_vask
