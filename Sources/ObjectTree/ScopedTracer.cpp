/*
 * Makes, writes and frees the entry and exit tracers behind SCOPED_TRACER. CreateIfEnabled maps an
 * enabled pair of area and level to its index in the kind table and places a tracer in non-paged
 * pool. The constructor then writes that index's entry message. Destroy runs the destructor, which
 * writes the matching exit message, and returns the memory under the same tag. The kind index is
 * the only link between the table and the two switches, so table order and case numbers must stay
 * in step.
 */
#include "ObjectTree/ScopedTracer.h"

#include <new>

#include "ObjectTree/NamedObject.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/PoolTag.h"

namespace {

// Both the allocation and the free use this tag; they must match.
constexpr ULONG sc_tracerPoolTag = kstd::MakePoolTag("uptr");

// The pairs of area and level that have tracers, each with its own entry and
// exit message.
struct TracerKind {
    ULONG flag;
    UCHAR level;
};

// A kind is its index here: entry 10, for instance, is the framework area at information level,
// and case 10 of WriteEntry and of WriteExit holds its messages. One area may appear at two
// levels.
constexpr TracerKind sc_tracerKinds[] = {
    {TraceFlagCommon, TraceLevelEntryExit},
    {TraceFlagOsResources, TraceLevelEntryExit},
    {TraceFlagOsServices, TraceLevelEntryExit},
    {TraceFlagIoctl, TraceLevelEntryExit},
    {TraceFlagFramework, TraceLevelEntryExit},
    {TraceFlagHardware, TraceLevelEntryExit},
    {TraceFlagNetAdapter, TraceLevelEntryExit},
    {TraceFlagTxPath, TraceLevelEntryExit},
    {TraceFlagRxPath, TraceLevelEntryExit},
    {TraceFlagDeviceContext, TraceLevelEntryExit},
    {TraceFlagFramework, TRACE_LEVEL_INFORMATION},
    {TraceFlagNetAdapter, TRACE_LEVEL_INFORMATION},
    {TraceFlagTxPath, TRACE_LEVEL_INFORMATION},
    {TraceFlagRxPath, TRACE_LEVEL_INFORMATION},
};
constexpr UCHAR sc_tracerKindCount = sizeof(sc_tracerKinds) / sizeof(sc_tracerKinds[0]);

// Linear search over the table; on a miss `kind` is left as it was, and false tells the caller to
// make no tracer.
bool FindKind(ULONG flag, UCHAR level, UCHAR& kind)
{
    for (UCHAR i = 0; i < sc_tracerKindCount; ++i) {
        if (sc_tracerKinds[i].flag == flag && sc_tracerKinds[i].level == level) {
            kind = i;
            return true;
        }
    }
    return false;
}

// One message per kind: a case per line, each line its own message.
#define TRACER_MESSAGE(index, text)                                                                      \
    case index:                                                                                          \
        WPP_TRACE(TracerTraceLog(), sc_tracerKinds[index].level, sc_tracerKinds[index].flag, text, \
                  instanceName, objectName, methodName);                                                 \
        break

// Each kind is its own trace statement, so each gets its own message; a kind outside 0 to 13
// writes nothing.
void WriteEntry(UCHAR kind, const WCHAR* instanceName, const WCHAR* objectName, const WCHAR* methodName)
{
    switch (kind) {
        TRACER_MESSAGE(0, u"%s %s: %s entry");
        TRACER_MESSAGE(1, u"%s %s: %s entry");
        TRACER_MESSAGE(2, u"%s %s: %s entry");
        TRACER_MESSAGE(3, u"%s %s: %s entry");
        TRACER_MESSAGE(4, u"%s %s: %s entry");
        TRACER_MESSAGE(5, u"%s %s: %s entry");
        TRACER_MESSAGE(6, u"%s %s: %s entry");
        TRACER_MESSAGE(7, u"%s %s: %s entry");
        TRACER_MESSAGE(8, u"%s %s: %s entry");
        TRACER_MESSAGE(9, u"%s %s: %s entry");
        TRACER_MESSAGE(10, u"%s %s: %s entry");
        TRACER_MESSAGE(11, u"%s %s: %s entry");
        TRACER_MESSAGE(12, u"%s %s: %s entry");
        TRACER_MESSAGE(13, u"%s %s: %s entry");
        default:
            break;
    }
}

void WriteExit(UCHAR kind, const WCHAR* instanceName, const WCHAR* objectName, const WCHAR* methodName)
{
    switch (kind) {
        TRACER_MESSAGE(0, u"%s %s: %s exit");
        TRACER_MESSAGE(1, u"%s %s: %s exit");
        TRACER_MESSAGE(2, u"%s %s: %s exit");
        TRACER_MESSAGE(3, u"%s %s: %s exit");
        TRACER_MESSAGE(4, u"%s %s: %s exit");
        TRACER_MESSAGE(5, u"%s %s: %s exit");
        TRACER_MESSAGE(6, u"%s %s: %s exit");
        TRACER_MESSAGE(7, u"%s %s: %s exit");
        TRACER_MESSAGE(8, u"%s %s: %s exit");
        TRACER_MESSAGE(9, u"%s %s: %s exit");
        TRACER_MESSAGE(10, u"%s %s: %s exit");
        TRACER_MESSAGE(11, u"%s %s: %s exit");
        TRACER_MESSAGE(12, u"%s %s: %s exit");
        TRACER_MESSAGE(13, u"%s %s: %s exit");
        default:
            break;
    }
}

#undef TRACER_MESSAGE

// A tracer opened without a method name traces it as the empty text rather than passing null to
// the format.
const WCHAR* MethodText(const WCHAR* methodName)
{
    static const WCHAR sc_noText[] = u"";
    return methodName != nullptr ? methodName : sc_noText;
}

}  // namespace

