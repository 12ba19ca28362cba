/*
 * Builds and drives a list of HardwareCounter objects that all read through one register window.
 * Bind stores the window and must come first, because AddCounter refuses to run without it. Each
 * counter then gets its own reference to the same window. ExportAttributes, Dump and
 * ResetStatistics each walk the list in insertion order and forward to every counter. FindCounter
 * lets a second reader share an existing counter rather than read the clear-on-read register
 * itself.
 */
#include "HardwareAbstraction/HardwareCounterGroup.h"

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"

namespace {
// Pool tag for each counter allocated in AddCounter.
constexpr ULONG sc_counterPoolTag = kstd::MakePoolTag("0064");
}

HardwareCounterGroup::HardwareCounterGroup(const kstd::WString& name, ObjectTreeNode* parent, ULONG importance)
    : ObjectTreeNode(name, parent, true, importance)
{
}

HardwareCounterGroup::~HardwareCounterGroup() = default;

NTSTATUS HardwareCounterGroup::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor)
{
    // The check keeps any window bound earlier when the new accessor is empty.
    if (!mmioAccessor) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: %s is null", TraceInstanceName(this),
                  TraceName(this), u"mmioAccessor");
        return STATUS_INVALID_PARAMETER;
    }
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

NTSTATUS HardwareCounterGroup::AddCounter(const kstd::WString& name, ULONG registerOffset)
{
    if (!m_mmioAccessor) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: %s is null", TraceInstanceName(this),
                  TraceName(this), u"m_mmioAccessor");
        return STATUS_DEVICE_NOT_READY;
    }
    // The accessor is copied, so the group keeps its own reference and can add more counters.
    kstd::SharedPointer<HardwareCounter> counter = kstd::MakeShared<HardwareCounter>(
        sc_counterPoolTag, name, registerOffset, kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor));
    if (!counter) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: %s is null", TraceInstanceName(this),
                  TraceName(this), u"counter");
        return STATUS_NO_MEMORY;
    }
    // A list node that cannot be allocated would drop the counter silently.
    if (!m_counters.TryInsert(m_counters.GetEnd(), counter)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: no memory to keep counter %s",
                  TraceInstanceName(this), TraceName(this), TraceText(name));
        return STATUS_NO_MEMORY;
    }
    return STATUS_SUCCESS;
}

kstd::SharedPointer<HardwareCounter> HardwareCounterGroup::FindCounter(ULONG registerOffset) const
{
    // This is a linear search in insertion order, so the first counter added for an offset wins
    // over any later duplicates.
    for (const kstd::SharedPointer<HardwareCounter>& counter : m_counters) {
        if (counter->GetRegisterOffset() == registerOffset) {
            return counter;
        }
    }
    return kstd::SharedPointer<HardwareCounter>();
}

void HardwareCounterGroup::ExportAttributes(AttributeSink& sink)
{
    for (const kstd::SharedPointer<HardwareCounter>& counter : m_counters) {
        // Exporting reads each register. The totals advance as a side effect, and a later dump
        // sees the same totals.
        const ULONG64 total = counter->Update();
        sink.AddAttribute(GetName(), counter->GetName(), total);
    }
}

void HardwareCounterGroup::Dump(DumpWriter& writer)
{
    // Each counter writes its line without a line end, so the group adds one after each.
    for (const kstd::SharedPointer<HardwareCounter>& counter : m_counters) {
        counter->Dump(writer, DumpFormatText);
        WriteDumpNewLine(writer, DumpFormatText);
    }
}

void HardwareCounterGroup::ResetStatistics()
{
    // Only the snapshots move; the totals and the registers are left as they are.
    for (const kstd::SharedPointer<HardwareCounter>& counter : m_counters) {
        counter->Reset();
    }
}
