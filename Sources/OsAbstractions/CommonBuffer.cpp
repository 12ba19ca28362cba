/*
 * Ties a framework common buffer to its tree node in both directions: the node holds the handle
 * and addresses, and the buffer's context points back at the node. Allocate or AllocateAligned
 * checks the arguments and creates the buffer with a cleanup callback. Only on success does it
 * link the context and take the addresses. Whichever side goes first unlinks the other: the
 * framework's cleanup makes the node forget the buffer, and the destructor clears the back pointer
 * before deleting.
 */
#include "OsAbstractions/CommonBuffer.h"

#include "ObjectTree/TraceFlags.h"

namespace os_resources {

namespace {

struct COMMON_BUFFER_CONTEXT {
    CommonBuffer* commonBuffer;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(COMMON_BUFFER_CONTEXT, GetCommonBufferContext)

}  // namespace

CommonBuffer::CommonBuffer(ObjectTreeNode* parent, const kstd::WString& name)
    : ObjectTreeNode(name + u" Common Buffer", parent, false, 1000)
{
}

CommonBuffer::~CommonBuffer()
{
    if (m_buffer != nullptr) {
        // The handle is copied first because Forget clears m_buffer. The back pointer is cleared
        // before the delete so the cleanup callback it triggers does not touch this node while it
        // is being destroyed.
        WDFCOMMONBUFFER buffer = m_buffer;
        GetCommonBufferContext(buffer)->commonBuffer = nullptr;
        Forget();
        WdfObjectDelete(buffer);
    }
}

void CommonBuffer::InitializeAttributes(WDF_OBJECT_ATTRIBUTES& attributes)
{
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, COMMON_BUFFER_CONTEXT);
    attributes.EvtCleanupCallback = EvtCommonBufferCleanup;
}

void CommonBuffer::EvtCommonBufferCleanup(WDFOBJECT buffer)
{
    COMMON_BUFFER_CONTEXT* context = GetCommonBufferContext(buffer);
    // Null when the destructor already let go, or when the create never reached TakeAddresses; the
    // framework zeroes a new context.
    if (context->commonBuffer != nullptr) {
        context->commonBuffer->Forget();
        context->commonBuffer = nullptr;
    }
}

// Called from the cleanup callback: with m_buffer null the destructor deletes nothing, and the
// getters report no memory.
void CommonBuffer::Forget()
{
    m_buffer = nullptr;
    m_virtualAddress = nullptr;
    m_logicalAddress = {};
    m_length = 0;
}

NTSTATUS CommonBuffer::CheckArguments(ULONG length, WDFDMAENABLER dmaEnabler)
{
    if (length == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s %s: a buffer of length 0",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_PARAMETER;
    }
    // The framework stops the system on a null handle; a factory whose
    // hardware preparation has not made the enabler yet is refused here.
    if (dmaEnabler == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s %s: no DMA enabler",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_DEVICE_STATE;
    }
    return STATUS_SUCCESS;
}

void CommonBuffer::TakeAddresses(ULONG length)
{
    // Linked only after a successful create, so a failed one leaves no back pointer.
    GetCommonBufferContext(m_buffer)->commonBuffer = this;
    m_logicalAddress = WdfCommonBufferGetAlignedLogicalAddress(m_buffer);
    m_virtualAddress = WdfCommonBufferGetAlignedVirtualAddress(m_buffer);
    m_length = length;
}

NTSTATUS CommonBuffer::Allocate(ULONG length, WDFDMAENABLER dmaEnabler)
{
    NTSTATUS status = CheckArguments(length, dmaEnabler);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    InitializeAttributes(attributes);
    status = WdfCommonBufferCreate(dmaEnabler, length, &attributes, &m_buffer);
    if (status != STATUS_SUCCESS) {
        // The out handle is not relied upon after a failure; null keeps the destructor from
        // deleting it.
        m_buffer = nullptr;
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s failed with %X",
                  u"WdfCommonBufferCreate(dmaEnabler, length, &attributes, &m_buffer)", status);
        return status;
    }
    TakeAddresses(length);
    return STATUS_SUCCESS;
}

NTSTATUS CommonBuffer::AllocateAligned(ULONG length, WDFDMAENABLER dmaEnabler, ULONG alignmentRequirement)
{
    NTSTATUS status = CheckArguments(length, dmaEnabler);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    // An alignment of 0 would become a mask of all ones: a request for memory
    // aligned to 4 GiB.
    if (alignmentRequirement == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s %s: an alignment of 0",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_PARAMETER;
    }
    // The framework takes the alignment as a mask: 16 bytes is 15.
    WDF_COMMON_BUFFER_CONFIG commonBufferConfig;
    WDF_COMMON_BUFFER_CONFIG_INIT(&commonBufferConfig, alignmentRequirement - 1);
    WDF_OBJECT_ATTRIBUTES attributes;
    InitializeAttributes(attributes);
    status = WdfCommonBufferCreateWithConfig(dmaEnabler, length, &commonBufferConfig, &attributes, &m_buffer);
    if (status != STATUS_SUCCESS) {
        m_buffer = nullptr;
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s failed with %X",
                  u"WdfCommonBufferCreateWithConfig(dmaEnabler, length, &commonBufferConfig, &attributes, &m_buffer)",
                  status);
        return status;
    }
    TakeAddresses(length);
    return STATUS_SUCCESS;
}

}  // namespace os_resources
