#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareRxQueue

#include "ProductVask/ProductVaskHardwareRxQueue.h"

#include <cstddef>

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "ProductVask/ProductVaskRxDescriptor.h"
#include "StandardLibrary/Clock.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG64 sc_dmaResetTimeoutMs = 10;

// The flags of a done descriptor without a receive error depend on nine
// bits of its status word: bits 4-6 (UDP, layer 4 evaluated, IPv4
// evaluated), 16-19 (the packet type) and 29-30 (layer-4 and IPv4 checksum
// errors). Gathered into an index of sc_statusFlags, in that order, by one
// multiplication: it shifts the three groups by 51, 42 and 33 bits, to the
// product's top bits 55-57, 58-61 and 62-63, and the other shifted copies
// land below them on bits that do not overlap one another (so no carry
// reaches the top) or beyond bit 63. EveryIndexComesBack checks all 512.
constexpr ULONG64 sc_statusIndexBits = 0x600F0070u;
constexpr ULONG64 sc_statusIndexGather = (1ull << 51) | (1ull << 42) | (1ull << 33);
constexpr ULONG StatusIndex(ULONG status)
{
    return static_cast<ULONG>(((status & sc_statusIndexBits) * sc_statusIndexGather) >> 55);
}
constexpr ULONG sc_statusIndexCount = 512;
static_assert(sc_statusIndexBits == (ProductVaskRxStatusUdp | ProductVaskRxStatusLayer4Checksummed |
                                     ProductVaskRxStatusIpv4Checksummed | (sc_rxPacketTypeMask << sc_rxPacketTypeShift) |
                                     ProductVaskRxStatusLayer4ChecksumError | ProductVaskRxStatusIpv4ChecksumError),
              "the nine bits");

// Packet type to the layer-3 flags it stands for.
constexpr USHORT sc_layer3OfPacketType[16] = {
    0,
    RxCompletionFlag::ipv4,
    RxCompletionFlag::ipv4,
    RxCompletionFlag::ipv4 | RxCompletionFlag::ipv6,
    RxCompletionFlag::ipv4 | RxCompletionFlag::ipv6,
    RxCompletionFlag::ipv6,
    RxCompletionFlag::ipv6,
    RxCompletionFlag::ipv4,
    RxCompletionFlag::ipv4,
    RxCompletionFlag::ipv4 | RxCompletionFlag::ipv6,
    RxCompletionFlag::ipv4 | RxCompletionFlag::ipv6,
    RxCompletionFlag::ipv6,
    RxCompletionFlag::ipv6,
    0,
    0,
    0,
};

// The kinds and checksum results of a frame without a receive error.
constexpr USHORT FlagsOfStatus(ULONG status)
{
    const ULONG packetType = (status >> sc_rxPacketTypeShift) & sc_rxPacketTypeMask;
    if (packetType == 0) {
        return RxCompletionFlag::layer2Only;
    }
    USHORT flags = sc_layer3OfPacketType[packetType];
    if ((status & ProductVaskRxStatusLayer4Checksummed) != 0) {
        flags |= (status & ProductVaskRxStatusUdp) != 0 ? RxCompletionFlag::udp : RxCompletionFlag::tcp;
        if ((status & ProductVaskRxStatusLayer4ChecksumError) == 0) {
            flags |= RxCompletionFlag::layer4ChecksumGood;
        }
    }
    if ((status & ProductVaskRxStatusIpv4Checksummed) != 0 && (status & ProductVaskRxStatusIpv4ChecksumError) == 0) {
        flags |= RxCompletionFlag::ipv4ChecksumGood;
    }
    return flags;
}

// The flags of each index, the done flag with them.
struct StatusFlags {
    USHORT flags[sc_statusIndexCount];
};

// The status word of each index: its nine bits, and no others.
constexpr ULONG StatusOfIndex(ULONG index)
{
    return ((index & 0x7u) << 4) | (((index >> 3) & 0xFu) << 16) | (((index >> 7) & 0x3u) << 29);
}

