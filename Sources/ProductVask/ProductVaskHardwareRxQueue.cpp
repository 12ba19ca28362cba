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

// The scan writes a record without a tag as one little-endian word.
static_assert(sizeof(RxCompletion) == 8 && offsetof(RxCompletion, length) == 0 && offsetof(RxCompletion, flags) == 2,
              "length, then flags, then the tag's two fields");

// Packet type (status bits 16-19) to the layer-3 flags it stands for.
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

void ProductVaskHardwareRxQueue::PostReceiveBuffer(ULONG64 logicalAddress)
{
    auto* descriptor = static_cast<ProductVaskRxPostedDescriptor*>(GetHardwareDescriptors()) + ClaimSlot();
    WriteULong64NoFence(&descriptor->bufferAddress, logicalAddress);
    WriteULong64NoFence(&descriptor->reserved, 0);
}

void ProductVaskHardwareRxQueue::UpdateTail()
{
    PublishTail();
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
    // The flags are the status word's: worked out again only when it differs
    // from the last two (alternating kinds of frames take them in turn).
    ULONG lastStatus = m_lastStatus;
    USHORT lastFlags = m_lastStatusFlags;
    ULONG olderStatus = m_olderStatus;
    USHORT olderFlags = m_olderStatusFlags;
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
        if (status != lastStatus) {
            const USHORT flags = status == olderStatus ? olderFlags : FlagsOfWriteBack(status);
            olderStatus = lastStatus;
            olderFlags = lastFlags;
            lastStatus = status;
            lastFlags = flags;
        }
        const USHORT length = static_cast<USHORT>(lengthAndTag);
        if ((status & (ProductVaskRxStatusReceiveErrors | ProductVaskRxStatusVlanStripped)) == 0) {
            // Length and flags, no tag: the record as the one word it is.
            const ULONG64 word = length | (ULONG64{lastFlags} << 16);
            RtlCopyMemory(&records[index], &word, sizeof(word));
        } else {
            RxCompletion record{length, lastFlags, 0, 0};
            if ((lastFlags & RxCompletionFlag::error) != 0) {
                InterlockedIncrement64(reinterpret_cast<volatile LONG64*>(&st_packetDroppedCounter));
            } else {
                ExtractVlanTag(status, static_cast<USHORT>(lengthAndTag >> 16), record.flags, record);
            }
            records[index] = record;
        }
        bytes += length;
        index = (index + 1) & mask;
    }
    completedCount = (index - head) & mask;
    m_receivedBytesSinceLtrCheck = bytes;
    m_lastStatus = lastStatus;
    m_lastStatusFlags = lastFlags;
    m_olderStatus = olderStatus;
    m_olderStatusFlags = olderFlags;
    HandOutCompletions(index);
    UpdateDynamicLtrIfDue();
}

USHORT ProductVaskHardwareRxQueue::FlagsOfWriteBack(ULONG status)
{
    USHORT flags = RxCompletionFlag::descriptorDone;
    if ((status & ProductVaskRxStatusEndOfPacket) != 0) {
        flags |= RxCompletionFlag::endOfPacket;
    }
    if ((status & ProductVaskRxStatusReceiveErrors) != 0) {
        return static_cast<USHORT>(flags | RxCompletionFlag::error);
    }

    const ULONG packetType = (status >> sc_rxPacketTypeShift) & sc_rxPacketTypeMask;
    if (packetType == 0) {
        flags |= RxCompletionFlag::layer2Only;
    } else {
        flags |= sc_layer3OfPacketType[packetType];
        const bool layer4Checksummed = (status & ProductVaskRxStatusLayer4Checksummed) != 0;
        if (layer4Checksummed) {
            flags |= (status & ProductVaskRxStatusUdp) != 0 ? RxCompletionFlag::udp : RxCompletionFlag::tcp;
            if ((status & ProductVaskRxStatusLayer4ChecksumError) == 0) {
                flags |= RxCompletionFlag::layer4ChecksumGood;
            }
        }
        if ((status & ProductVaskRxStatusIpv4Checksummed) != 0 && (status & ProductVaskRxStatusIpv4ChecksumError) == 0) {
            flags |= RxCompletionFlag::ipv4ChecksumGood;
        }
    }
    return flags;
}

FORCEINLINE void ProductVaskHardwareRxQueue::ExtractVlanTag(ULONG status, USHORT vlanTag, USHORT& flags,
                                                            RxCompletion& record)
{
    if ((status & ProductVaskRxStatusVlanStripped) != 0) {
        flags |= RxCompletionFlag::vlanTagPresent;
        record.priority = static_cast<USHORT>(vlanTag >> 13);
        record.vlanId = static_cast<USHORT>(vlanTag & 0xFFF);
    }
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
