#pragma once
// Dynamic power gating: whether the "DynamicPowerGating" keyword enables it,
// whether it is configured, and the pair of routines that configure and
// deconfigure it, chosen by whether the manageability firmware is active and
// chosen again on every change of that state (the shared part of ULP and
// power gating, ProductVaskHardwarePowerFeature: configured is its entered
// state).
//
// Construct, Bind (the manageability interface; the keyword from the
// configuration store).
#include "Platform/Ntddk.h"
#include "ProductVask/ManageabilityInterface.h"
#include "ProductVask/ProductVaskHardwarePowerFeature.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Vask Power Gating".
class ProductVaskHardwarePowerGating final : public ProductVaskHardwarePowerFeature {
public:
    using PowerGatingCallback = Routine;

    explicit ProductVaskHardwarePowerGating(ObjectTreeNode* parent);
    ~ProductVaskHardwarePowerGating() override;

    // As ProductVaskHardwareUlp::Bind, with "DynamicPowerGating".
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ManageabilityInterface> manageability);

    // The active pair's first or second routine; nothing while power gating
    // is not enabled or before Bind.
    _Must_inspect_result_ NTSTATUS ConfigurePowerGating();
    _Must_inspect_result_ NTSTATUS DeconfigurePowerGating();

    void UpdatePowerGatingCallbacks();

    // "m_powerGatingRegistryKeyEnabled", then "m_configured".
    void Dump(DumpWriter& writer) override;

    bool IsPowerGatingRegistryKeyEnabled() const { return m_powerGatingRegistryKeyEnabled != FALSE; }
    bool IsConfigured() const { return IsEntered(); }
    const kstd::SharedPointer<PowerGatingCallback>& GetActiveConfigureCallback() const
    {
        return GetActiveEnterRoutine();
    }
    const kstd::SharedPointer<PowerGatingCallback>& GetManageabilityConfigureCallback() const
    {
        return GetFirmwareEnterRoutine();
    }
    const kstd::SharedPointer<PowerGatingCallback>& GetNoManageabilityConfigureCallback() const
    {
        return GetNoFirmwareEnterRoutine();
    }

private:
    kstd::ClassSignature<0xB2> m_classSignature;
    BOOLEAN m_powerGatingRegistryKeyEnabled = TRUE;
};

}  // namespace product_vask
