/*
 * Keeps a running 64-bit total for one clear-on-read statistics register. Update is the only place
 * the register is read. Reset moves the snapshot up to the current total, and Dump prints the
 * total minus that snapshot. Both Update overloads share this path.
 */
#include "HardwareAbstraction/HardwareCounter.h"

#include "ObjectTree/DumpText.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

HardwareCounter::HardwareCounter(const kstd::WString& name, ULONG registerOffset,
                                 kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor)
    : m_name(name), m_registerOffset(registerOffset), m_mmioAccessor(kstd::move(mmioAccessor))
{
}

ULONG64 HardwareCounter::Update()
{
    // Each branch of the other overload sets total, so the discarded status never leaves it unset.
    ULONG64 total;
    (void)Update(total);
    return total;
}

NTSTATUS HardwareCounter::Update(ULONG64& total)
{
    ULONG value;
    // A counter with no accessor reports not ready and reads no register.
    const NTSTATUS status =
        m_mmioAccessor ? m_mmioAccessor->ReadRegisterSafe(m_registerOffset, value) : STATUS_DEVICE_NOT_READY;
    if (status == STATUS_SUCCESS) {
        total = m_total.Add(value);
    } else {
        // When the read fails, the total stays as it was and is reported unchanged.
        total = m_total.LoadFenced();
    }
    return status;
}

void HardwareCounter::Reset() { (void)m_snapshot.Exchange(m_total.LoadFenced()); }

void HardwareCounter::Dump(DumpWriter& writer, ULONG format)
{
    if (format != DumpFormatText) {
        return;
    }
    // Updating first counts whatever the register held since the last read. For example, a total
    // of 1500 and a snapshot of 1000 print "name = 500".
    const ULONG64 total = Update();
    const ULONG64 snapshot = m_snapshot.LoadFenced();
    WriteDumpText(writer, m_name);
    WriteDumpText(writer, u" = ");
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG64>{total - snapshot, 10, 10}));
}
