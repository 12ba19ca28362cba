// Programs receive-side scaling through the register window given at Bind. Enable and Disable
// drive the multiple-receive-queues control register and the hash-in-descriptor bit.
// SetHashSecretKey packs a byte key into 32-bit key registers. SetIndirectionTable merges the
// changed entries into a copy of the whole-table shadow, writes every table register, and only
// then adopts the copy. Key and table are handed to the base's histories before any register
// write. Enable, Disable, the key and the table need a bound window, and without one they return
// STATUS_DEVICE_NOT_READY.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareReceiveScaling

#include "ProductVask/ProductVaskHardwareReceiveScaling.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

// A queue number sits at bit 7 of its table byte, so queue 1 gives 0x80 and queue 0 gives 0. The &
// 0xFF applied later keeps only that byte.
constexpr UINT32 sc_queueBitShift = 7;

}  // namespace

ProductVaskHardwareReceiveScaling::ProductVaskHardwareReceiveScaling(ObjectTreeNode* parent,
                                                                     const kstd::SharedPointer<LockFactory>& lockFactory)
    : HardwareReceiveScaling(kstd::WString(u"Vask hardware receive scaling"), parent, lockFactory)
{
    // Tells the base that the table has 128 positions.
    SetIndirectionTableSize(sc_indirectionTableSize);
}

ProductVaskHardwareReceiveScaling::~ProductVaskHardwareReceiveScaling() = default;

NTSTATUS ProductVaskHardwareReceiveScaling::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                                 UINT32 numberOfQueues)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::Bind");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    // The constructor makes both histories and cannot fail: a component whose
    // writes would go unrecorded is not bound.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY,
                   m_hashSecretKeyHistory && m_hashSecretKeyHistory->HasLock());
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY,
                   m_indirectionTableHistory && m_indirectionTableHistory->HasLock());
    // Table entries are later checked against this number, so it must be 1 or 2 before anything is
    // stored.
    if (numberOfQueues == 0 || numberOfQueues > sc_maximumNumberOfQueues) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: %u receive queues, at most %u",
                  TraceInstanceName(this), TraceName(this), numberOfQueues, sc_maximumNumberOfQueues);
        return STATUS_INVALID_PARAMETER;
    }
    // Stored only after every check, so a refused Bind keeps the previous window and queue count.
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_numberOfQueues = numberOfQueues;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareReceiveScaling::Enable(UINT32 protocolTypes)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::Enable");
    // Before Bind there is no window, and nothing is written.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_mmioAccessor);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, EnableMultipleReceiveQueues(protocolTypes));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, EnableReceiveScalingHashValue());
    // Set only after both writes succeed. If the hash step fails, the queue register is already
    // enabled while m_enabled stays as it was.
    m_enabled = true;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareReceiveScaling::Disable()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::Disable");
    // Cleared first, so the component counts as disabled even when the window is missing or a
    // write fails.
    m_enabled = false;
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_mmioAccessor);
    // Both steps run whatever the first returns. The first failure is the one reported, so a
    // hash-bit failure shows only when the queue step succeeded.
    const NTSTATUS queues = DisableMultipleReceiveQueues();
    const NTSTATUS hashValue = DisableReceiveScalingHashValue();
    return queues != STATUS_SUCCESS ? queues : hashValue;
}

