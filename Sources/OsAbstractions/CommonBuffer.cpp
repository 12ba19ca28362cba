#include "OsAbstractions/CommonBuffer.h"

#include "ObjectTree/TraceFlags.h"

namespace os_resources {

CommonBuffer::CommonBuffer(ObjectTreeNode* parent, const kstd::WString& name)
    : ObjectTreeNode(name + u" Common Buffer", parent, false, 1000)
{
}

CommonBuffer::~CommonBuffer()
{
    if (m_buffer != nullptr) {
        WdfObjectDelete(m_buffer);
        m_buffer = nullptr;
    }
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
    status = WdfCommonBufferCreate(dmaEnabler, length, nullptr, &m_buffer);
    if (status != STATUS_SUCCESS) {
        m_buffer = nullptr;
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s failed with %X",
                  u"WdfCommonBufferCreate(dmaEnabler, length, (0), &m_buffer)", status);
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
    status = WdfCommonBufferCreateWithConfig(dmaEnabler, length, &commonBufferConfig, nullptr,
                                             &m_buffer);
    if (status != STATUS_SUCCESS) {
        m_buffer = nullptr;
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s failed with %X",
                  u"WdfCommonBufferCreateWithConfig(dmaEnabler, length, &commonBufferConfig, (0), &m_buffer)", status);
        return status;
    }
    TakeAddresses(length);
    return STATUS_SUCCESS;
}

}  // namespace os_resources
