// Holds one descriptor ring's set-up and dump state. Bind stores the shared resources.
// ConfigureRing then sets the length and takes an interrupt control and a descriptor buffer from
// those resources, so Bind must succeed first. EnableTraffic and DisableTraffic go through the
// traffic gate, and m_trafficRequested records whether this queue holds a granted request.
// StopRing uses that flag before handing the ring back through TakeRingFromController. The head
// and tail fields are cached indexes that Dump prints next to the live register values. The
// optional counter group is reset and dumped with the queue.
#define SOURCE_FILE_NUMBER SourceFileHardwareQueue

#include "HardwareAbstraction/HardwareQueue.h"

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

kstd::WString MakeQueueName(const kstd::WString& type, ULONG queueId)
{
    // For example, type "Tx" and queue 3 give "Hardware Tx Queue 3".
    return u"Hardware " + type + u" Queue " + kstd::ToWString(kstd::NumberFormat<ULONG>{queueId, 10, 10});
}

void DumpDecimal(DumpWriter& writer, const kstd::WString& name, ULONG value)
{
    // Each value is printed in decimal on a line of its own.
    NumberAttribute<ULONG>(name, value, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace

// Only identity and register offsets are stored here; ring length, buffers and interrupts come
// later from ConfigureRing.
HardwareQueue::HardwareQueue(ObjectTreeNode* parent, const kstd::WString& type, ULONG queueId, ULONG headRegister,
                             ULONG tailRegister, ULONG descriptorSize)
    : ObjectTreeNode(MakeQueueName(type, queueId), parent, true, 1000),
      m_queueId(queueId),
      m_HwHeadRegister(headRegister),
      m_HwTailRegister(tailRegister),
      m_descriptorSize(descriptorSize)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareQueue::HardwareQueue");
}

HardwareQueue::~HardwareQueue() = default;

NTSTATUS HardwareQueue::Bind(const HardwareQueueResources& resources)
{
    // Each required resource is checked and stored in turn. A null one returns at once, so the
    // resources stored before it stay in place.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, resources.commonBufferFactory);
    m_commonBufferFactory = resources.commonBufferFactory;
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, resources.mmioAccessor);
    m_mmioAccessor = resources.mmioAccessor;
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, resources.interruptsFactory);
    m_interruptsFactory = resources.interruptsFactory;
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, resources.trafficGate);
    m_trafficGate = resources.trafficGate;
    // The counter group is optional; an empty one only drops the counters from reset and dump.
    m_counterGroup = resources.counterGroup;
    return STATUS_SUCCESS;
}

NTSTATUS HardwareQueue::EnableTraffic()
{
    // A queue whose binding stopped early has no gate to ask.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_trafficGate);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_trafficGate->Enable(GetName()));
    // The flag is set only after the gate has granted the request.
    m_trafficRequested = true;
    return STATUS_SUCCESS;
}

NTSTATUS HardwareQueue::DisableTraffic()
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_trafficGate);
    // The flag clears before the gate is asked. After a refused disable, the queue therefore no
    // longer counts the request as held, and StopRing will not ask again.
    m_trafficRequested = false;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_trafficGate->Disable(GetName()));
    return STATUS_SUCCESS;
}

void HardwareQueue::StopRing()
{
    // Asking the gate to drop a request it never granted would only be refused.
    if (m_trafficRequested) {
        (void)DisableTraffic();
    }
    // The ring is taken back even when disabling the traffic failed, since that status is
    // discarded.
    TakeRingFromController();
}

NTSTATUS HardwareQueue::ConfigureQueueLength(ULONG queueLength)
{
    // Every ring index is wrapped with length - 1, which stays inside the ring
    // only for a power of two.
    if (queueLength == 0 || (queueLength & (queueLength - 1)) != 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: queue length %u is not a power of two", TraceInstanceName(this), TraceName(this),
                  queueLength);
        return STATUS_INVALID_PARAMETER;
    }
    m_queueLength = queueLength;
    m_queueLengthMask = queueLength - 1;
    // A new length restarts the ring position and both cached indexes at 0.
    m_ringPosition = 0;
    m_HwHead = 0;
    m_HwTail = 0;
    return STATUS_SUCCESS;
}

