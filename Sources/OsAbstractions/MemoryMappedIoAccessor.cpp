/*
 * Implements the owned-register table of the register window and the mapping of the accessor.
 * OwnRegister and DisownRegister keep the table packed in entries [0, m_ownedCount).
 * BeginOwnersChange and EndOwnersChange set and clear the holder that CheckHeldHere compares with
 * the current processor. Map and Unmap set the base address and length that the inline accesses
 * read. Both change the state only while the device has not been found Removed.
 */
#include "OsAbstractions/MemoryMappedIoAccessor.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/NumberText.h"

namespace os_resources {

NTSTATUS MappedRegisterWindow::OwnRegister(ULONG offset, ULONG selfClearingBits, const void* owner)
{
    // An existing entry is only updated: the same owner gets the new self-clearing bits. With all
    // 4 slots taken, a new offset fails before any slot is touched.
    OwnedRegister* owned = FindOwned(offset);
    if (owned == nullptr) {
        if (m_ownedCount == sc_maxOwnedRegisters) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        owned = &m_owned[m_ownedCount];
        owned->offset = offset;
        owned->owner = owner;
        owned->holder = 0;
        ++m_ownedCount;
    } else if (owned->owner != owner) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    owned->selfClearingBits = selfClearingBits;
    return STATUS_SUCCESS;
}

void MappedRegisterWindow::DisownRegister(ULONG offset, const void* owner)
{
    OwnedRegister* owned = FindOwned(offset);
    if (owned == nullptr || owned->owner != owner) {
        return;
    }
    *owned = m_owned[m_ownedCount - 1];
    --m_ownedCount;
}

void MappedRegisterWindow::BeginOwnersChange(ULONG offset)
{
    OwnedRegister* owned = FindOwned(offset);
    if (owned != nullptr) {
        // The holder is processor number plus 1, so that 0 can mean no holder: a change on
        // processor 0 stores 1. An offset with no entry is ignored.
        owned->holder = KeGetCurrentProcessorNumberEx(nullptr) + 1;
    }
}

void MappedRegisterWindow::EndOwnersChange(ULONG offset)
{
    OwnedRegister* owned = FindOwned(offset);
    if (owned != nullptr) {
        owned->holder = 0;
    }
}

void MappedRegisterWindow::CheckHeldHere(const OwnedRegister& owned) const
{
    const ULONG processor = KeGetCurrentProcessorNumberEx(nullptr);
    const ULONG holder = owned.holder;
    // For example, a change held on processor 2 stores 3; an access from processor 5 stops with
    // offset, 5, 3 and the base address. An access when no change is held reports holder 0.
    if (holder != processor + 1) {
        KeBugCheckEx(sc_ownedRegisterBugCheckCode, owned.offset, processor, holder,
                     reinterpret_cast<ULONG_PTR>(m_baseAddress));
    }
}

MemoryMappedIoAccessor::MemoryMappedIoAccessor(const kstd::WString& name, ObjectTreeNode* parent)
    : ObjectTreeNode(name, parent, true, 1000)
{
}

MemoryMappedIoAccessor::~MemoryMappedIoAccessor()
{
    if (m_baseAddress != nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s %s: destroyed while mapped",
                  TraceInstanceName(this), TraceName(this));
        Unmap();
    }
}

void MemoryMappedIoAccessor::SetState(MemoryMappedIoAccessorState state) { StoreState(state); }

NTSTATUS MemoryMappedIoAccessor::Map(PHYSICAL_ADDRESS busAddress, ULONG length)
{
    // A second Map is refused, so the earlier mapping is never lost without being unmapped.
    if (m_baseAddress != nullptr) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    PVOID base = MmMapIoSpaceEx(busAddress, length, PAGE_READWRITE | PAGE_NOCACHE);
    if (base == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    m_baseAddress = static_cast<PUCHAR>(base);
    m_length = length;
    // Removed is final: a window mapped after a removal stays Removed, and the safe operations
    // keep returning STATUS_DEVICE_REMOVED.
    if (GetState() != MemoryMappedIoAccessorStateRemoved) {
        StoreState(MemoryMappedIoAccessorStateAvailable);
    }
    return STATUS_SUCCESS;
}

void MemoryMappedIoAccessor::Unmap()
{
    if (m_baseAddress == nullptr) {
        return;
    }
    PUCHAR base = m_baseAddress;
    const ULONG length = m_length;
    // The fields are cleared before the range is unmapped, so an access that checks IsUsable after
    // this point is refused rather than reaching the released range.
    m_baseAddress = nullptr;
    m_length = 0;
    if (GetState() != MemoryMappedIoAccessorStateRemoved) {
        StoreState(MemoryMappedIoAccessorStateUnmapped);
    }
    MmUnmapIoSpace(base, length);
}

void MemoryMappedIoAccessor::Dump(DumpWriter& writer)
{
    WriteDumpText(writer, u"Length: 0x");
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<UINT32>{m_length, 16, 10}));
    WriteDumpText(writer, u"\n");
    WriteDumpText(writer, u"Base address: 0x");
    WriteDumpText(writer,
                  kstd::ToWString(kstd::NumberFormat<UINT64>{reinterpret_cast<UINT64>(m_baseAddress), 16, 10}));
    WriteDumpText(writer, u"\n");
    // A state value outside the four known ones writes no state line.
    switch (GetState()) {
    case MemoryMappedIoAccessorStateAvailable:
        WriteDumpText(writer, u"State: Available\n");
        break;
    case MemoryMappedIoAccessorStateUnavailable:
        WriteDumpText(writer, u"State: Unavailable\n");
        break;
    case MemoryMappedIoAccessorStateUnmapped:
        WriteDumpText(writer, u"State: Unmapped\n");
        break;
    case MemoryMappedIoAccessorStateRemoved:
        WriteDumpText(writer, u"State: Removed\n");
        break;
    default:
        break;
    }
}

}  // namespace os_resources
