#pragma once
// The event sources (DPCs, timers, work items) that one factory made, kept so
// that the OS services can silence every one of them when the device goes.
//
// The framework object behind a source points at its wrapper without holding
// a reference, and it lives until the device is deleted; a wrapper released
// by its component earlier would be run after it was freed. ShutdownAll makes
// each source still alive refuse new queueing, takes back what is queued and
// waits for a callback that runs, so that nothing of theirs runs afterwards.
//
// The list holds weak references, so it keeps no source alive; entries of
// sources already gone are dropped when the next one is added. It is guarded
// by a lock from the factory's lock factory; sources are shut down outside it,
// since shutting down waits.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/LockHolder.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WeakPointer.h"

namespace os_services {

// Source must offer Shutdown(): refuse new queueing, cancel and wait (PASSIVE_LEVEL).
template <typename Source>
class EventSourceRegistry {
public:
    EventSourceRegistry() = default;
    EventSourceRegistry(const EventSourceRegistry&) = delete;
    EventSourceRegistry& operator=(const EventSourceRegistry&) = delete;

    // STATUS_INSUFFICIENT_RESOURCES when the factory gives no lock.
    _Must_inspect_result_ NTSTATUS Initialize(LockFactory& lockFactory)
    {
        lockFactory.Create(m_lock);
        return m_lock ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }

    // Records a new source. STATUS_INSUFFICIENT_RESOURCES when the entry cannot
    // be had (a source that could not be recorded could not be shut down) or
    // there is no lock; STATUS_DEVICE_NOT_READY once everything was shut down.
    _Must_inspect_result_ NTSTATUS Add(const kstd::SharedPointer<Source>& source)
    {
        if (!m_lock) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        LockHolder holder(m_lock);
        if (m_shutDown) {
            return STATUS_DEVICE_NOT_READY;
        }
        DropExpired();
        return m_sources.TryInsert(m_sources.GetEnd(), kstd::WeakPointer<Source>(source))
                   ? STATUS_SUCCESS
                   : STATUS_INSUFFICIENT_RESOURCES;
    }

    // From now on Add refuses; every recorded source that still lives is shut
    // down, oldest first. PASSIVE_LEVEL.
    void ShutdownAll()
    {
        if (!m_lock) {
            return;
        }
        {
            LockHolder holder(m_lock);
            m_shutDown = true;
        }
        for (;;) {
            kstd::WeakPointer<Source> entry;
            {
                LockHolder holder(m_lock);
                if (m_sources.GetCount() == 0) {
                    return;
                }
                entry = m_sources.GetFirst()->GetValue();
                m_sources.Erase(m_sources.GetFirst());
            }
            kstd::SharedPointer<Source> source = entry.Lock();
            if (source) {
                source->Shutdown();
            }
        }
    }

    bool IsShutDown() const
    {
        if (!m_lock) {
            return false;
        }
        LockHolder holder(m_lock);
        return m_shutDown;
    }

    // Entries held now, gone sources included until the next Add.
    SIZE_T GetEntryCount() const
    {
        if (!m_lock) {
            return 0;
        }
        LockHolder holder(m_lock);
        return m_sources.GetCount();
    }

private:
    // Reads the use count instead of locking the weak reference: a last
    // reference dropped here would destroy the source under the lock.
    _Requires_lock_held_(m_lock) void DropExpired()
    {
        auto* node = m_sources.GetFirst();
        auto* end = m_sources.GetEnd();
        while (m_sources.GetCount() != 0 && node != end) {
            auto* next = node->GetNext();
            kstd::SharedPointerControlBlock* block = node->GetValue().GetControlBlock();
            if (block == nullptr || block->GetUseCount() == 0) {
                m_sources.Erase(node);
                end = m_sources.GetEnd();
            }
            node = next;
        }
    }

    kstd::SharedPointer<Lock> m_lock;
    _Guarded_by_(m_lock) kstd::List<kstd::WeakPointer<Source>> m_sources;
    _Guarded_by_(m_lock) bool m_shutDown = false;
};

}  // namespace os_services
