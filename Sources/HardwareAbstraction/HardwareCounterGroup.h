#pragma once
// A named list of statistics counters over one register window: the product
// makes one per direction ("Tx Counters", "Rx Counters") and hands it to its
// hardware queues, which print it in their dumps and reset it with their
// statistics.
//
// Construct, Bind the accessor, add the counters during set-up; exports, dumps
// and resets may then run at any time and concurrently. The list is not
// changed after set-up and takes no lock; the counters are atomic.
#include "HardwareAbstraction/HardwareCounter.h"
#include "HardwareAbstraction/HardwareCounterGroupInterface.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

// A dumpable tree node.
class HardwareCounterGroup : public ObjectTreeNode, public HardwareCounterGroupInterface {
public:
    HardwareCounterGroup(const kstd::WString& name, ObjectTreeNode* parent, ULONG importance);
    ~HardwareCounterGroup() override;

    // STATUS_INVALID_PARAMETER (traced) for an empty accessor.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor);
    // Appends a counter of the register at `registerOffset`; the same name may
    // be added twice. STATUS_DEVICE_NOT_READY before Bind, STATUS_NO_MEMORY
    // when it cannot be kept (both traced).
    _Must_inspect_result_ NTSTATUS AddCounter(const kstd::WString& name, ULONG registerOffset);

    // Each counter's total (not the count since the reset) under the group's name.
    void ExportAttributes(AttributeSink& sink) override;
    void Dump(DumpWriter& writer) override;
    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;

    SIZE_T GetCounterCount() const { return m_counters.GetCount(); }
    // The first counter of the register at `registerOffset`, for another
    // reader of that register; empty when the group has none. Set-up only.
    kstd::SharedPointer<HardwareCounter> FindCounter(ULONG registerOffset) const;

private:
    kstd::ClassSignature<0x64> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::List<kstd::SharedPointer<HardwareCounter>> m_counters;
};
