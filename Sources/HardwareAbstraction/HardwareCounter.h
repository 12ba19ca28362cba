#pragma once
// One statistics register of the controller. The register is a 32-bit count
// that clears when read, so every read is added to a 64-bit total and nothing
// is lost between reads; a reset records the total as a snapshot, and the
// printed count is the difference, so a reset never touches the hardware.
//
// No lock: the total and the snapshot change by atomic operations, so an
// export, a dump and a reset may run concurrently. Two concurrent reads split
// the register's count between them, and both parts reach the total. A
// register that two components read is read through one counter, whose
// total both then see whole (each looks at its change since its last look).
#include "ObjectTree/Printable.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class HardwareCounter final : public Printable {
public:
    HardwareCounter(const kstd::WString& name, ULONG registerOffset,
                    kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor);
    ~HardwareCounter() override = default;

    // Reads the register when the window is usable (a confirmed all-ones read
    // marks the device removed and adds nothing) and returns the total.
    ULONG64 Update();
    // The same for a reader that must know whether the register was read: the
    // read's status (the total is then the one before it).
    _Must_inspect_result_ NTSTATUS Update(ULONG64& total);
    // The snapshot becomes the total.
    void Reset();

    // Update, then the name, " = " and the count since the last reset; no line end.
    void Dump(DumpWriter& writer, ULONG format) override;

    const kstd::WString& GetName() const { return m_name; }
    ULONG GetRegisterOffset() const { return m_registerOffset; }

private:
    kstd::WString m_name;
    ULONG m_registerOffset;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::InterlockedULong64 m_total;
    kstd::InterlockedULong64 m_snapshot;
};
