#pragma once
// One framework interrupt of the device, lent by the interrupts pool to the
// component that owns it for a while (the product's interrupt dispatcher).
//
// The framework calls the two static entries below for every interrupt of the
// driver; they find the object through the interrupt's typed context, count
// the call and forward it to the owner's bound callbacks. The service routine
// runs at the interrupt's device level and the DPC at DISPATCH_LEVEL, on any
// processor; neither takes a lock or allocates: they read the callback
// references as they are. While the interrupt is enabled, binding and
// unbinding change the references holding m_interruptLock, the framework
// interrupt's own lock, which the service routine runs under as well. While it
// is not, no service routine runs and that lock may not be taken at all, so
// they change them without it. Owners bind and unbind on the PnP and power
// paths (their hardware preparation and release), which the framework never
// runs at the same time as the interrupt's enable and disable.
//
// The owner's name is read by dumps, which device-control requests run at any
// time, also while an owner binds or unbinds. It is guarded by the lock of the
// pool that lends the interrupt: the pool holds that lock whenever it binds or
// unbinds, and the dump takes it to read the name (the order of the three is
// tree lock, pool lock, interrupt lock). To the thread-safety analysis the pool's reference to
// its lock and every one of its interrupts' are the one capability
// sc_poolLock. The callback references carry no annotation: their guard, the
// interrupt lock, holds only while the interrupt is enabled, which the
// analysis cannot express.
#include "ObjectTree/Lock.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsInterruptInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

// The owner's service routine body: (queue DPC, claimed), both false on entry.
using OsInterruptIsrCallback = kstd::Callback<void(bool&, bool&)>;
// The owner's deferred body.
using OsInterruptDpcCallback = kstd::Callback<void()>;

// Dumpable tree node "Os Interrupt <message id>".
class OsInterrupt final : public ObjectTreeNode, public OsInterruptInterface {
public:
    OsInterrupt(ObjectTreeNode* parent, ULONG resourceId, ULONG messageId);
    ~OsInterrupt() override;

    // Hardware preparation: the framework interrupt (a child of the device)
    // for the interrupt resource that `raw` and `translated` describe (its
    // descriptors in the two lists prepare hardware received), with the two
    // entries below, its context pointing here, and the lock; `poolLock` is
    // the lock of the pool that lends it. PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS Initialize(WDFDEVICE device, PCM_PARTIAL_RESOURCE_DESCRIPTOR raw,
                                              PCM_PARTIAL_RESOURCE_DESCRIPTOR translated,
                                              const kstd::SharedPointer<Lock>& poolLock);

    ULONG GetMessageId() override { return m_messageId; }
    kstd::SharedPointer<Lock> GetLock() override { return m_interruptLock; }
    WDFINTERRUPT GetInterruptHandle() const { return m_interrupt; }
    _Requires_lock_held_(sc_poolLock) const kstd::WString& GetOwner() const { return m_owner; }

    // Binds both callbacks and the owner's name; an empty callback is reported
    // and refused with STATUS_INVALID_PARAMETER, and both are dropped. The
    // callbacks replaced are released after the lock.
    _Must_inspect_result_ _Requires_lock_held_(sc_poolLock) NTSTATUS
    BindCallbacks(kstd::SharedPointer<OsInterruptIsrCallback>&& isrCallback,
                  kstd::SharedPointer<OsInterruptDpcCallback>&& dpcCallback, const kstd::WString& owner);
    // Drops both callbacks; the owner becomes "No Owner".
    _Requires_lock_held_(sc_poolLock) void unbindCallbacks();

    // The framework's service routine and DPC of every interrupt of the driver.
    static BOOLEAN EvtInterruptIsr(WDFINTERRUPT interrupt, ULONG messageId);
    static void EvtInterruptDpc(WDFINTERRUPT interrupt, WDFOBJECT associatedObject);
    // The framework's enable and disable of every interrupt of the driver, at
    // the interrupt's device level holding its lock: from the one to the other
    // the service routine may run.
    static NTSTATUS EvtInterruptEnable(WDFINTERRUPT interrupt, WDFDEVICE associatedDevice);
    static NTSTATUS EvtInterruptDisable(WDFINTERRUPT interrupt, WDFDEVICE associatedDevice);
    // The framework deletes the interrupt after hardware release (or with the
    // device): an object that an owner still holds then keeps no handle.
    static void EvtInterruptCleanup(WDFOBJECT interrupt);

    // "m_resourceId", "m_messageId", "m_isrCounter", "m_dpcCounter" and "m_owner", one per line.
    void Dump(DumpWriter& writer) override;
    // Both counters to 0.
    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;

    // The pool's lock as the analysis knows it. Declared only: it names the
    // lock in annotations and is never used.
    static Lock& sc_poolLock;

private:
    // Puts the three in place of the bound ones, which the arguments receive.
    _Requires_lock_held_(sc_poolLock) void SwapBinding(kstd::SharedPointer<OsInterruptIsrCallback>& isrCallback,
                                                       kstd::SharedPointer<OsInterruptDpcCallback>& dpcCallback,
                                                       kstd::WString& owner);
    _Requires_lock_held_(sc_poolLock) void SwapOwner(kstd::WString& owner);
    // Null before Initialize.
    Lock* GetPoolLock() const LOCK_RETURNED(sc_poolLock) { return m_poolLock.Get(); }
    static void SetEnabled(WDFINTERRUPT interrupt, LONG enabled);

    kstd::ClassSignature<0x4C> m_classSignature;
    kstd::SharedPointer<OsInterruptIsrCallback> m_isrCallback;
    kstd::SharedPointer<OsInterruptDpcCallback> m_dpcCallback;
    _Guarded_by_(sc_poolLock) kstd::WString m_owner;
    ULONG m_resourceId;
    ULONG m_messageId;
    WDFINTERRUPT m_interrupt = nullptr;
    kstd::SharedPointer<Lock> m_interruptLock;
    kstd::SharedPointer<Lock> m_poolLock;
    kstd::InterlockedULong64 m_dpcCounter;
    kstd::InterlockedULong64 m_isrCounter;
    // From the framework's enable to its disable; written under the interrupt's lock.
    kstd::InterlockedULong m_enabled;
};

}  // namespace os_resources
