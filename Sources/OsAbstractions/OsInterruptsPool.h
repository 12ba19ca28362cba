#pragma once
// All framework interrupts of the device, lent to the components that own
// them. A member of the OS resources aggregate.
//
// Hardware preparation creates one OS interrupt per interrupt resource and puts
// them in the free list; AllocateInterrupt binds an owner's callbacks to the
// first free one and moves it to the allocated list, ReleaseInterrupt unbinds
// and returns it to the front of the free list, and hardware release drops the
// free ones. Owners release their interrupts at their own hardware release.
//
// m_poolLock guards the lists and the count, and the owners' names of the
// interrupts, which the pool hands it to. Allocation binds the callbacks
// while holding it, so the order is pool lock, then interrupt lock; the dumps
// take it under the tree lock. To the thread-safety analysis it is
// OsInterrupt::sc_poolLock.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsInterrupt.h"
#include "OsAbstractions/OsInterruptsPoolInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

// Dumpable tree node "Os Interrupts Pool".
class OsInterruptsPool final : public ObjectTreeNode, public OsInterruptsPoolInterface {
public:
    explicit OsInterruptsPool(ObjectTreeNode* parent);
    ~OsInterruptsPool() override;

    // Makes the pool lock with the factory, which the pool keeps. STATUS_INVALID_PARAMETER
    // for an empty factory, STATUS_NO_MEMORY when it yields no lock (both reported).
    _Must_inspect_result_ NTSTATUS Initialize(kstd::SharedPointer<LockFactory>&& lockFactory);

    // Hardware preparation: one OS interrupt for each interrupt descriptor of
    // the translated list, in list order (resource and message ids 0, 1, ...),
    // made from that descriptor and the raw list's descriptor at the same
    // position, in the free list. A position that is an interrupt in only one
    // list is traced and refused with STATUS_DEVICE_CONFIGURATION_ERROR; any
    // other failure is reported and returned. The interrupts made until then
    // stay in the pool. PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS EvtPrepareHardware(WDFDEVICE device, WDFCMRESLIST resourcesRaw,
                                                      WDFCMRESLIST resourcesTranslated);
    // Hardware release: the count becomes 0 and the free interrupts are
    // dropped (outside the lock); interrupts still allocated are traced and stay.
    void EvtReleaseHardware();

    ULONG GetInterruptsCount() override;
    kstd::SharedPointer<OsInterrupt> AllocateInterrupt(kstd::SharedPointer<OsInterruptIsrCallback>&& isrCallback,
                                                       kstd::SharedPointer<OsInterruptDpcCallback>&& dpcCallback,
                                                       const kstd::WString& owner) override;
    void ReleaseInterrupt(kstd::SharedPointer<OsInterrupt>&& interrupt) override;

    // "Num Allocated Interrupts: " and one line per allocated interrupt.
    void Dump(DumpWriter& writer) override;

    // For diagnostics and tests: the lists in order.
    const kstd::List<kstd::SharedPointer<OsInterrupt>>& GetFreeInterrupts() const { return m_freeInterrupts; }
    const kstd::List<kstd::SharedPointer<OsInterrupt>>& GetAllocatedInterrupts() const { return m_allocatedInterrupts; }

private:
    _Must_inspect_result_ NTSTATUS AddInterrupt(WDFDEVICE device, ULONG messageId, PCM_PARTIAL_RESOURCE_DESCRIPTOR raw,
                                                PCM_PARTIAL_RESOURCE_DESCRIPTOR translated);
    // Null before Initialize.
    Lock* GetPoolLock() const LOCK_RETURNED(OsInterrupt::sc_poolLock) { return m_poolLock.Get(); }

    kstd::ClassSignature<0x4E> m_classSignature;
    // The device whose interrupts these are, and the source of the pool lock.
    WDFDEVICE m_device = nullptr;
    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<Lock> m_poolLock;
    _Guarded_by_(OsInterrupt::sc_poolLock) ULONG m_interruptsCount = 0;
    _Guarded_by_(OsInterrupt::sc_poolLock) kstd::List<kstd::SharedPointer<OsInterrupt>> m_freeInterrupts;
    _Guarded_by_(OsInterrupt::sc_poolLock) kstd::List<kstd::SharedPointer<OsInterrupt>> m_allocatedInterrupts;
};

}  // namespace os_resources
