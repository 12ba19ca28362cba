#pragma once
// One indirection-table write in the receive-scaling history: when it
// happened and a copy of the table written.
#include "HardwareAbstraction/IndirectionTableEntry.h"
#include "ObjectTree/Printable.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class IndirectionTableHistoryEntry final : public Printable {
public:
    // Stamped now with the local wall-clock time; copies the table (check
    // HoldsTable: the copy may not find memory).
    explicit IndirectionTableHistoryEntry(const kstd::Vector<IndirectionTableEntry>& table);
    ~IndirectionTableHistoryEntry() override = default;

    bool HoldsTable(const kstd::Vector<IndirectionTableEntry>& table) const;

    // Writes nothing: only the dump shows the entry.
    void Print(DumpWriter& writer, ULONG format) override;
    // The time-stamp line, then "[index] Queue ID: id, Status: 0x..." per entry.
    void Dump(DumpWriter& writer, ULONG format) override;

private:
    kstd::ClassSignature<0xB8> m_classSignature;
    kstd::WString m_timeStamp;
    kstd::Vector<IndirectionTableEntry> m_table;
};

}  // namespace hardware_abstraction
