#pragma once
// Ultra-low power: whether the "ULPMode" keyword enables it, and the pair of
// routines that enter and leave it, chosen by whether the manageability
// firmware is active (with the firmware the PHY stays reachable to it, so
// the routines differ). The pair is chosen again on every change of the
// manageability state.
//
// What the routines do is the least that keeps the state true: each records
// whether ULP is entered and traces which routine ran; none touches a
// register, since no register of this controller is given to ULP here.
//
// Construct, Bind (the manageability interface; the keyword from the
// configuration store). No lock: the pair is replaced only by the binding and
// by the manageability callbacks, which run one at a time.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/HardwareUlp.h"
#include "ProductVask/ManageabilityInterface.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Vask ULP".
class ProductVaskHardwareUlp final : public HardwareUlp, public ObjectTreeNode {
public:
    using UlpCallback = kstd::Callback<NTSTATUS()>;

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
    bool IsInUlp() const { return m_inUlp; }
    const kstd::SharedPointer<UlpCallback>& GetActiveEnableCallback() const { return m_enableCallback; }
    const kstd::SharedPointer<UlpCallback>& GetActiveDisableCallback() const { return m_disableCallback; }
    const kstd::SharedPointer<UlpCallback>& GetManageabilityEnableCallback() const { return m_enableManageability; }
    const kstd::SharedPointer<UlpCallback>& GetNoManageabilityEnableCallback() const { return m_enableNoManageability; }

private:
    NTSTATUS EnableUlpManageability();
    NTSTATUS DisableUlpManageability();
    NTSTATUS EnableUlpNoManageability();
    NTSTATUS DisableUlpNoManageability();
    void ManageabilityStateChanged() { UpdateUlpCallbacks(); }

    kstd::ClassSignature<0xA5> m_classSignature;
    BOOLEAN m_ulpRegistryKeyEnabled = TRUE;
    kstd::SharedPointer<UlpCallback> m_enableCallback;
    kstd::SharedPointer<UlpCallback> m_disableCallback;
    kstd::SharedPointer<UlpCallback> m_enableManageability;
    kstd::SharedPointer<UlpCallback> m_disableManageability;
    kstd::SharedPointer<UlpCallback> m_enableNoManageability;
    kstd::SharedPointer<UlpCallback> m_disableNoManageability;
    kstd::SharedPointer<ManageabilityInterface> m_manageability;
    bool m_inUlp = false;
};

}  // namespace product_vask
