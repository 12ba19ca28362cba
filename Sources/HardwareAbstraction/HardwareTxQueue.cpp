// Implements the generic half of one transmit ring. Configure clamps the requested length, builds
// the ring with a transmit interrupt and sizes one local descriptor per slot, which Deconfigure
// and the destructor return through ReleaseRing. Drain writes the tail, then polls the head
// register and hands out completions until head meets the stored tail, the device is gone or the
// polls run out. The statistics counters are exported, reset and dumped here, and the dump helpers
// print one attribute per line.
#define SOURCE_FILE_NUMBER SourceFileHardwareTxQueue

#include "HardwareAbstraction/HardwareTxQueue.h"

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

namespace hardware_abstraction {
namespace {

// Prints one number attribute in the given radix, followed by a newline.
void DumpNumber(DumpWriter& writer, const kstd::WString& name, ULONG64 value, ULONG64 radix)
{
    NumberAttribute<ULONG64>(name, value, radix).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

void DumpBool(DumpWriter& writer, const kstd::WString& name, ULONG value)
{
    BoolAttribute(name, value).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

// Interlocked counters are exported through a fenced load, so the value exported is the counter's
// current one.
void ExportCounter(AttributeSink& sink, const kstd::WString& objectName, const kstd::WString& name,
                   const kstd::InterlockedULong64& counter)
{
    sink.AddAttribute(objectName, name, counter.LoadFenced());
}

}  // namespace

HardwareTxQueue::HardwareTxQueue(ObjectTreeNode* parent, ULONG queueId, ULONG headRegister, ULONG tailRegister,
                                 ULONG furtherSize, ULONG descriptorSize)
    : HardwareQueue(parent, u"Tx", queueId, headRegister, tailRegister, descriptorSize), m_furtherSize(furtherSize)
{
}

// The destructor releases the ring and its local descriptors, as Deconfigure does.
HardwareTxQueue::~HardwareTxQueue() { ReleaseRing(m_localDescriptors); }

NTSTATUS HardwareTxQueue::Configure(ULONG queueLength,
                                    kstd::SharedPointer<InterruptAssertedCallback>&& txPacketsTransmittedCallback)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareTxQueue::Configure");

    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, txPacketsTransmittedCallback);
    // A length that is too long is not refused: the ring is built with sc_maximumQueueLength and a
    // warning is traced. The receive ring does no such clamping.
    if (queueLength > sc_maximumQueueLength) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"%s %s: queue length %u is too long, using %u", TraceInstanceName(this), TraceName(this),
                  queueLength, sc_maximumQueueLength);
        queueLength = sc_maximumQueueLength;
    }

    NTSTATUS status = ConfigureRing(queueLength, &InterruptsFactory::AllocateTxInterrupt,
                                    kstd::move(txPacketsTransmittedCallback), SOURCE_FILE_NUMBER, __LINE__);
    if (status != STATUS_SUCCESS) {
        return status;
    }

    // As on the receive side, the local descriptors follow the length the base reports. They are
    // resized only when that length changed, and a resize failure becomes STATUS_NO_MEMORY with
    // the ring left for Deconfigure.
    const ULONG ringLength = GetQueueLength();
    if (m_localDescriptors.GetSize() != ringLength) {
        status = kstd::ResizeVector(m_localDescriptors, ringLength);
        if (status != STATUS_SUCCESS) {
            status = STATUS_NO_MEMORY;
            REPORT_FAILED_CALL(this, TraceFlagHardware, status, ResizeVector(m_localDescriptors, m_queueLength));
            return status;
        }
    }
    return STATUS_SUCCESS;
}

void HardwareTxQueue::Deconfigure()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareTxQueue::Deconfigure");

    ReleaseRing(m_localDescriptors);
}

// Resets every slot to address 0 and kind none without changing the vector's size; with no ring
// configured the vector is empty and nothing happens.
void HardwareTxQueue::ForgetLocalDescriptors()
{
    for (SIZE_T slot = 0; slot < m_localDescriptors.GetSize(); ++slot) {
        m_localDescriptors[slot] = TxLocalDescriptor{0, TxLocalDescriptorKindNone};
    }
}

