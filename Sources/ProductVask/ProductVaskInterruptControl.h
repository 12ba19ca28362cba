#pragma once
// One interrupt source: an owner's callback bound to a fixed set of the
// controller's causes. Bind registers the pair with the interrupt dispatcher,
// which enables the causes; the destructor unregisters it. Made only by the
// interrupts factory.
//
// DisableInterrupt and EnableInterrupt take no lock: each is one interlocked
// change of the hardware control's enabled set and one register write. A
// disabled source is enabled again by the next dispatched interrupt, whose DPC
// unmasks every registered cause.
#include "BrennHardware/BrennHardwareInterruptControl.h"
#include "HardwareAbstraction/InterruptControl.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ProductVaskInterruptDispatcher.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

// Tree node named by its maker; not dumpable.
class ProductVaskInterruptControl final : public ObjectTreeNode, public InterruptControl {
public:
    ProductVaskInterruptControl(ObjectTreeNode* parent, const kstd::WString& name, ULONG causeMask);
    ~ProductVaskInterruptControl() override;

    // An empty reference is reported and refused with STATUS_INVALID_PARAMETER;
    // a refused registration is reported and its status returned.
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<ProductVaskInterruptDispatcher> interruptDispatcher,
        kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl> hardwareInterruptControl,
        kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback);

    NTSTATUS DisableInterrupt() override;
    NTSTATUS EnableInterrupt() override;

    ULONG GetCauseMask() const { return m_causeMask; }

private:
    kstd::ClassSignature<0x69> m_classSignature;
    kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl> m_hardwareInterruptControl;
    kstd::SharedPointer<ProductVaskInterruptDispatcher> m_interruptDispatcher;
    kstd::SharedPointer<InterruptAssertedCallback> m_interruptAssertedCallback;
    const ULONG m_causeMask;
};

}  // namespace product_vask
