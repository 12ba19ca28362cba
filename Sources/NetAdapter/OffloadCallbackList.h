#pragma once
// What the two offload objects do alike: make their lock at set-up, and
// register, unregister and call the callbacks of one list under it. Included
// by their .cpp files only, so that each report carries that file's number.
//
// The caller holds the lock that guards the list while it hands the list
// over, so that the thread-safety analysis sees the list reached under its
// lock; the holder tells whether there was a lock to take.
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/NamedObject.h"
#include "ObjectTree/TraceFlags.h"
#include "ObjectTree/Lock.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"

namespace net_adapter::offload_callbacks {

template <typename Configuration>
using Callback = kstd::Callback<void(const Configuration&)>;
template <typename Configuration>
using CallbackList = kstd::List<kstd::SharedPointer<Callback<Configuration>>>;

// The set-up both objects share: the OS services kept and a lock from their
// factory, or nothing kept at all.
inline NTSTATUS Initialize(NamedObject* owner, kstd::SharedPointer<os_services::OsServices>&& osServices,
                           kstd::SharedPointer<os_services::OsServices>& keptServices, kstd::SharedPointer<Lock>& lock)
{
    RETURN_IF_NULL(owner, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, osServices);
    if (keptServices) {
        WPP_TRACE(TraceLogOf(owner), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: set up already",
                  TraceInstanceName(owner), TraceName(owner));
        return STATUS_INVALID_DEVICE_STATE;
    }
    kstd::SharedPointer<LockFactory> lockFactory = osServices->GetLockFactory();
    RETURN_IF_NULL(owner, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, lockFactory);
    kstd::SharedPointer<Lock> newLock = lockFactory->Create();
    if (!newLock) {
        REPORT_NULL_POINTER(owner, TraceFlagNetAdapter, m_lock);
        return STATUS_NO_MEMORY;
    }
    keptServices = kstd::move(osServices);
    lock = kstd::move(newLock);
    return STATUS_SUCCESS;
}

// Appends the callback and hands it `current`, the configuration granted
// now, in the one hold of the lock: a grant stored and handed out under the
// lock either comes before (and `current` is it) or after (and reaches the
// callback through the list), never between the two.
template <typename Configuration>
NTSTATUS Register(NamedObject* owner, const LockHolder& holder, CallbackList<Configuration>& list,
                  kstd::SharedPointer<Callback<Configuration>>&& callback, const Configuration& current)
{
    RETURN_IF_NULL(owner, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, callback);
    if (!holder.IsHeld()) {
        WPP_TRACE(TraceLogOf(owner), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: registration before set-up",
                  TraceInstanceName(owner), TraceName(owner));
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (!list.TryInsert(list.GetEnd(), callback)) {
        WPP_TRACE(TraceLogOf(owner), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: no memory to register a configuration callback", TraceInstanceName(owner), TraceName(owner));
        return STATUS_NO_MEMORY;
    }
    callback->Invoke(current);
    return STATUS_SUCCESS;
}

template <typename Configuration>
void Unregister(NamedObject* owner, const LockHolder& holder, CallbackList<Configuration>& list,
                kstd::SharedPointer<Callback<Configuration>>&& callback)
{
    if (!callback) {
        REPORT_NULL_POINTER(owner, TraceFlagNetAdapter, callback);
        return;
    }
    if (holder.IsHeld()) {
        list.Remove(kstd::move(callback));
    }
}

template <typename Configuration>
void Invoke(const LockHolder& holder, CallbackList<Configuration>& list, const Configuration& configuration)
{
    if (!holder.IsHeld()) {
        return;
    }
    for (auto* node = list.GetFirst(); node != list.GetEnd(); node = node->GetNext()) {
        // The copy keeps the callback alive for the length of its call.
        kstd::SharedPointer<Callback<Configuration>> callback = node->GetValue();
        callback->Invoke(configuration);
    }
}

}  // namespace net_adapter::offload_callbacks