constexpr StatusFlags MakeStatusFlags()
{
    StatusFlags table{};
    for (ULONG index = 0; index < sc_statusIndexCount; ++index) {
        table.flags[index] = static_cast<USHORT>(RxCompletionFlag::descriptorDone | FlagsOfStatus(StatusOfIndex(index)));
    }
    return table;
}
constexpr bool EveryIndexComesBack()
{
    for (ULONG index = 0; index < sc_statusIndexCount; ++index) {
        const ULONG status = StatusOfIndex(index);
        if (StatusIndex(status) != index || StatusIndex(status | ~static_cast<ULONG>(sc_statusIndexBits)) != index) {
            return false;
        }
    }
    return true;
}
static_assert(EveryIndexComesBack(), "each index's status word gives it back, whatever the other bits");

constexpr StatusFlags sc_statusFlags = MakeStatusFlags();

// Status bit 1 (end of packet) as endOfPacket, its bit 6.
constexpr USHORT EndOfPacketFlag(ULONG status)
{
    static_assert(RxCompletionFlag::endOfPacket == ProductVaskRxStatusEndOfPacket << 5, "end of packet");
    return static_cast<USHORT>((status & ProductVaskRxStatusEndOfPacket) << 5);
}

// The record of a frame whose 802.1Q tag the controller stripped, with its
// flags: the tag (the upper half of the descriptor's length and tag word)
// gives the VLAN ID (its bits 0-11) and the priority (bits 13-15), moved
// into RxCompletionTag's places, and vlanTagPresent says they hold. The tag
// and the field after it are put together in one 32-bit half and stored at
// once: a 64-bit value of all four fields takes masks that the scan loop
// reloads.
static_assert(sizeof(RxCompletion) == 8 && offsetof(RxCompletion, length) == 0 && offsetof(RxCompletion, flags) == 2 &&
                  offsetof(RxCompletion, tag) == 4 && offsetof(RxCompletion, reserved) == 6,
              "four 16-bit fields, in this order");
static_assert(RxCompletionTag::vlanIdShift == 3 && RxCompletionTag::priorityMask == 7, "the tag's places");
FORCEINLINE void ExtractVlanTag(ULONG lengthAndTag, USHORT flags, RxCompletion& record)
{
    record.length = static_cast<USHORT>(lengthAndTag);
    record.flags = static_cast<USHORT>(flags | RxCompletionFlag::vlanTagPresent);
    // VLAN ID bits 16-27 to 3-14, priority bits 29-31 to 0-2.
    const ULONG tagAndReserved = ((lengthAndTag >> 13) & RxCompletionTag::vlanIdMask) | (lengthAndTag >> 29);
    RtlCopyMemory(&record.tag, &tagAndReserved, sizeof(tagAndReserved));
}

}  // namespace

ProductVaskHardwareRxQueue::ProductVaskHardwareRxQueue(ObjectTreeNode* parent, ULONG queueId)
    : HardwareRxQueue(parent, queueId, sc_descriptorSize, VASK_RDH(queueId), VASK_RDT(queueId))
{
}

ProductVaskHardwareRxQueue::~ProductVaskHardwareRxQueue() = default;

NTSTATUS ProductVaskHardwareRxQueue::Bind(
    const HardwareRxQueueResources& resources,
    kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting>&& latencyToleranceReporting)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxQueue::Bind");

    // Reported in the form the other overrides report their base's call.
    const NTSTATUS status = HardwareQueue::Bind(resources);
    if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL(this, TraceFlagHardware, status, __super::Bind(resources));
        return status;
    }
    if (!resources.receiveControlRegister) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, resources.receiveControlRegister);
        return STATUS_INVALID_PARAMETER;
    }
    m_receiveControlRegister = resources.receiveControlRegister;
    if (!resources.deviceControlRegister) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, resources.deviceControlRegister);
        return STATUS_INVALID_PARAMETER;
    }
    m_deviceControlRegister = resources.deviceControlRegister;
    if (!latencyToleranceReporting) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, latencyToleranceReporting);
        return STATUS_INVALID_PARAMETER;
    }
    m_latencyToleranceReporting = kstd::move(latencyToleranceReporting);
    ReadLtrCheckInterval();
    return STATUS_SUCCESS;
}

