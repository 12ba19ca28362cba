#pragma once
// Makes the device's power references and keeps track of them: the list of
// references held now (weak, so it keeps none alive) for the dumps, and a
// history of the released ones. Owned by the system power object.
//
// GetPower and the destruction of references run at passive or dispatch level
// on any thread. m_lock (from a spin-lock factory) guards the held list; the
// history has its own lock. The dump takes strong references of the entries
// it prints under m_lock and lets go of them only after releasing it: a
// reference whose last owner dropped it meanwhile is destroyed then, and its
// release takes m_lock itself.
//
// What becomes of the references (asked for, held, released) is traced in the
// OS services area, next to the idle and power-scheme messages; failures in
// the OS resources area.
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/EventHistory.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/PowerResource.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"
#include "StandardLibrary/WeakPointer.h"

namespace os_resources {

// Tree node "Idle Power", dumpable.
class IdlePower final : public ObjectTreeNode {
public:
    explicit IdlePower(ObjectTreeNode* parent);
    ~IdlePower() override;

    // The device references stop idle on; the lock, the released callback and
    // the history (attached as an info node) are made here. STATUS_NO_MEMORY
    // (reported) when one cannot be made, a history without its lock
    // included; nothing made is kept then.
    _Must_inspect_result_ NTSTATUS Initialize(WDFDEVICE device, const kstd::SharedPointer<LockFactory>& lockFactory);

    // A new acquired reference named after the requester, or an empty one
    // after a failure report.
    kstd::SharedPointer<PowerResource> GetPower(const kstd::WString& name);

    // Called by each acquired reference as it is destroyed.
    _Requires_lock_not_held_(m_lock) void OnPowerResourceReleased(PowerResource* reference);

    // "No power resources acquired" or "Acquired power resources:" and one
    // acquisition line per held reference that still exists.
    void Dump(DumpWriter& writer) override;

    // For diagnostics and tests.
    SIZE_T GetHeldCount() const;
    const kstd::SharedPointer<EventHistory>& GetHistory() const { return m_history; }

private:
    struct HeldPowerResource {
        kstd::WeakPointer<PowerResource> reference;
        // Tells the entry apart once the reference can no longer be locked.
        const PowerResource* identity = nullptr;
    };

    kstd::ClassSignature<0x89> m_classSignature;
    WDFDEVICE m_device = nullptr;
    kstd::SharedPointer<Lock> m_lock;
    _Guarded_by_(m_lock) kstd::List<HeldPowerResource> m_heldPowerResources;
    kstd::SharedPointer<kstd::MemberCallback<IdlePower, void(PowerResource*)>> m_releasedCallback;
    kstd::SharedPointer<EventHistory> m_history;
};

}  // namespace os_resources
