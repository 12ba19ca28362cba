// Implements the histogram. Create allocates the node and runs Init, which checks the bounds,
// sizes each bin to the ceiling of the range over the bin count and gets the bins before storing
// anything. AddSample picks the low counter, the high counter or one bin, found by dividing the
// value's offset from the minimum by the bin size, and adds to the total only in range. Reset,
// which the tree's statistics reset calls, zeroes each counter by an atomic exchange. Dump reads
// each counter with a fence and prints every bin's bounds, its count and its share of the total to
// one decimal.
#define SOURCE_FILE_NUMBER SourceFileHistogram

#include "ObjectTree/Histogram.h"

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"

namespace common_services {
namespace {

// Pool tag of the allocation Create makes.
constexpr ULONG sc_histogramPoolTag = kstd::MakePoolTag("0006");
// Importance given to the tree node.
constexpr ULONG sc_histogramImportance = 1000;
// The bin-allocation report is known by this line.
constexpr ULONG sc_resizeFailureLine = 83;

// Bounds and the bin size are unsigned and go through here; counters go through WriteSigned, since
// a bin holds a LONG64 sum of counts.
void WriteUnsigned(DumpWriter& writer, ULONG64 value)
{
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG64>{value, 10, 10}));
}

void WriteSigned(DumpWriter& writer, LONG64 value)
{
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<INT64>{value, 10, 10}));
}

// A bin's count, read with a full fence as its adds write it.
LONG64 Read(LONG64& bin)
{
    return InterlockedCompareExchange64(&bin, 0, 0);
}

// Converted to LONG64 so that bins and the out-of-range counters print through the same signed
// writer.
LONG64 Read(const kstd::InterlockedULong64& counter)
{
    return static_cast<LONG64>(counter.LoadFenced());
}

}  // namespace

Histogram::Histogram(const kstd::WString& name, ObjectTreeNode* parent, bool dumpable)
    : ObjectTreeNode(name, parent, dumpable, sc_histogramImportance)
{
    SCOPED_TRACER(this, TraceFlagCommon, u"common_services::Histogram::Histogram");
}

Histogram::~Histogram() = default;

kstd::SharedPointer<Histogram> Histogram::Create(const kstd::WString& name, ObjectTreeNode* parent,
                                                 ULONG64 minValue, ULONG64 maxValue, ULONG numBins, bool dumpable)
{
    kstd::SharedPointer<Histogram> histogram = kstd::MakeShared<Histogram>(sc_histogramPoolTag, name, parent,
                                                                           dumpable);
    // There is no object to trace through yet, so the failure goes to the default log; the caller
    // sees only the empty reference.
    if (!histogram) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLibrary, u"%s is null", u"histogram");
        return kstd::SharedPointer<Histogram>();
    }
    // The histogram is not shared until Init succeeds; on failure the caller gets an empty
    // reference instead of the new object.
    NTSTATUS status = histogram->Init(minValue, maxValue, numBins);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLibrary, u"%s failed with %X",
                  u"histogram->Init(minValue, maxValue, numBins)", status);
        return kstd::SharedPointer<Histogram>();
    }
    return histogram;
}

NTSTATUS Histogram::Init(ULONG64 minValue, ULONG64 maxValue, ULONG numBins)
{
    SCOPED_TRACER(this, TraceFlagCommon, u"common_services::Histogram::Init");

    // Everything is checked, and the bins had, before anything is stored: a
    // refused Init must not leave bounds without a bin size (a division by
    // zero in AddSample) or without the bins they index.
    if (minValue >= maxValue || numBins == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagCommon, u"%s %s: bounds %u to %u with %u bins",
                  TraceInstanceName(this), TraceName(this), minValue, maxValue, numBins);
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG64 range = maxValue - minValue;
    // More bins than values would leave bins that no value reaches: a range of 10 with 11 bins
    // gives a bin size of 1, and bin 10 stays unused.
    if (numBins > range) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagCommon, u"%s %s: %u bins for a range of %u",
                  TraceInstanceName(this), TraceName(this), numBins, range);
        return STATUS_INVALID_PARAMETER;
    }
    // Ceiling division, so numBins bins always cover the range: minimum 0, maximum 100 and 7 bins
    // give 100 / 7 = 14, and 14 * 7 = 98 < 100, so the size is 15; the last value, 99, falls in
    // bin 99 / 15 = 6.
    ULONG64 binSize = range / numBins;
    if (binSize * numBins < range) {
        ++binSize;
    }
    // The bins are reallocated only when their count changes, so a repeated Init with the same
    // count keeps the counts.
    if (m_bins.GetSize() != numBins) {
        // A resize that reports success but leaves another size is also treated as no memory, and
        // it is caught before any bound is stored.
        if (ResizeVector(m_bins, numBins) != STATUS_SUCCESS || m_bins.GetSize() != numBins) {
            // Reported with the line held in sc_resizeFailureLine and STATUS_NO_MEMORY as the
            // status, whatever ResizeVector returned.
            REPORT_FAILED_CALL_AT_LINE(this, TraceFlagCommon, sc_resizeFailureLine, STATUS_NO_MEMORY,
                                       ResizeVector(m_bins, numBins));
            return STATUS_NO_MEMORY;
        }
    }
    m_minValue = minValue;
    m_maxValue = maxValue;
    m_binSize = binSize;
    return STATUS_SUCCESS;
}