void ProductVaskHardwareRxQueue::ReadLtrCheckInterval()
{
    const AttributesStore* store = GetConfigurationStore().Get();
    const ULONG interval = store != nullptr ? store->GetUInt32Attribute(u"DynamicLtrIntervalCheckMsec") : 0;
    m_ltrCheckIntervalMsec = interval != 0 ? interval : sc_defaultLtrCheckIntervalMsec;
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: traffic report every %u ms",
              TraceInstanceName(this), TraceName(this), ULONG(m_ltrCheckIntervalMsec));
}

NTSTATUS ProductVaskHardwareRxQueue::Start()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxQueue::Start");

    const kstd::SharedPointer<os_resources::CommonBuffer>& buffer = GetDescriptorsBuffer();
    if (!buffer || !m_receiveControlRegister) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_descriptorsBuffer);
        return STATUS_INVALID_DEVICE_STATE;
    }

    // The scan reads the written-back form of descriptor type 0.
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->SetDescriptorType(0))) {
        return status;
    }

    const ULONG64 ringAddress = static_cast<ULONG64>(buffer->GetLogicalAddress().QuadPart);
    const ULONG ringAddressLow = static_cast<ULONG>(ringAddress);
    const ULONG ringAddressHigh = static_cast<ULONG>(ringAddress >> 32);
    const ULONG ringLength = GetQueueLength() * sc_descriptorSize;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(VASK_RDBAL(m_queueId), ringAddressLow)) ||
        CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(VASK_RDBAH(m_queueId), ringAddressHigh)) ||
        CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(VASK_RDLEN(m_queueId), ringLength)) ||
        CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_RDH(m_queueId), 0)) ||
        CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_RDT(m_queueId), 0))) {
        return status;
    }
    ResetRingPositions();

    if (CALL_FAILED(this, TraceFlagHardware, status, EnableTraffic())) {
        return status;
    }
    return STATUS_SUCCESS;
}

void ProductVaskHardwareRxQueue::Stop()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxQueue::Stop");
    StopRing();
}

void ProductVaskHardwareRxQueue::TakeRingFromController()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: stopping with head %u, tail %u, ring position %u", TraceInstanceName(this), TraceName(this),
              GetHwHead(), GetHwTail(), GetRingPosition());
    const NTSTATUS status = ResetDma();
    if (status != STATUS_SUCCESS) {
        ClearRingRegisters(status);
    }
}

void ProductVaskHardwareRxQueue::ClearRingRegisters(NTSTATUS resetStatus)
{
    // A window that refused the reset (reported where it refused) or a device
    // that has gone (the read confirms it) writes nowhere any more.
    ULONG ringLength = 0;
    if (m_mmioAccessor->ReadRegisterSafe(VASK_RDLEN(m_queueId), ringLength) != STATUS_SUCCESS) {
        return;
    }
    REPORT_FAILED_CALL(this, TraceFlagHardware, resetStatus, ResetDma());
    // The receiver stays on while the other ring holds it, and this ring
    // keeps its registers until a reset ends: without a length the
    // controller has no descriptor of it to write through.
    NTSTATUS status;
    (void)(CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_RDLEN(m_queueId), 0)) ||
           CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_RDBAL(m_queueId), 0)) ||
           CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_RDBAH(m_queueId), 0)) ||
           CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_RDH(m_queueId), 0)) ||
           CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_RDT(m_queueId), 0)));
}

NTSTATUS ProductVaskHardwareRxQueue::ResetDma()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxQueue::ResetDma");

    // Device control is changed by other components too: its owner makes
    // this ring's read-modify-write of it under its lock.
    const NTSTATUS status = m_deviceControlRegister->Change(
        VASK_CTRL_RECEIVE_DMA_RESET, VASK_CTRL_RECEIVE_DMA_RESET,
        REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(VASK_CTRL, VASK_CTRL_RECEIVE_DMA_RESET)));
    if (status != STATUS_SUCCESS) {
        return status;
    }

    const ULONG64 start = kstd::GetTimestampMs();
    for (;;) {
        const ULONG64 elapsed = kstd::GetTimestampMs() - start;
        if (elapsed >= sc_dmaResetTimeoutMs) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                      u"%s %s: the receive DMA reset did not complete in %u ms", TraceInstanceName(this),
                      TraceName(this), elapsed);
            return STATUS_DEVICE_NOT_READY;
        }
        if (m_mmioAccessor->ReadRegisterUnchecked(VASK_RDLEN(m_queueId)) == 0) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                      u"%s %s: the receive DMA reset completed in %u ms", TraceInstanceName(this), TraceName(this),
                      elapsed);
            return STATUS_SUCCESS;
        }
    }
}

