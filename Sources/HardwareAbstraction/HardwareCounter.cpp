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
    ULONG64 total;
    (void)Update(total);
    return total;
}

NTSTATUS HardwareCounter::Update(ULONG64& total)
{
    ULONG value;
    const NTSTATUS status =
        m_mmioAccessor ? m_mmioAccessor->ReadRegisterSafe(m_registerOffset, value) : STATUS_DEVICE_NOT_READY;
    if (status == STATUS_SUCCESS) {
        total = static_cast<ULONG64>(InterlockedAdd64(&m_total, static_cast<LONG64>(value)));
    } else {
        total = static_cast<ULONG64>(InterlockedCompareExchange64(&m_total, 0, 0));
    }
    return status;
}

void HardwareCounter::Reset() { InterlockedExchange64(&m_snapshot, InterlockedCompareExchange64(&m_total, 0, 0)); }

void HardwareCounter::Dump(DumpWriter& writer, ULONG format)
{
    if (format != DumpFormatText) {
        return;
    }
    const ULONG64 total = Update();
    const ULONG64 snapshot = static_cast<ULONG64>(InterlockedCompareExchange64(&m_snapshot, 0, 0));
    WriteDumpText(writer, m_name);
    WriteDumpText(writer, u" = ");
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG64>{total - snapshot, 10, 10}));
}
