#pragma once
// One accepted hash-key write in the receive-scaling history: when it
// happened, never the key itself.
#include "ObjectTree/Printable.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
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
    kstd::ClassSignature<0xB7> m_classSignature;
    kstd::WString m_timeStamp;
};

}  // namespace hardware_abstraction
