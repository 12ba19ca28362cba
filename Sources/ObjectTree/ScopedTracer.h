#pragma once
// Method entry and exit messages.
//
// A traced method opens a tracer at the start of its body (in a constructor,
// after the bases and members are built; in a destructor, before the members
// go):
//
//   SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareLink::EvtD0Entry");
//   SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
//                          u"framework::DeviceContext::DeviceContext");
//
// Only when a consumer asked for the area at the tracer's level (8 for
// SCOPED_TRACER) is a tracer made: from non-paged pool ("uptr"), holding the
// component's name and instance name, writing the entry message at once and
// the exit message when the method returns on any path, then freed. Otherwise
// the method pays one load of the flag word and two comparisons. The decision
// taken at entry stands until the exit. A tracer that finds no memory leaves
// the method untraced; nothing is reported. The messages go to the driver's
// tracer log, with the instance name, the object's name and the method name;
// each pair of area and level has its own entry and exit message. Pairs that
// have no tracer (the lock area, the library area) trace nothing.
//
// A tracer belongs to one call on one thread; traced methods run at passive
// or dispatch level. The method name is a static text, never copied.
#include "ObjectTree/TraceFlags.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class NamedObject;

class ScopedTracer {
public:
    // A tracer that has written its entry message, or null when the area is not
    // enabled at `level`, the pair has no tracer, or there is no memory.
    static ScopedTracer* CreateIfEnabled(ULONG flag, UCHAR level, const WCHAR* methodName,
                                         const NamedObject* component);
    // Writes the exit message and frees the tracer; nothing for null.
    static void Destroy(ScopedTracer* tracer);

    ScopedTracer(const ScopedTracer&) = delete;
    ScopedTracer& operator=(const ScopedTracer&) = delete;

private:
    ScopedTracer(UCHAR kind, const WCHAR* methodName, const NamedObject* component);
    ~ScopedTracer();

    const WCHAR* m_methodName;
    kstd::SharedPointer<kstd::WString> m_objectName;
    kstd::SharedPointer<kstd::WString> m_instanceName;
    UCHAR m_kind;
};

// The owning pointer a traced method holds its tracer by.
class ScopedTracerHolder {
public:
    explicit ScopedTracerHolder(ScopedTracer* tracer) : m_tracer(tracer) {}
    ~ScopedTracerHolder() { ScopedTracer::Destroy(m_tracer); }

    ScopedTracerHolder(const ScopedTracerHolder&) = delete;
    ScopedTracerHolder& operator=(const ScopedTracerHolder&) = delete;

    bool IsTracing() const { return m_tracer != nullptr; }

private:
    ScopedTracer* m_tracer;
};

#define SCOPED_TRACER_AT_LEVEL(component, flag, level, methodName) \
    ScopedTracerHolder scopedTracer_(                              \
        WppIsEnabled((flag), (level)) ? ScopedTracer::CreateIfEnabled((flag), (level), (methodName), (component)) \
                                      : nullptr)
#define SCOPED_TRACER(component, flag, methodName) \
    SCOPED_TRACER_AT_LEVEL(component, flag, TraceLevelEntryExit, methodName)
