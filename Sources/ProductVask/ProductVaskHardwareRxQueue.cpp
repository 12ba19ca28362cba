#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareRxQueue

#include "ProductVask/ProductVaskHardwareRxQueue.h"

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
// errors). Gathered into an index of sc_flagsOfStatus, in that order.
constexpr ULONG StatusIndex(ULONG status)
{
    return ((status >> 4) & 0x7u) | ((status >> 13) & 0x78u) | ((status >> 22) & 0x180u);
}
constexpr ULONG sc_statusIndexCount = 512;
static_assert(StatusIndex(ProductVaskRxStatusUdp | ProductVaskRxStatusLayer4Checksummed |
                          ProductVaskRxStatusIpv4Checksummed | (sc_rxPacketTypeMask << sc_rxPacketTypeShift) |
                          ProductVaskRxStatusLayer4ChecksumError | ProductVaskRxStatusIpv4ChecksumError) ==
                  sc_statusIndexCount - 1,
              "nine bits, each once");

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
        table.flags[index] = FlagsOfStatus(StatusOfIndex(index));
    }
    return table;
}
static_assert(StatusIndex(StatusOfIndex(sc_statusIndexCount - 1)) == sc_statusIndexCount - 1 &&
                  StatusIndex(StatusOfIndex(0x155)) == 0x155,
              "an index's status word gives it back");

constexpr StatusFlags sc_statusFlags = MakeStatusFlags();

// Done, and status bit 1 (end of packet) as endOfPacket, its bit 6.
constexpr USHORT FramingFlags(ULONG status)
{
    static_assert(RxCompletionFlag::endOfPacket == ProductVaskRxStatusEndOfPacket << 5, "end of packet");
    return static_cast<USHORT>(RxCompletionFlag::descriptorDone | ((status & ProductVaskRxStatusEndOfPacket) << 5));
}

}  // namespace

ProductVaskHardwareRxQueue::ProductVaskHardwareRxQueue(ObjectTreeNode* parent, ULONG queueId)
    : HardwareRxQueue(parent, queueId, sc_descriptorSize, VASK_RDH(queueId), VASK_RDT(queueId))
{
}

ProductVaskHardwareRxQueue::~ProductVaskHardwareRxQueue()
{
    m_latencyToleranceReporting.Reset();
    m_deviceControlRegister.Reset();
    m_receiveControlRegister.Reset();
}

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

    (void)DisableTraffic();
    StopRing();
    const NTSTATUS status = ResetDma();
    if (status != STATUS_SUCCESS) {
        TakeRingFromController(status);
    }
}

void ProductVaskHardwareRxQueue::TakeRingFromController(NTSTATUS resetStatus)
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

void ProductVaskHardwareRxQueue::StopRing()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: stopping with head %u, tail %u, ring position %u", TraceInstanceName(this), TraceName(this),
              GetHwHead(), GetHwTail(), GetRingPosition());
}

