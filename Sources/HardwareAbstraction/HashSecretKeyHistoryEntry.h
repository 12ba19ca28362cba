#pragma once
// One accepted hash-key write in the receive-scaling history: when it
// happened, never the key itself.
#include "ObjectTree/Printable.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class HashSecretKeyHistoryEntry final : public Printable {
public:
    // Stamped now with the local wall-clock time.
    HashSecretKeyHistoryEntry();
    ~HashSecretKeyHistoryEntry() override = default;

    // Writes nothing: only the dump shows the entry.
    void Print(DumpWriter& writer, ULONG format) override;
    // "Time stamp: ", the time and "\n".
    void Dump(DumpWriter& writer, ULONG format) override;

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0xB7;
    kstd::WString m_timeStamp;
};

}  // namespace hardware_abstraction