NTSTATUS ProductVaskHardwareReceiveScaling::EnableMultipleReceiveQueues(UINT32 protocolTypes)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::EnableMultipleReceiveQueues");
    ULONG multipleReceiveControlValue = 0;
    // This is a read-modify-write. Only VASK_MRQC_KEPT_BITS of the old value survive, so hash
    // types left by an earlier Enable are dropped before the new ones are set.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_mmioAccessor->ReadRegisterSafe(VASK_MRQC, multipleReceiveControlValue));
    multipleReceiveControlValue = (multipleReceiveControlValue & VASK_MRQC_KEPT_BITS) | VASK_MRQC_ENABLE_RSS;
    if ((protocolTypes & hardware_abstraction::sc_receiveScalingHashTypeIpv4) != 0) {
        multipleReceiveControlValue |= VASK_MRQC_HASH_IPV4;
        // A TCP hash type is added only together with its IP version. TCP with IPv4 sets the IPv4
        // and TCP-over-IPv4 bits; TCP with neither IP version sets only the enable bit.
        if ((protocolTypes & hardware_abstraction::sc_receiveScalingHashTypeTcp) != 0) {
            multipleReceiveControlValue |= VASK_MRQC_HASH_TCP_IPV4;
        }
    }
    if ((protocolTypes & hardware_abstraction::sc_receiveScalingHashTypeIpv6) != 0) {
        multipleReceiveControlValue |= VASK_MRQC_HASH_IPV6;
        if ((protocolTypes & hardware_abstraction::sc_receiveScalingHashTypeTcp) != 0) {
            multipleReceiveControlValue |= VASK_MRQC_HASH_TCP_IPV6;
        }
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: multiple receive queues control 0x%X for protocol types 0x%X", TraceInstanceName(this),
              TraceName(this), multipleReceiveControlValue, protocolTypes);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_mmioAccessor->WriteRegisterSafe(VASK_MRQC, multipleReceiveControlValue));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareReceiveScaling::DisableMultipleReceiveQueues()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::DisableMultipleReceiveQueues");
    // Clears only VASK_MRQC_CLEARED_BITS and leaves the register's other bits as they are.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->UnsetMaskSafe(VASK_MRQC, VASK_MRQC_CLEARED_BITS));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareReceiveScaling::EnableReceiveScalingHashValue()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::EnableReceiveScalingHashValue");
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(VASK_RXCSUM, VASK_RXCSUM_HASH_VALUE));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareReceiveScaling::DisableReceiveScalingHashValue()
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"product_vask::ProductVaskHardwareReceiveScaling::DisableReceiveScalingHashValue");
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_mmioAccessor->UnsetMaskSafe(VASK_RXCSUM, VASK_RXCSUM_HASH_VALUE));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareReceiveScaling::SetHashSecretKey(const kstd::Vector<UINT8>& key)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::SetHashSecretKey");
    const SIZE_T length = key.GetSize();
    // A key the registers cannot hold whole would be hashed with some of the
    // previous key's bytes: the class extension's hash would not be ours.
    if (length == 0 || length > sc_maximumHashSecretKeyLength || length % 4 != 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: a key of %u bytes; whole 32-bit words up to %u bytes are taken", TraceInstanceName(this),
                  TraceName(this), static_cast<ULONG>(length), sc_maximumHashSecretKeyLength);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_mmioAccessor);
    // Recorded before any register write, so the history holds the key even when a write then
    // fails.
    RecordHashSecretKey(key);
    ULONG hashSecretKeyData[sc_maximumHashSecretKeyLength / 4];
    for (ULONG i = 0; i < length / 4; ++i) {
        // Packed little-endian. Bytes 0x01 0x02 0x03 0x04 become the word 0x04030201, with the
        // first byte in the low bits.
        hashSecretKeyData[i] = static_cast<ULONG>(key[4 * i]) | static_cast<ULONG>(key[4 * i + 1]) << 8 |
                               static_cast<ULONG>(key[4 * i + 2]) << 16 | static_cast<ULONG>(key[4 * i + 3]) << 24;
    }
    // Registers are written from 0 upward, one per four bytes. A 12-byte key writes registers 0-2
    // and leaves the other seven as they were. A failed write returns at once, and the registers
    // before it already hold their new words.
    for (ULONG i = 0; i < length / 4; ++i) {
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagHardware, status,
                        m_mmioAccessor->WriteRegisterSafe(VASK_RSSRK(i), hashSecretKeyData[i]))) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void ProductVaskHardwareReceiveScaling::PrepareIndirectionTableForWrite(
    kstd::Vector<hardware_abstraction::IndirectionTableEntry>& entries, UINT32 (&shadow)[sc_indirectionTableSize / 4])
{
    for (SIZE_T i = 0; i < entries.GetSize(); ++i) {
        hardware_abstraction::IndirectionTableEntry& entry = entries[i];
        // Each entry is checked on its own. A position of 128 or more, or queue 1 when Bind
        // allowed one queue, gives STATUS_INVALID_PARAMETER and leaves the shadow untouched.
        if (entry.index >= sc_indirectionTableSize || entry.queueId >= m_numberOfQueues) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                      u"%s %s: entry %u refused: queue %u at position %u (%u queues, %u positions)",
                      TraceInstanceName(this), TraceName(this), static_cast<ULONG>(i), entry.queueId, entry.index,
                      m_numberOfQueues, sc_indirectionTableSize);
            entry.status = STATUS_INVALID_PARAMETER;
            continue;
        }
        // Four entries share each word. Position 5 with queue 1 lands in word 1 at shift 8, so
        // bits 8-15 of word 1 become 0x80 and that word's other bytes keep their queues.
        const UINT32 shift = 8 * (entry.index % 4);
        const UINT32 queueByte = (entry.queueId << sc_queueBitShift) & 0xFF;
        // Entries naming the same position are applied in order, so the last one wins and each of
        // them gets STATUS_SUCCESS.
        shadow[entry.index / 4] = (shadow[entry.index / 4] & ~(0xFFu << shift)) | (queueByte << shift);
        entry.status = STATUS_SUCCESS;
    }
}

NTSTATUS ProductVaskHardwareReceiveScaling::SetIndirectionTable(
    kstd::Vector<hardware_abstraction::IndirectionTableEntry>& entries)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareReceiveScaling::SetIndirectionTable");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_mmioAccessor);
    // Prepared on a copy: the shadow changes only once every register holds it.
    UINT32 retaRegistersShadow[sc_indirectionTableSize / 4];
    for (ULONG i = 0; i < sc_indirectionTableSize / 4; ++i) {
        retaRegistersShadow[i] = m_indirectionTableShadow[i];
    }
    PrepareIndirectionTableForWrite(entries, retaRegistersShadow);
    // Recorded after preparation, so the history sees each entry with its status.
    RecordIndirectionTable(entries);
    // All 32 registers are written, not only the changed ones. A failure returns with the
    // registers before it holding the new words while m_indirectionTableShadow keeps the old
    // table.
    for (ULONG i = 0; i < sc_indirectionTableSize / 4; ++i) {
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagHardware, status,
                        m_mmioAccessor->WriteRegisterSafe(VASK_RETA(i), retaRegistersShadow[i]))) {
            return status;
        }
    }
    // Only a fully written table becomes the shadow that the next call builds on.
    for (ULONG i = 0; i < sc_indirectionTableSize / 4; ++i) {
        m_indirectionTableShadow[i] = retaRegistersShadow[i];
    }
    return STATUS_SUCCESS;
}

}  // namespace product_vask
