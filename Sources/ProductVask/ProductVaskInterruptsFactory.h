#pragma once
// The controller's interrupt machinery: the interrupt dispatcher and the
// hardware interrupt control over the interrupt registers, and the sources
// handed to the rings and the link (each registered with the dispatcher and
// its causes enabled when it is handed out). It forwards the framework's
// hardware and power events to the dispatcher, and on every D0 entry masks
// every cause and turns auto-masking off.
//
// No lock of its own: the sources' registrations are serialised by the
// dispatcher.
#include "BrennHardware/BrennHardwareInterruptControl.h"
#include "HardwareAbstraction/InterruptControl.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsInterruptsPool.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ProductVaskInterruptDispatcher.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Vask MSI/Legacy Interrupts factory".
class ProductVaskInterruptsFactory final : public ObjectTreeNode, public InterruptsFactory {
public:
    explicit ProductVaskInterruptsFactory(ObjectTreeNode* parent);
    ~ProductVaskInterruptsFactory() override;

    // Makes the dispatcher and the hardware interrupt control; STATUS_NO_MEMORY
    // (reported) when one cannot be made. Before Bind.
    _Must_inspect_result_ NTSTATUS AllocateComponents();
    // An empty accessor or OS services is reported and refused with
    // STATUS_INVALID_PARAMETER, a factory without its components with
    // STATUS_INVALID_DEVICE_STATE; a failing dispatcher or hardware-control
    // Bind gives its status.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                        kstd::SharedPointer<os_resources::OsInterruptsPoolInterface>&& interruptsPool,
                                        kstd::SharedPointer<os_services::OsServices>&& osServices);

    kstd::SharedPointer<InterruptControl> AllocateRxInterrupt(
        ULONG queueId, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback,
        ObjectTreeNode* parent) override;
    kstd::SharedPointer<InterruptControl> AllocateTxInterrupt(
        ULONG queueId, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback,
        ObjectTreeNode* parent) override;
    kstd::SharedPointer<InterruptControl> AllocateLinkInterrupt(
        kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback, ObjectTreeNode* parent) override;

    _Must_inspect_result_ NTSTATUS EvtPrepareHardware();
    _Must_inspect_result_ NTSTATUS EvtD0Entry();
    void EvtPostInterruptsEnabled();
    void EvtD0Exit();
    void EvtReleaseHardware();

    // "ims", "itr" and "iam" in hexadecimal, as the registers read now.
    void Dump(DumpWriter& writer) override;

    const kstd::SharedPointer<ProductVaskInterruptDispatcher>& GetInterruptDispatcher() const
    {
        return m_interruptDispatcher;
    }
    const kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl>& GetHardwareInterruptControl() const
    {
        return m_hardwareInterruptControl;
    }

private:
    kstd::SharedPointer<InterruptControl> AllocateInterrupt(
        const kstd::WString& name, ULONG causeMask,
        kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback, ObjectTreeNode* parent);

    kstd::ClassSignature<0x6B> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    kstd::SharedPointer<ProductVaskInterruptDispatcher> m_interruptDispatcher;
    kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl> m_hardwareInterruptControl;
    const ULONG m_txCauseMask;
    const ULONG m_rxCauseMask;
    const ULONG m_otherCauseMask;
};

}  // namespace product_vask
