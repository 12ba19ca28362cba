#pragma once
// Follows the system's power-scheme personality: tree node "OS Active
// Powerscheme" of the OS services, dumpable ("Active power scheme: ..."),
// that runs the callbacks components registered for the personality the
// system switches to.
//
// Initialize registers for the personality setting (the system calls back at
// once with the current value, then on every change, at PASSIVE_LEVEL);
// Uninitialize takes the registration back, and so does the destructor when
// nobody did. The three callback lists only grow. They are appended to and
// read under one lock, since the system's notification may come while a
// component registers; the notification takes, under the lock, how many
// callbacks the list holds and then each of them, and calls them with the
// lock released.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsActivePowerSchemeInterface.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

// The active personality as the dump shows it.
constexpr ULONG sc_powerSchemeUnknown = 0;
constexpr ULONG sc_powerSchemeMaxPowerSavings = 1;
constexpr ULONG sc_powerSchemeTypicalPowerSavings = 2;
constexpr ULONG sc_powerSchemeMinPowerSavings = 3;

class OsActivePowerScheme final : public ObjectTreeNode, public OsActivePowerSchemeInterface {
public:
    explicit OsActivePowerScheme(ObjectTreeNode* parent);
    ~OsActivePowerScheme() override;

    // Makes the lists' lock, then registers for the personality setting (which
    // runs the callbacks of the current personality, none yet). PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS Initialize(const kstd::SharedPointer<LockFactory>& lockFactory);
    // Takes the registration back; STATUS_SUCCESS when there is none.
    _Must_inspect_result_ NTSTATUS Uninitialize();

    // STATUS_INVALID_PARAMETER for an empty callback, STATUS_DEVICE_NOT_READY
    // before Initialize made the lock, STATUS_NO_MEMORY when the entry cannot
    // be had.
    _Must_inspect_result_ NTSTATUS RegisterMaxPowerCallback(
        kstd::SharedPointer<kstd::Callback<void()>>&& callback) override;
    _Must_inspect_result_ NTSTATUS RegisterMinPowerCallback(
        kstd::SharedPointer<kstd::Callback<void()>>&& callback) override;
    _Must_inspect_result_ NTSTATUS RegisterTypicalPowerCallback(
        kstd::SharedPointer<kstd::Callback<void()>>&& callback) override;

    ULONG GetActivePowerScheme() const;

    // "Active power scheme: " and the personality's name, then "\n".
    void Dump(DumpWriter& writer) override;

    // The system's notification of the personality setting.
    static NTSTATUS PowerSettingCallback(LPCGUID settingGuid, PVOID value, ULONG valueLength, PVOID context);

private:
    using CallbackList = kstd::List<kstd::SharedPointer<kstd::Callback<void()>>>;

    // The lists are named by their scheme and reached only under the lock.
    NTSTATUS Register(ULONG scheme, kstd::SharedPointer<kstd::Callback<void()>>&& callback);
    void OnPersonalityChanged(LPCGUID personality);
    void RunCallbacks(ULONG scheme);
    // The scheme's list; none for sc_powerSchemeUnknown.
    _Requires_lock_held_(m_callbacksLock) CallbackList* CallbacksOf(ULONG scheme);

    kstd::ClassSignature<0xD2> m_classSignature;
    kstd::InterlockedULong m_activePowerScheme{sc_powerSchemeUnknown};
    PVOID m_activePowerschemeChangeCallbackHandle = nullptr;
    kstd::SharedPointer<Lock> m_callbacksLock;
    _Guarded_by_(m_callbacksLock) CallbackList m_maxPowerCallbacks;
    _Guarded_by_(m_callbacksLock) CallbackList m_minPowerCallbacks;
    _Guarded_by_(m_callbacksLock) CallbackList m_typicalPowerCallbacks;
};

}  // namespace os_services
