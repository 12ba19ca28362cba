#pragma once
// The bottom of every component: its primary (diagnostic) interface, and the
// list of shared objects it keeps alive for its own lifetime.
//
// Kept objects are told, first added first, that their holder is going away
// (KeptObject::OnHolderDestroyed) and only then released. AddObject takes no
// lock: a component adds kept objects while it is still private to its builder
// or under its own serialisation.
#include "Platform/Ntddk.h"
#include "StandardLibrary/KeptObject.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"

class AttributeSink;
class DumpWriter;

class ObjectHolder {
public:
    virtual ~ObjectHolder();

    // The same object may be kept twice. STATUS_INVALID_PARAMETER for an
    // empty reference, STATUS_NO_MEMORY when the list has no room for it: the
    // object is not kept then, and whoever relies on the holder's call on
    // destruction must not go on as if it were.
    _Must_inspect_result_ virtual NTSTATUS AddObject(kstd::SharedPointer<KeptObject> object);

    // Hands each attribute the component exports to the sink.
    virtual void ExportAttributes(AttributeSink& sink);
    // Writes the component's own dump lines (text).
    virtual void Dump(DumpWriter& writer);
    // Clears the component's own counters.
    virtual void ResetStatistics();

    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;

protected:
    ObjectHolder() = default;

private:
    kstd::List<kstd::SharedPointer<KeptObject>> m_keptObjects;
};
