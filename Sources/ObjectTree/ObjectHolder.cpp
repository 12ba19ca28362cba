/*
 * Keeps a list of shared objects alive for the holder's lifetime. On destruction it notifies each
 * one in list order before releasing any of them; the diagnostic hooks do nothing here.
 */
#include "ObjectTree/ObjectHolder.h"

ObjectHolder::~ObjectHolder()
{
    for (auto node = m_keptObjects.GetFirst(); node != m_keptObjects.GetEnd(); node = node->GetNext()) {
        // Called through a reference of its own, held for the length of the call.
        kstd::SharedPointer<KeptObject> object = node->GetValue();
        if (object) {
            object->OnHolderDestroyed();
        }
    }
    // Releasing starts only after every notification, so each kept object is told while all the
    // others are still held; elements are erased from the front.
    while (m_keptObjects.GetCount() != 0) {
        m_keptObjects.Erase(m_keptObjects.GetFirst());
    }
}

NTSTATUS ObjectHolder::AddObject(kstd::SharedPointer<KeptObject> object)
{
    if (!object) {
        return STATUS_INVALID_PARAMETER;
    }
    // Appending at the end makes the notification order the order of adding.
    return m_keptObjects.TryInsert(m_keptObjects.GetEnd(), object) ? STATUS_SUCCESS : STATUS_NO_MEMORY;
}

void ObjectHolder::ExportAttributes(AttributeSink& sink)
{
    UNREFERENCED_PARAMETER(sink);
}

void ObjectHolder::Dump(DumpWriter& writer)
{
    UNREFERENCED_PARAMETER(writer);
}

void ObjectHolder::ResetStatistics() {}
