#pragma once
// The controller's one interrupt (a line or a single message) and the dispatch
// of its causes to the interrupt sources.
//
// The service routine reads the cause register; it claims the interrupt when
// bit 31 is set and, when a registered cause is pending, masks every
// registered cause, merges the cause word into m_pendingCauses and queues the
// DPC. An unclaimed word with causes is acknowledged. The DPC takes the
// pending word once, calls every entry whose causes meet it, in table order,
// and unmasks the registered causes again. Causes that arrive between two
// DPCs are merged, never replaced, so no queue loses its interrupt.
//
// m_interruptCallbacksLock (a spin lock) guards the table, whose entries hold
// the callbacks' references, and the changes of m_activeInterruptMask by
// registration. The service routine never takes it, and the DPC does not on
// its way: it reads what registration publishes beside the table (which
// entries to call, their causes and callbacks) with acquire reads and calls
// the callbacks through those pointers. A callback unregistered while a DPC
// may still be calling it keeps its table reference until no DPC runs:
// unregistration releases it when none runs, else the last DPC to finish
// does, under the lock, so a callback is never released while it is called.
// The service routine reads the active mask with a plain read and merges the
// pending word with an interlocked OR.
//
// Registrations survive power-down and hardware release; after interrupts are
// enabled the registered causes are enabled again (D0 entry masks them all).
#include "BrennHardware/BrennHardwareInterruptControl.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsInterrupt.h"
#include "OsAbstractions/OsInterruptsPool.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "ProductVask/InterruptCallbackEntry.h"
#include "ProductVask/InterruptDispatcher.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedPointer.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/RelaxedULong.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Legacy/MSI interrupt dispatcher ".
class ProductVaskInterruptDispatcher final : public ObjectTreeNode, public InterruptDispatcher {
public:
    static constexpr ULONG sc_numInterruptCallbacks = 32;

    explicit ProductVaskInterruptDispatcher(ObjectTreeNode* parent);
    ~ProductVaskInterruptDispatcher() override;

    // Takes the four references (osServices only to make the lock) and sizes
    // the table. An empty reference is reported and refused with
    // STATUS_INVALID_PARAMETER; a lock or table that cannot be had gives
    // STATUS_NO_MEMORY.
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
        kstd::SharedPointer<os_resources::OsInterruptsPoolInterface> osInterruptsPool,
        kstd::SharedPointer<os_services::OsServices> osServices,
        kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl> hardwareInterruptControl);

    // Takes the pool's one interrupt and reads the throttling setting. A pool
    // without exactly one interrupt (or none bound yet) gives
    // STATUS_INVALID_DEVICE_STATE. PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS EvtPrepareHardware();
    // Writes ITR and enables the registered causes; failures are traced only.
    void EvtPostInterruptsEnabled();
    _Must_inspect_result_ NTSTATUS Config();
    void EvtD0Exit();
    void Deconfig();
    void EvtReleaseHardware();

    NTSTATUS RegisterInterrupt(kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback,
                               ULONG causeMask) override;
    void UnregisterInterrupt(kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback) override;

    // The service routine and DPC bodies bound to the OS interrupt.
    void ServiceInterrupt(bool& queueDpc, bool& claimed);
    void DispatchInterrupt();

    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;
    // "m_activeInterruptMask" (hexadecimal), "m_isrCounter", "m_dpcCounter", "m_throttlingRateUsec".
    void Dump(DumpWriter& writer) override;

    ULONG GetActiveInterruptMask() const { return m_activeInterruptMask.LoadAcquire(); }
    ULONG GetThrottlingRateUsec() const { return m_throttlingRateUsec; }
    ULONG64 GetIsrCount() const { return m_isrCounter.LoadFenced(); }
    ULONG64 GetDpcCount() const { return m_dpcCounter.LoadFenced(); }
    const kstd::SharedPointer<os_resources::OsInterrupt>& GetOsInterrupt() const { return m_osInterrupt; }

private:
    using ReleasedCallbacks = kstd::SharedPointer<InterruptAssertedCallback>[sc_numInterruptCallbacks];

    void UnbindInterruptCallbacks();
    // Moves the references of the retired entries into `released`, when no
    // DPC runs; the caller drops them once it has let go of the lock.
    _Requires_lock_held_(m_interruptCallbacksLock) void TakeRetiredCallbacks(ReleasedCallbacks& released);
    // The last DPC to finish after an unregistration during it.
    void ReleaseRetiredCallbacks();

    kstd::ClassSignature<0x6A> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<os_resources::OsInterruptsPoolInterface> m_osInterruptsPool;
    kstd::SharedPointer<os_resources::OsInterrupt> m_osInterrupt;
    // Bound to this object for the interrupt, which the framework may keep
    // after this object is gone; unbound before the members they use go.
    kstd::SharedPointer<kstd::MemberCallback<ProductVaskInterruptDispatcher, void(bool&, bool&)>> m_isrCallback;
    kstd::SharedPointer<kstd::MemberCallback<ProductVaskInterruptDispatcher, void()>> m_dpcCallback;
    kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl> m_hardwareInterruptControl;
    // Changed by registration under m_interruptCallbacksLock, by interlocked setting and clearing of bits only.
    kstd::InterlockedULong m_activeInterruptMask;
    // Causes the service routine saw and no DPC has taken yet.
    kstd::InterlockedULong m_pendingCauses;
    // sc_numInterruptCallbacks entries from Bind on.
    _Guarded_by_(m_interruptCallbacksLock) kstd::Vector<InterruptCallbackEntry> m_interruptAssertedCallbacks;
    // What the DPC reads of the table, written under the lock: one bit per
    // entry it calls (set last, cleared first), and each entry's causes and
    // callback.
    kstd::InterlockedULong m_dispatchedEntries;
    kstd::RelaxedULong m_dispatchedCauses[sc_numInterruptCallbacks];
    kstd::InterlockedPointer<InterruptAssertedCallback> m_dispatchedCallbacks[sc_numInterruptCallbacks];
    // DPCs that may hold a callback pointer read from the above.
    kstd::InterlockedULong m_dispatchesRunning;
    // One bit per entry unregistered while a DPC ran, whose reference the
    // entry keeps until none runs; changed under the lock, interlocked.
    kstd::InterlockedULong m_retiredEntries;
    kstd::SharedPointer<Lock> m_interruptCallbacksLock;
    kstd::InterlockedULong64 m_isrCounter;
    kstd::InterlockedULong64 m_dpcCounter;
    ULONG m_throttlingRateUsec = 0;
};

}  // namespace product_vask
