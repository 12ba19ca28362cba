#pragma once
// Makes the timers of the device's components: tree node "OS Timer Factory"
// of the OS services, not dumpable.
//
// Bound once by the OS services before the first creation, to the device
// that parents every framework timer and to the lock factory of its list of
// the timers it made; ShutdownEventSources (OS services uninitialisation)
// silences every one of them that still lives, and creation is refused
// afterwards. Creation runs at or below DISPATCH_LEVEL.
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/EventSourceRegistry.h"
#include "OsAbstractions/OsTimer.h"
#include "OsAbstractions/OsTimerFactoryInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_services {

class OsTimerFactory final : public ObjectTreeNode, public OsTimerFactoryInterface {
public:
    explicit OsTimerFactory(ObjectTreeNode* parent);
    ~OsTimerFactory() override;

    // STATUS_INVALID_PARAMETER for a null device or an empty lock factory;
    // STATUS_INSUFFICIENT_RESOURCES when the list's lock cannot be made.
    _Must_inspect_result_ NTSTATUS Bind(WDFDEVICE device, kstd::SharedPointer<LockFactory>&& lockFactory);

    void CreatePassiveLevelTimer(kstd::SharedPointer<OsTimerInterface>& timer, const kstd::WString& name,
                                 kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                 ObjectTreeNode* parent) override;
    void CreateDispatchLevelTimer(kstd::SharedPointer<OsTimerInterface>& timer, const kstd::WString& name,
                                  kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                  ObjectTreeNode* parent) override;

    // Both of the above: type sc_passiveLevelTimer or sc_dispatchLevelTimer.
    virtual void CreateTimer(kstd::SharedPointer<OsTimerInterface>& timer, const kstd::WString& name,
                             kstd::SharedPointer<kstd::Callback<void()>>&& callback, ULONG type,
                             ObjectTreeNode* parent);

    // PASSIVE_LEVEL.
    void ShutdownEventSources();

private:
    kstd::ClassSignature<0xAC> m_classSignature;
    WDFDEVICE m_device = nullptr;
    EventSourceRegistry<OsTimer> m_timers;
};

}  // namespace os_services