void Histogram::AddSample(ULONG64 value, LONG64 count)
{
    // Before a successful Init both bounds are 0, so every value goes to the high counter and no
    // bin is indexed.
    if (value < m_minValue) {
        (void)m_lowOutOfRange.Add(static_cast<ULONG64>(count));
    } else if (value >= m_maxValue) {
        (void)m_highOutOfRange.Add(static_cast<ULONG64>(count));
    } else {
        // With minimum 0 and bin size 15, the value 44 goes to bin 2. Init's ceiling keeps the
        // index below the bin count.
        InterlockedAdd64(&m_bins[(value - m_minValue) / m_binSize], count);
        (void)m_totalCount.Add(static_cast<ULONG64>(count));
    }
}

void Histogram::Reset()
{
    SCOPED_TRACER(this, TraceFlagCommon, u"common_services::Histogram::Reset");
    (void)m_totalCount.Exchange(0);
    (void)m_lowOutOfRange.Exchange(0);
    (void)m_highOutOfRange.Exchange(0);
    // The bins stay allocated. Each is zeroed atomically, so a concurrent add lands either before
    // or after that bin's reset.
    for (SIZE_T index = 0; index < m_bins.GetSize(); ++index) {
        InterlockedExchange64(&m_bins[index], 0);
    }
}

void Histogram::ResetStatistics()
{
    // The tree's statistics reset clears the counters only; bounds and bins stay.
    Reset();
}

void Histogram::Dump(DumpWriter& writer)
{
    // The total is read once, before the bins, and every percentage divides by that value; samples
    // added during the dump can make the bins differ from it.
    const LONG64 total = Read(m_totalCount);
    WriteDumpText(writer, u"Total count: ");
    WriteSigned(writer, total);
    WriteDumpText(writer, u"\nLow out of range: ");
    WriteSigned(writer, Read(m_lowOutOfRange));

    // The first bin runs from the minimum to the minimum plus the bin size, which Init's checks
    // keep at or below the maximum. Later bins step by the bin size, and the last is cut at the
    // maximum: with 0, 100 and size 15 the bins print [0:15] through [90:100].
    ULONG64 low = m_minValue;
    ULONG64 high = m_minValue + m_binSize;
    for (SIZE_T index = 0; index < m_bins.GetSize(); ++index) {
        if (index != 0) {
            low += m_binSize;
            // The smaller of the previous high bound plus the bin size and the
            // maximum, without running past the largest value.
            high = m_maxValue - high < m_binSize ? m_maxValue : high + m_binSize;
        }
        const LONG64 count = Read(m_bins[index]);
        WriteDumpText(writer, u"\n[ ");
        WriteUnsigned(writer, low);
        WriteDumpText(writer, u" : ");
        WriteUnsigned(writer, high);
        WriteDumpText(writer, u"] ");
        WriteSigned(writer, count);
        // No percentages when nothing is in range, which avoids a division by zero.
        if (total != 0) {
            const ULONG64 share = static_cast<ULONG64>(count);
            // The share is truncated to one decimal: a count of 1 in a total of 3 gives 100 / 3 =
            // 33 and 1000 / 3 - 330 = 3, printed as 33.3%.
            const ULONG64 whole = share * 100 / static_cast<ULONG64>(total);
            const ULONG64 tenths = share * 1000 / static_cast<ULONG64>(total) - 10 * whole;
            WriteDumpText(writer, u" (");
            WriteUnsigned(writer, whole);
            WriteDumpText(writer, u".");
            WriteUnsigned(writer, tenths);
            WriteDumpText(writer, u"%)");
        }
    }

    WriteDumpText(writer, u"\nHigh out of range: ");
    WriteSigned(writer, Read(m_highOutOfRange));
    WriteDumpText(writer, u"\nBin Size: ");
    WriteUnsigned(writer, m_binSize);
    WriteDumpText(writer, u", Min Value: ");
    WriteUnsigned(writer, m_minValue);
    WriteDumpText(writer, u", Max Value: ");
    WriteUnsigned(writer, m_maxValue);
    // Ends the dump with a line break.
    WriteDumpNewLine(writer, sc_dumpFormatText);
}

}  // namespace common_services