NTSTATUS HardwareQueue::ConfigureRing(ULONG queueLength, InterruptAllocation allocateInterrupt,
                                      kstd::SharedPointer<InterruptAssertedCallback>&& callback, ULONG fileNumber,
                                      ULONG line)
{
    // The length must be set first, because the buffer size below is computed from m_queueLength.
    NTSTATUS status = ConfigureQueueLength(queueLength);
    if (status != STATUS_SUCCESS) {
        // The caller's file number and line are passed through, so the failure is reported where
        // ConfigureRing was called.
        REPORT_FAILED_CALL_AT(this, TraceFlagHardware, fileNumber, line, status, ConfigureQueueLength(queueLength));
        return status;
    }

    // The factory member chosen by the caller allocates the interrupt for this queue's id and
    // takes the callback. A failure at a later step keeps the interrupt already allocated.
    m_interruptControl = (m_interruptsFactory.Get()->*allocateInterrupt)(m_queueId, kstd::move(callback), this);
    if (!m_interruptControl) {
        REPORT_NULL_POINTER_AT(this, TraceFlagHardware, fileNumber, line, m_interruptControl);
        return STATUS_DEVICE_NOT_READY;
    }

    m_descriptorsBuffer = AllocateDescriptorsBuffer();
    if (!m_descriptorsBuffer) {
        REPORT_NULL_POINTER_AT(this, TraceFlagHardware, fileNumber, line, m_descriptorsBuffer);
        return STATUS_NO_MEMORY;
    }

    m_hardwareDescriptors = m_descriptorsBuffer->GetVirtualAddress();
    if (m_hardwareDescriptors == nullptr) {
        REPORT_NULL_POINTER_AT(this, TraceFlagHardware, fileNumber, line, m_hardwareDescriptors);
        return STATUS_NO_MEMORY;
    }
    return STATUS_SUCCESS;
}

kstd::SharedPointer<os_resources::CommonBuffer> HardwareQueue::AllocateDescriptorsBuffer()
{
    // The product is taken in 64 bits so that it cannot wrap. For example, 4096 descriptors of 16
    // bytes give 65536.
    const ULONG64 length = static_cast<ULONG64>(m_queueLength) * m_descriptorSize;
    // A size beyond ULONG returns an empty buffer, which ConfigureRing reports as out of memory.
    if (length > 0xFFFFFFFFull) {
        return kstd::SharedPointer<os_resources::CommonBuffer>();
    }
    const kstd::WString name =
        GetName() + u" Descriptors Buffer for queue " + kstd::ToWString(kstd::NumberFormat<ULONG>{m_queueId, 10, 10});
    // The buffer is aligned to one descriptor's size.
    return m_commonBufferFactory->AllocateAlignedBuffer(static_cast<ULONG>(length), m_descriptorSize, name, this);
}

void HardwareQueue::ResetStatistics()
{
    if (m_counterGroup) {
        m_counterGroup->ResetStatistics();
    }
}

// Prints the live value of a ring register in hex, next to the cached index.
void HardwareQueue::DumpRegister(DumpWriter& writer, const kstd::WString& name, ULONG offset)
{
    if (!m_mmioAccessor) {
        return;
    }
    // The guarded read: a removed device (the register and the status register
    // both all ones) turns the accessor Removed and prints nothing.
    ULONG value = 0;
    if (m_mmioAccessor->ReadRegisterSafe(offset, value) != STATUS_SUCCESS) {
        return;
    }
    // Registers print in hex, while the cached indexes above print in decimal.
    NumberAttribute<ULONG>(name, value, 16).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

void HardwareQueue::Dump(DumpWriter& writer)
{
    DumpDecimal(writer, u"m_queueId", m_queueId);
    DumpDecimal(writer, u"m_queueLength", m_queueLength);
    // The banner separates the queue's identity from its ring state.
    WriteDumpText(writer, u"-------------------------\n Ring Info\n -------------------------\n");
    DumpDecimal(writer, u"m_ringPosition", m_ringPosition);
    DumpDecimal(writer, u"m_HwHead", m_HwHead);
    // The cached head comes first, then the value read from the head register now.
    DumpRegister(writer, u"Register_m_HwHeadRegister", m_HwHeadRegister);
    DumpDecimal(writer, u"m_HwTail", m_HwTail);
    DumpRegister(writer, u"Register_m_HwTailRegister", m_HwTailRegister);
    // Without a counter group, the counters section and its banner are left out.
    if (m_counterGroup) {
        WriteDumpText(writer, u"-------------------------\n Counters\n -------------------------\n");
        m_counterGroup->Dump(writer);
    }
}

}  // namespace hardware_abstraction