FORCEINLINE void ProductVaskHardwareRxQueue::WritePostedDescriptor(ProductVaskRxPostedDescriptor& descriptor,
                                                                   ULONG64 logicalAddress)
{
    WriteULong64NoFence(&descriptor.bufferAddress, logicalAddress);
    WriteULong64NoFence(&descriptor.reserved, 0);
}

void ProductVaskHardwareRxQueue::PostReceiveBuffer(ULONG64 logicalAddress)
{
    WritePostedDescriptor(PostedDescriptors()[ClaimSlot()], logicalAddress);
}

void ProductVaskHardwareRxQueue::UpdateTail()
{
    PublishTail();
}

FORCEINLINE void ProductVaskHardwareRxQueue::PostRun(const ReceiveBufferBatch& buffers, UINT32 first, UINT32 count,
                                                     ULONG slot)
{
    // Neither ring wraps within the run: both are walked by pointer.
    const UCHAR* entry = buffers.EntryOf(first);
    for (ProductVaskRxPostedDescriptor *descriptor = PostedDescriptors() + slot, *end = descriptor + count;
         descriptor != end; ++descriptor, entry += buffers.stride) {
        WritePostedDescriptor(*descriptor, ReceiveBufferBatch::AddressAt(entry));
    }
}

void ProductVaskHardwareRxQueue::PostReceiveBuffers(const ReceiveBufferBatch& batch)
{
    // Most advances hand over at most a tail write's worth of buffers, and
    // neither ring wraps within them: one run and one tail write, without
    // the cuts.
    const UINT32 count = batch.count;
    const UINT32 oneRun = batch.tailEvery != 0 ? batch.tailEvery : count;
    const ULONG slot = GetRingPosition();
    if (count - 1 < oneRun && slot + count <= GetQueueLengthMask() + 1 && batch.RunsWithoutWrap(0, count)) {
        PostRun(batch, 0, count, ClaimSlots(count));
        PublishTail();
        return;
    }
    PostCutReceiveBuffers(batch);
}

void ProductVaskHardwareRxQueue::PostCutReceiveBuffers(const ReceiveBufferBatch& batch)
{
    const ULONG mask = GetQueueLengthMask();
    ProductVaskRxPostedDescriptor* const descriptors = PostedDescriptors();
    PostInChunks(batch, [&](const ReceiveBufferBatch& buffers, UINT32 first, UINT32 count) {
        const ULONG slot = ClaimSlots(count);
        if (slot + count <= mask + 1 && buffers.RunsWithoutWrap(first, count)) {
            PostRun(buffers, first, count, slot);
        } else {
            for (UINT32 k = 0; k < count; ++k) {
                WritePostedDescriptor(descriptors[(slot + k) & mask], buffers.AddressOf(first + k));
            }
        }
        PublishTail();
    });
}

RxCompletion ProductVaskHardwareRxQueue::CompletionWithError(ULONG status, USHORT length)
{
    st_packetDroppedCounter.Increment();
    return RxCompletion{
        length, static_cast<USHORT>(RxCompletionFlag::descriptorDone | EndOfPacketFlag(status) | RxCompletionFlag::error),
        0, 0};
}

FORCEINLINE void ProductVaskHardwareRxQueue::UpdateDynamicLtrIfDue()
{
    const ULONG64 elapsed = kstd::GetTimestampMs() - m_lastLtrCheckTime;
    if (elapsed > m_ltrCheckIntervalMsec) {
        ReportTraffic(elapsed);
    }
}

void ProductVaskHardwareRxQueue::ReportTraffic(ULONG64 elapsed)
{
    m_latencyToleranceReporting->UpdateDynamicLtr(m_receivedBytesSinceLtrCheck, elapsed);
    m_receivedBytesSinceLtrCheck = 0;
    m_lastLtrCheckTime = kstd::GetTimestampMs();
}

