#pragma once
// Counts samples of an unsigned 64-bit quantity in equal-width bins between a
// minimum (inclusive) and a maximum (exclusive), with one counter below and
// one at or above the range. A tree node under its owner: it prints itself in
// the tree dumps, and the tree's statistics reset clears its counters.
//
// Init runs before the histogram is shared; Create makes one and initialises
// it. AddSample runs on any thread at up to DISPATCH_LEVEL without a lock:
// every counter changes by its own interlocked add, so no sample is lost, but
// a reader may see a bin before the total. Reset clears each counter
// atomically, one after another; Dump reads them without a lock.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

namespace common_services {

class Histogram final : public ObjectTreeNode {
public:
    // Empty: every sample counts as high out of range until Init succeeds.
    Histogram(const kstd::WString& name, ObjectTreeNode* parent, bool dumpable);
    ~Histogram() override;

    // A histogram with its bins, or an empty reference (already traced).
    static kstd::SharedPointer<Histogram> Create(const kstd::WString& name, ObjectTreeNode* parent,
                                                 ULONG64 minValue, ULONG64 maxValue, ULONG numBins, bool dumpable);

    // numBins bins of the ceiling of (maxValue - minValue) / numBins each.
    // STATUS_INVALID_PARAMETER for an empty range, no bins or more bins than
    // values; STATUS_NO_MEMORY when the bins cannot be had. A failed Init
    // changes nothing. A second Init with the same number of bins keeps the
    // counts.
    _Must_inspect_result_ NTSTATUS Init(ULONG64 minValue, ULONG64 maxValue, ULONG numBins);

    void AddSample(ULONG64 value, LONG64 count);
    // Every counter to 0; bounds, bin size and bins stay.
    void Reset();

    void Dump(DumpWriter& writer) override;
    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;

private:
    kstd::ClassSignature<0x5B> m_classSignature;
    ULONG64 m_minValue = 0;
    ULONG64 m_maxValue = 0;
    ULONG64 m_binSize = 0;
    kstd::Vector<LONG64> m_bins;
    kstd::InterlockedULong64 m_lowOutOfRange;
    kstd::InterlockedULong64 m_highOutOfRange;
    // The sum of the in-range samples.
    kstd::InterlockedULong64 m_totalCount;
};

}  // namespace common_services