NTSTATUS HardwareTxQueue::Drain()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareTxQueue::Drain");

    // The doorbell goes straight through the mapped base: once the window is
    // unmapped (after hardware release) there is nothing to write it to.
    if (m_mmioAccessor->GetBaseAddress() == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: register window not mapped, drain stopped", TraceInstanceName(this), TraceName(this));
        return STATUS_DEVICE_NOT_READY;
    }
    // One tail write publishes every descriptor prepared so far; the loop only waits for the
    // hardware to catch up to it.
    UpdateTail();
    // The head is read at most sc_drainPollCount times, with one wait between reads. With a count
    // of 3 there are three reads and two waits, then the timeout. KeDelayExecutionThread limits
    // Drain to IRQL APC_LEVEL or below.
    for (ULONG poll = 1;; ++poll) {
        if (!m_mmioAccessor->IsUsable()) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"%s %s: register window not available, drain stopped", TraceInstanceName(this),
                      TraceName(this));
            return STATUS_DEVICE_NOT_READY;
        }
        const ULONG head = ReadHeadRegister();
        // A removed device reads all ones, which no wait changes: confirmed
        // as the accessor confirms it, the drain stops at once.
        if (m_mmioAccessor->CheckForRemoval(head) != STATUS_SUCCESS) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"%s %s: device removed, drain stopped", TraceInstanceName(this), TraceName(this));
            return STATUS_DEVICE_NOT_READY;
        }
        // Each read head is handed to HandOutCompletions before the tail comparison, so the
        // progress seen on the final read is handed out too.
        HandOutCompletions(head);
        // The comparison is with the stored tail, the one UpdateTail wrote above.
        if (head == GetHwTail()) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                      u"%s %s: drained at head %u after %u reads", TraceInstanceName(this), TraceName(this), head,
                      poll);
            return STATUS_SUCCESS;
        }
        if (poll == sc_drainPollCount) {
            break;
        }
        LARGE_INTEGER interval;
        interval.QuadPart = sc_drainPollInterval;
        (void)KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
    // The timeout trace shows the stored head and tail, not the last head read from the register.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
              u"%s %s: drain timed out with head %u and tail %u", TraceInstanceName(this), TraceName(this),
              GetHwHead(), GetHwTail());
    return STATUS_IO_TIMEOUT;
}

NTSTATUS HardwareTxQueue::EnableNotification()
{
    const kstd::SharedPointer<InterruptControl>& interruptControl = GetInterruptControl();
    if (!interruptControl) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return interruptControl->EnableInterrupt();
}

// Four counters are exported under the queue's name: the interlocked ones through fenced loads,
// the other two through Read.
void HardwareTxQueue::ExportAttributes(AttributeSink& sink)
{
    const kstd::WString& name = GetName();
    ExportCounter(sink, name, u"Send Packets Count", st_populateSendPacketsCounter);
    sink.AddAttribute(name, kstd::WString(u"Fragment Count"), st_populateFragmentCounter.Read());
    sink.AddAttribute(name, kstd::WString(u"Context Descriptor Changed Count"),
                      st_contextDescriptorChangedCounter.Read());
    ExportCounter(sink, name, u"Get Last Transmitted Called While Queue Empty Counter",
                  st_getLastTransmittedCalledWhileQueueEmptyCounter);
}

// All five counters are zeroed, then the base's statistics; the previous values returned by
// Exchange are discarded.
void HardwareTxQueue::ResetStatistics()
{
    st_populateFragmentCounter.Reset();
    (void)st_populateSendPacketsCounter.Exchange(0);
    (void)st_nonCompletedFramesCounter.Exchange(0);
    st_contextDescriptorChangedCounter.Reset();
    (void)st_getLastTransmittedCalledWhileQueueEmptyCounter.Exchange(0);
    HardwareQueue::ResetStatistics();
}

// The dump order is the buffer address (or a note), the five counters in decimal, then the base
// queue's dump.
void HardwareTxQueue::Dump(DumpWriter& writer)
{
    if (const kstd::SharedPointer<os_resources::CommonBuffer>& buffer = GetDescriptorsBuffer()) {
        DumpNumber(writer, u"baseAddress", static_cast<ULONG64>(buffer->GetLogicalAddress().QuadPart), 16);
    } else {
        WriteDumpText(writer, u"Descriptors buffer is null\n");
    }
    DumpNumber(writer, u"st_populateFragmentCounter", st_populateFragmentCounter.Read(), 10);
    DumpNumber(writer, u"st_populateSendPacketsCounter", st_populateSendPacketsCounter.LoadFenced(), 10);
    DumpNumber(writer, u"st_nonCompletedFramesCounter", st_nonCompletedFramesCounter.LoadFenced(), 10);
    DumpNumber(writer, u"st_contextDescriptorChangedCounter", st_contextDescriptorChangedCounter.Read(), 10);
    DumpNumber(writer, u"st_getLastTransmittedCalledWhileQueueEmptyCounter",
               st_getLastTransmittedCalledWhileQueueEmptyCounter.LoadFenced(), 10);
    HardwareQueue::Dump(writer);
}

