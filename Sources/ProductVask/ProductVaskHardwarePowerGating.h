#pragma once
// Dynamic power gating: whether the "DynamicPowerGating" keyword enables it,
// whether it is configured, and the pair of routines that configure and
// deconfigure it, chosen by whether the manageability firmware is active and
// chosen again on every change of that state.
//
// What the routines do is the least that keeps the state true: the first
// sets m_configured, the second clears it, each traces which routine ran;
// none touches a register, since no register of this controller is given to
// power gating here.
//
// Construct, Bind (the manageability interface; the keyword from the
// configuration store). No lock, as for ULP.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ManageabilityInterface.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Vask Power Gating".
class ProductVaskHardwarePowerGating final : public ObjectTreeNode {
public:
    using PowerGatingCallback = kstd::Callback<NTSTATUS()>;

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

    bool IsConfigured() const { return m_configured != FALSE; }
    const kstd::SharedPointer<PowerGatingCallback>& GetActiveConfigureCallback() const { return m_configureCallback; }
    const kstd::SharedPointer<PowerGatingCallback>& GetManageabilityConfigureCallback() const
    {
        return m_configureManageability;
    }
    const kstd::SharedPointer<PowerGatingCallback>& GetNoManageabilityConfigureCallback() const
    {
        return m_configureNoManageability;
    }

private:
    NTSTATUS ConfigureManageability();
    NTSTATUS DeconfigureManageability();
    NTSTATUS ConfigureNoManageability();
    NTSTATUS DeconfigureNoManageability();
    void ManageabilityStateChanged() { UpdatePowerGatingCallbacks(); }

    kstd::ClassSignature<0xB2> m_classSignature;
    BOOLEAN m_powerGatingRegistryKeyEnabled = TRUE;
    BOOLEAN m_configured = FALSE;
    kstd::SharedPointer<PowerGatingCallback> m_configureCallback;
    kstd::SharedPointer<PowerGatingCallback> m_deconfigureCallback;
    kstd::SharedPointer<PowerGatingCallback> m_configureManageability;
    kstd::SharedPointer<PowerGatingCallback> m_deconfigureManageability;
    kstd::SharedPointer<PowerGatingCallback> m_configureNoManageability;
    kstd::SharedPointer<PowerGatingCallback> m_deconfigureNoManageability;
    kstd::SharedPointer<ManageabilityInterface> m_manageability;
};

}  // namespace product_vask