void ProductVaskHardwareRxQueue::CompletedDescriptorScan(ULONG& completedCount)
{
    const auto* descriptors = static_cast<const ProductVaskRxWriteBackDescriptor*>(GetHardwareDescriptors());
    const ULONG tail = GetHwTail();
    const ULONG head = GetHwHead();
    // Most advances the class extension makes find nothing new: those take
    // neither the scan's set-up nor its saved registers, only the head's
    // record cleared as the scan clears it, and the traffic report.
    if (head == tail || (ReadULongAcquire(&descriptors[head].statusError) & ProductVaskRxStatusDone) == 0) {
        if (head != tail) {
            GetRxCompletions()[head] = RxCompletion{};
        }
        completedCount = 0;
    } else {
        completedCount = ScanWrittenBackDescriptors(head, tail);
    }
    UpdateDynamicLtrIfDue();
}

ULONG ProductVaskHardwareRxQueue::ScanWrittenBackDescriptors(ULONG head, ULONG tail)
{
    const auto* descriptors = static_cast<const ProductVaskRxWriteBackDescriptor*>(GetHardwareDescriptors());
    RxCompletion* records = GetRxCompletions();
    const ULONG mask = GetQueueLengthMask();
    ULONG bytes = m_receivedBytesSinceLtrCheck;
    ULONG index;
    if (tail > head) {
        // Most scans end before the ring does: one run, up to the tail.
        index = ScanRun(descriptors, records, head, tail, bytes);
    } else {
        // A run to the ring's end, then, when all of it was done, one from
        // its start up to the tail.
        index = ScanRun(descriptors, records, head, mask + 1, bytes);
        if (index == mask + 1) {
            index = tail != 0 ? ScanRun(descriptors, records, 0, tail, bytes) : 0;
        }
    }
    m_receivedBytesSinceLtrCheck = bytes;
    HandOutCompletions(index);
    return (index - head) & mask;
}

FORCEINLINE ULONG ProductVaskHardwareRxQueue::ScanRun(const ProductVaskRxWriteBackDescriptor* descriptors,
                                                      RxCompletion* records, ULONG first, ULONG end, ULONG& bytes)
{
    ULONG received = bytes;
    const ProductVaskRxWriteBackDescriptor* descriptor = descriptors + first;
    const ProductVaskRxWriteBackDescriptor* const last = descriptors + end;
    RxCompletion* record = records + first;
    // The descriptor pointer is the run's one counter: the slot it reached is
    // worked out from it once the run ends.
    for (; descriptor != last; ++descriptor, ++record) {
        // The controller writes the status word last: read first, with
        // acquire, it orders the reads of the rest after it.
        const ULONG status = ReadULongAcquire(&descriptor->statusError);
        if ((status & ProductVaskRxStatusDone) == 0) {
            *record = RxCompletion{};
            break;
        }
        const ULONG lengthAndTag = ReadULongNoFence(reinterpret_cast<const volatile ULONG*>(&descriptor->length));
        const USHORT length = static_cast<USHORT>(lengthAndTag);
        const USHORT flags = static_cast<USHORT>(EndOfPacketFlag(status) | sc_statusFlags.flags[StatusIndex(status)]);
        if ((status & (ProductVaskRxStatusReceiveErrors | ProductVaskRxStatusVlanStripped)) == 0) {
            *record = RxCompletion{length, flags, 0, 0};
        } else if ((status & ProductVaskRxStatusReceiveErrors) == 0) {
            ExtractVlanTag(lengthAndTag, flags, *record);
        } else {
            *record = CompletionWithError(status, length);
        }
        received += length;
    }
    bytes = received;
    return static_cast<ULONG>(descriptor - descriptors);
}


void ProductVaskHardwareRxQueue::ResetStatistics()
{
    st_packetDroppedCounter.Exchange(0);
    HardwareQueue::ResetStatistics();
}

void ProductVaskHardwareRxQueue::Dump(DumpWriter& writer)
{
    NumberAttribute<ULONG64>(kstd::WString(u"st_packetDroppedCounter"), GetPacketDroppedCount(), 10)
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    HardwareRxQueue::Dump(writer);
}

}  // namespace product_vask