// Prints a title line, then each field of one fragment descriptor: addresses in hex, lengths and
// indexes in decimal, and enumerations as names.
void HardwareTxQueue::DumpTxFragmentDescriptor(DumpWriter& writer, const kstd::WString& title,
                                               const TxFragmentDescriptor& fragmentDescriptor)
{
    WriteDumpText(writer, title);
    WriteDumpNewLine(writer, DumpFormatText);
    DumpNumber(writer, u"baseAddress", fragmentDescriptor.baseAddress, 16);
    DumpNumber(writer, u"fragmentIndex", fragmentDescriptor.fragmentIndex, 10);
    DumpNumber(writer, u"Length", fragmentDescriptor.Length, 10);
    DumpNumber(writer, u"layer2HeaderLength", fragmentDescriptor.layer2HeaderLength, 10);
    DumpNumber(writer, u"layer3HeaderLength", fragmentDescriptor.layer3HeaderLength, 10);
    DumpNumber(writer, u"layer4HeaderLength", fragmentDescriptor.layer4HeaderLength, 10);
    DumpBool(writer, u"EndOfPacket", fragmentDescriptor.EndOfPacket);

    // Each enumeration switch prints "Unspecified" for any value it does not list, so an unknown
    // value still gives one line.
    switch (fragmentDescriptor.l3Type) {
    case TxLayer3TypeIpv4:
        WriteDumpText(writer, u"L3 Type: IPv4\n");
        break;
    case TxLayer3TypeIpv6:
        WriteDumpText(writer, u"L3 Type: IPv6\n");
        break;
    default:
        WriteDumpText(writer, u"L3 Type: Unspecified\n");
        break;
    }

    switch (fragmentDescriptor.l4Type) {
    case TxLayer4TypeTcp:
        WriteDumpText(writer, u"L4 Type: TCP\n");
        break;
    case TxLayer4TypeUdp:
        WriteDumpText(writer, u"L4 Type: UDP\n");
        break;
    case TxLayer4TypeIpFragment:
        WriteDumpText(writer, u"L4 Type: IP Fragment\n");
        break;
    case TxLayer4TypeIpNotFragment:
        WriteDumpText(writer, u"L4 Type: IP Not Fragment\n");
        break;
    default:
        WriteDumpText(writer, u"L4 Type: Unspecified\n");
        break;
    }

    // The three checksum flags print as booleans under their heading.
    WriteDumpText(writer, u"Checksum offload requirements\n");
    DumpBool(writer, u"ipv4", fragmentDescriptor.checksumRequirements.ipv4);
    DumpBool(writer, u"udp", fragmentDescriptor.checksumRequirements.udp);
    DumpBool(writer, u"tcp", fragmentDescriptor.checksumRequirements.tcp);

    WriteDumpText(writer, u"Segmentation offload requirements\n");
    switch (fragmentDescriptor.segmentationRequirements.segmentationType) {
    case TxSegmentationTypeDisabled:
        WriteDumpText(writer, u"Segmentation offload Type: Disabled\n");
        break;
    case TxSegmentationTypeLsoIpv4:
        WriteDumpText(writer, u"Segmentation offload Type: LSO IPv4\n");
        break;
    case TxSegmentationTypeLsoIpv6:
        WriteDumpText(writer, u"Segmentation offload Type: LSO IPv6\n");
        break;
    case TxSegmentationTypeUsoIpv4:
        WriteDumpText(writer, u"Segmentation offload Type: USO IPv4\n");
        break;
    case TxSegmentationTypeUsoIpv6:
        WriteDumpText(writer, u"Segmentation offload Type: USO IPv6\n");
        break;
    default:
        WriteDumpText(writer, u"Segmentation offload Type: Unspecified\n");
        break;
    }
    // The maximum segment size is printed in decimal whatever the segmentation type, including
    // Disabled.
    DumpNumber(writer, u"segmentationRequirements.maximumSegmentSize",
               fragmentDescriptor.segmentationRequirements.maximumSegmentSize, 10);
}

}  // namespace hardware_abstraction
