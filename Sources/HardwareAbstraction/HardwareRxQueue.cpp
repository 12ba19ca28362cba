// Implements the generic half of one receive ring. Configure builds the ring through the
// HardwareQueue base with a receive interrupt, then sizes one completion record per ring slot.
// Deconfigure and the destructor return those records through ReleaseRing. Flush fails the records
// between the stored positions, and Dump prints the descriptor memory's logical address ahead of
// the base's dump.
#define SOURCE_FILE_NUMBER SourceFileHardwareRxQueue

#include "HardwareAbstraction/HardwareRxQueue.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace hardware_abstraction {

HardwareRxQueue::HardwareRxQueue(ObjectTreeNode* parent, ULONG queueId, ULONG descriptorSize, ULONG headRegister,
                                 ULONG tailRegister)
    : HardwareQueue(parent, u"Rx", queueId, headRegister, tailRegister, descriptorSize)
{
}

HardwareRxQueue::~HardwareRxQueue() { ReleaseRing(m_rxCompletions); }

NTSTATUS HardwareRxQueue::Configure(ULONG queueLength,
                                    kstd::SharedPointer<InterruptAssertedCallback>&& rxPacketsReceivedCallback)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareRxQueue::Configure");

    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, rxPacketsReceivedCallback);
    // The base routine gets the receive interrupt allocator as a member pointer, so the same ring
    // set-up serves both directions; its status is returned unchanged.
    NTSTATUS status = ConfigureRing(queueLength, &InterruptsFactory::AllocateRxInterrupt,
                                    kstd::move(rxPacketsReceivedCallback), SOURCE_FILE_NUMBER, __LINE__);
    if (status != STATUS_SUCCESS) {
        return status;
    }

    // The length is read back from the base after ConfigureRing instead of using queueLength, so
    // the records match the ring's own slot count. Flush and GetCompletionIndexMask rely on that
    // match.
    const ULONG ringLength = GetQueueLength();
    // A reconfigure with an unchanged length keeps the existing vector and its contents; only a
    // different length resizes it.
    if (m_rxCompletions.GetSize() != ringLength) {
        status = kstd::ResizeVector(m_rxCompletions, ringLength);
        if (status != STATUS_SUCCESS) {
            // Any resize failure is reported as STATUS_NO_MEMORY; the ring configured above stays
            // in place for Deconfigure to release.
            status = STATUS_NO_MEMORY;
            REPORT_FAILED_CALL(this, TraceFlagHardware, status, ResizeVector(m_rxCompletions, m_queueLength));
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void HardwareRxQueue::Deconfigure()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareRxQueue::Deconfigure");

    ReleaseRing(m_rxCompletions);
}

void HardwareRxQueue::Flush()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareRxQueue::Flush");

    const ULONG head = GetHwHead();
    const ULONG tail = GetHwTail();
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: flushing from head %u to tail %u",
              TraceInstanceName(this), TraceName(this), head, tail);

    // The stored positions are trusted only as far as the ring reaches: after a
    // deconfigure the records are gone, and after a shorter reconfigure a stale
    // position could lie beyond them or never meet the other one. Wrapped into
    // the ring, the walk touches each record at most once.
    ULONG flushed = 0;
    const ULONG queueLength = GetQueueLength();
    const ULONG mask = GetQueueLengthMask();
    // A length of 0, or fewer records than slots, skips the walk and reports 0 flushed buffers.
    if (queueLength != 0 && m_rxCompletions.GetSize() >= queueLength) {
        const ULONG end = tail & mask;
        // Example with length 8 and mask 7: head 6 and tail 2 visit 6, 7, 0, 1 and flush 4. Equal
        // positions flush none, and the cap stops the loop after one full lap.
        for (ULONG index = head & mask; index != end && flushed < queueLength; index = (index + 1) & mask) {
            RxCompletion& completion = m_rxCompletions[index];
            completion.length = 0;
            // The error flag is OR-ed in, so the record's other flags stay as they were.
            completion.flags |= RxCompletionFlag::error;
            ++flushed;
        }
    }

    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: flushed %u buffers",
              TraceInstanceName(this), TraceName(this), flushed);
}

ULONG HardwareRxQueue::GetAdvertisedFragmentsThreshold()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareRxQueue::GetAdvertisedFragmentsThreshold");
    return sc_advertisedFragmentsThreshold;
}

// Without an interrupt control (no ring configured) this returns STATUS_INVALID_DEVICE_STATE;
// otherwise it returns the interrupt control's own status.
NTSTATUS HardwareRxQueue::EnableNotification()
{
    const kstd::SharedPointer<InterruptControl>& interruptControl = GetInterruptControl();
    if (!interruptControl) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return interruptControl->EnableInterrupt();
}

void HardwareRxQueue::Dump(DumpWriter& writer)
{
    // Without a descriptors buffer the address line is replaced by a text note, and the base dump
    // still follows.
    if (const kstd::SharedPointer<os_resources::CommonBuffer>& buffer = GetDescriptorsBuffer()) {
        NumberAttribute<ULONG64>(u"baseAddress", static_cast<ULONG64>(buffer->GetLogicalAddress().QuadPart), 16)
            .Print(writer, DumpFormatText);
        WriteDumpNewLine(writer, DumpFormatText);
    } else {
        WriteDumpText(writer, u"Descriptors buffer is null\n");
    }
    HardwareQueue::Dump(writer);
}

}  // namespace hardware_abstraction
