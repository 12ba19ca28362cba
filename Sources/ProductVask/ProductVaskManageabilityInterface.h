#pragma once
// The driver's one answer to whether the manageability firmware is active,
// and the callbacks that run when the answer changes.
//
// The callbacks lock (from the factory given to Bind) guards the callback list;
// the callbacks run one after another with it held, so a callback must not
// register another one, and runs at the lock's level. The flag itself is read
// without a lock. SetManageabilityActive is the one place that changes it.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ManageabilityInterface.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Vask Manageability Interface".
class ProductVaskManageabilityInterface final : public ObjectTreeNode, public ManageabilityInterface {
public:
    explicit ProductVaskManageabilityInterface(ObjectTreeNode* parent);
    ~ProductVaskManageabilityInterface() override;

    // Keeps the register window and the lock factory and makes the callbacks
    // lock. An empty reference is reported and refused with
    // STATUS_INVALID_PARAMETER, a lock that cannot be made with STATUS_NO_MEMORY.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                        kstd::SharedPointer<LockFactory>&& lockFactory);

    // STATUS_NO_MEMORY (reported as a null pointer) for an empty callback or one
    // that cannot be listed; STATUS_INVALID_DEVICE_STATE before Bind.
    NTSTATUS RegisterStateChangedCallback(kstd::SharedPointer<ManageabilityStateChangedCallback>&& callback) override;
    bool IsManageabilityActive() override { return m_active.Load() != 0; }

    // Runs every callback in registration order with the callbacks lock held.
    void InvokeStateChangedCallbacks();
    // A change of the state runs the callbacks; setting the same state does nothing.
    void SetManageabilityActive(bool active);

    // "m_active = true" or "m_active = false".
    void Dump(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0xBA> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<Lock> m_callbacksLock;
    _Guarded_by_(m_callbacksLock) kstd::List<kstd::SharedPointer<ManageabilityStateChangedCallback>>
        m_stateChangedCallbacks;
    // 1 while active; read on any processor while a state change sets it.
    kstd::InterlockedULong m_active;
};

}  // namespace product_vask