static_assert(sc_tracerKindCount == 14, "a new kind needs its entry and exit case above");

ScopedTracer* ScopedTracer::CreateIfEnabled(ULONG flag, UCHAR level, const WCHAR* methodName,
                                            const NamedObject* component)
{
    UCHAR kind = 0;
    // The macro already checked the flag; this check covers direct callers. An enabled pair
    // missing from the table gets no tracer.
    if (!WppIsEnabled(flag, level) || !FindKind(flag, level, kind)) {
        return nullptr;
    }
    void* memory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(ScopedTracer), sc_tracerPoolTag);
    if (memory == nullptr) {
        return nullptr;
    }
    // Construction writes the entry message, so it is out before the caller's body runs.
    return new (memory) ScopedTracer(kind, methodName, component);
}

void ScopedTracer::Destroy(ScopedTracer* tracer)
{
    if (tracer == nullptr) {
        return;
    }
    // The destructor is called explicitly because the object was built with placement new; it
    // writes the exit message and releases the names before the memory goes.
    tracer->~ScopedTracer();
    ExFreePoolWithTag(tracer, sc_tracerPoolTag);
}

// The names are held by shared pointer so the exit message can still name the component; a null
// component gives empty pointers, which trace as the empty text.
ScopedTracer::ScopedTracer(UCHAR kind, const WCHAR* methodName, const NamedObject* component)
    : m_methodName(methodName),
      m_objectName(component != nullptr ? component->GetSharedName() : kstd::SharedPointer<kstd::WString>()),
      m_instanceName(component != nullptr ? component->GetInstanceName() : kstd::SharedPointer<kstd::WString>()),
      m_kind(kind)
{
    WriteEntry(m_kind, TraceText(m_instanceName), TraceText(m_objectName), MethodText(m_methodName));
}

// The names are released after the exit message (instance name first), so a
// destructor's exit message still names its object.
ScopedTracer::~ScopedTracer()
{
    WriteExit(m_kind, TraceText(m_instanceName), TraceText(m_objectName), MethodText(m_methodName));
}