NTSTATUS ProductVaskHardwareRxQueue::ResetDma()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxQueue::ResetDma");

    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_deviceControlRegister->SetMaskSafe(VASK_CTRL_RECEIVE_DMA_RESET))) {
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

FORCEINLINE void ProductVaskHardwareRxQueue::WritePostedDescriptor(ULONG64 logicalAddress)
{
    auto* descriptor = static_cast<ProductVaskRxPostedDescriptor*>(GetHardwareDescriptors()) + ClaimSlot();
    WriteULong64NoFence(&descriptor->bufferAddress, logicalAddress);
    WriteULong64NoFence(&descriptor->reserved, 0);
}

void ProductVaskHardwareRxQueue::PostReceiveBuffer(ULONG64 logicalAddress)
{
    WritePostedDescriptor(logicalAddress);
}

void ProductVaskHardwareRxQueue::UpdateTail()
{
    PublishTail();
}

void ProductVaskHardwareRxQueue::PostReceiveBuffers(const ReceiveBufferBatch& batch)
{
    auto* descriptors = static_cast<ProductVaskRxPostedDescriptor*>(GetHardwareDescriptors());
    const ULONG mask = GetQueueLengthMask();
    PostInChunks(batch, [&](const ReceiveBufferBatch& buffers, UINT32 first, UINT32 count) {
        const ULONG slot = ClaimSlots(count);
        for (UINT32 k = 0; k < count; ++k) {
            ProductVaskRxPostedDescriptor* descriptor = descriptors + ((slot + k) & mask);
            WriteULong64NoFence(&descriptor->bufferAddress, buffers.AddressOf(first + k));
            WriteULong64NoFence(&descriptor->reserved, 0);
        }
        PublishTail();
    });
}

RxCompletion ProductVaskHardwareRxQueue::CompletionWithErrorOrTag(ULONG status, USHORT length, USHORT vlanTag)
{
    const USHORT framing = FramingFlags(status);
    if ((status & ProductVaskRxStatusReceiveErrors) != 0) {
        InterlockedIncrement64(reinterpret_cast<volatile LONG64*>(&st_packetDroppedCounter));
        return RxCompletion{length, static_cast<USHORT>(framing | RxCompletionFlag::error), 0, 0};
    }
    return RxCompletion{length,
                        static_cast<USHORT>(framing | sc_statusFlags.flags[StatusIndex(status)] |
                                            RxCompletionFlag::vlanTagPresent),
                        static_cast<USHORT>(vlanTag & 0xFFF), static_cast<USHORT>(vlanTag >> 13)};
}

void ProductVaskHardwareRxQueue::CompletedDescriptorScan(ULONG& completedCount)
{
    auto* descriptors = static_cast<ProductVaskRxWriteBackDescriptor*>(GetHardwareDescriptors());
    RxCompletion* records = GetRxCompletions();
    const ULONG mask = GetQueueLengthMask();
    const ULONG tail = GetHwTail();
    const ULONG head = GetHwHead();
    ULONG index = head;
    ULONG bytes = m_receivedBytesSinceLtrCheck;
    while (index != tail) {
        ProductVaskRxWriteBackDescriptor* descriptor = descriptors + index;
        // The controller writes the status word last: read first, with
        // acquire, it orders the reads of the rest after it.
        const ULONG status = ReadULongAcquire(&descriptor->statusError);
        if ((status & ProductVaskRxStatusDone) == 0) {
            records[index] = RxCompletion{};
            break;
        }
        const ULONG lengthAndTag = ReadULongNoFence(reinterpret_cast<volatile ULONG*>(&descriptor->length));
        const USHORT length = static_cast<USHORT>(lengthAndTag);
        if ((status & (ProductVaskRxStatusReceiveErrors | ProductVaskRxStatusVlanStripped)) == 0) {
            records[index] = RxCompletion{
                length, static_cast<USHORT>(FramingFlags(status) | sc_statusFlags.flags[StatusIndex(status)]), 0, 0};
        } else {
            records[index] = CompletionWithErrorOrTag(status, length, static_cast<USHORT>(lengthAndTag >> 16));
        }
        bytes += length;
        index = (index + 1) & mask;
    }
    completedCount = (index - head) & mask;
    m_receivedBytesSinceLtrCheck = bytes;
    HandOutCompletions(index);
    UpdateDynamicLtrIfDue();
}

void ProductVaskHardwareRxQueue::UpdateDynamicLtrIfDue()
{
    const ULONG64 now = kstd::GetTimestampMs();
    const ULONG64 elapsed = now - m_lastLtrCheckTime;
    if (elapsed > m_ltrCheckIntervalMsec) {
        m_latencyToleranceReporting->UpdateDynamicLtr(m_receivedBytesSinceLtrCheck, elapsed);
        m_receivedBytesSinceLtrCheck = 0;
        m_lastLtrCheckTime = kstd::GetTimestampMs();
    }
}

void ProductVaskHardwareRxQueue::ResetStatistics()
{
    InterlockedExchange64(reinterpret_cast<volatile LONG64*>(&st_packetDroppedCounter), 0);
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
