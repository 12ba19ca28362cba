#pragma once
// Switches one direction of the controller (transmit or receive) on behalf of
// several requesters: each hardware queue of the direction enables traffic
// under its own name when it starts and withdraws the name when it stops. The
// direction goes on with the first name and off when the last name leaves; in
// between, requests only change the list. A name may be held more than once.
//
// The controller-family gates supply the two register actions (EnableTraffic,
// DisableTraffic). m_requestsLock, made from the OS services' locks factory at
// Bind, guards the list and every switch of the hardware, so the register state
// always matches the list. The dump takes it too, under the tree's spin lock:
// the locks factory must make locks that can be taken at DISPATCH_LEVEL.
// Construction does not touch the hardware, and neither does destruction.
#include "HardwareAbstraction/TrafficGate.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class HardwareTrafficGate : public ObjectTreeNode, public TrafficGate {
public:
    HardwareTrafficGate(const kstd::WString& name, ObjectTreeNode* parent);
    ~HardwareTrafficGate() override;

    // Makes m_requestsLock; the OS services reference is not kept.
    // STATUS_INVALID_PARAMETER without OS services, STATUS_DEVICE_NOT_READY
    // without a locks factory, STATUS_NO_MEMORY without a lock.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_services::OsServices>&& osServices);

    // Adds the name and, when it is the only one, switches the direction on.
    // STATUS_NO_MEMORY, with nothing changed, when the name cannot be stored;
    // when switching on fails the name is taken back and the status returned.
    _Must_inspect_result_ NTSTATUS Enable(const kstd::WString& requesterName) override;
    // Removes the first entry of the name and, when none is left, switches the
    // direction off; a failure to switch off is returned with the name gone.
    // STATUS_INVALID_PARAMETER, with nothing changed, for a name not held.
    _Must_inspect_result_ NTSTATUS Disable(const kstd::WString& requesterName) override;

    // "Enabled, Active Requests:" and the names, or "Disabled".
    void Dump(DumpWriter& writer) override;

protected:
    // The register actions.
    _Must_inspect_result_ _Requires_lock_held_(m_requestsLock) virtual NTSTATUS EnableTraffic() = 0;
    _Must_inspect_result_ _Requires_lock_held_(m_requestsLock) virtual NTSTATUS DisableTraffic() = 0;

private:
    kstd::ClassSignature<0x60> m_classSignature;
    kstd::SharedPointer<Lock> m_requestsLock;
    // In order of arrival.
    _Guarded_by_(m_requestsLock) kstd::List<kstd::WString> m_activeRequests;
};

}  // namespace hardware_abstraction
