// Owns the device's DMA enabler and makes common buffers on it as tree nodes. CreateDmaEnabler
// must run first: until then m_dmaEnabler is null, and each buffer's allocation fails with
// STATUS_INVALID_DEVICE_STATE. Each allocate call makes the node and allocates its memory. On any
// failure it reports the failure and hands back a null pointer, so the caller holds either a
// filled buffer or nothing.
#define SOURCE_FILE_NUMBER SourceFileCommonBufferFactory

#include "OsAbstractions/CommonBufferFactory.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/PoolTag.h"

namespace os_resources {

namespace {
// Pool tag of every buffer node the factory makes.
constexpr ULONG sc_commonBufferPoolTag = kstd::MakePoolTag("0042");
}

CommonBufferFactory::CommonBufferFactory(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Common Buffer Factory", parent, false, 1000)
{
}

CommonBufferFactory::~CommonBufferFactory() = default;

NTSTATUS CommonBufferFactory::CreateDmaEnabler(WDFDEVICE device, WDF_DMA_PROFILE profile, size_t maximumLength)
{
    WDF_DMA_ENABLER_CONFIG config;
    WDF_DMA_ENABLER_CONFIG_INIT(&config, profile, maximumLength);
    NTSTATUS status;
    // On failure the handle is set to null, so later buffer allocations are refused rather than
    // handed a stale value.
    if (CALL_FAILED(this, TraceFlagOsResources, status, WdfDmaEnablerCreate(device, &config, nullptr, &m_dmaEnabler))) {
        m_dmaEnabler = nullptr;
        return status;
    }
    return STATUS_SUCCESS;
}

WDFDMAENABLER CommonBufferFactory::GetDmaEnabler()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::CommonBufferFactory::GetDmaEnabler");
    return m_dmaEnabler;
}

kstd::SharedPointer<CommonBuffer> CommonBufferFactory::MakeBuffer(const kstd::WString& name, ObjectTreeNode* parent)
{
    kstd::SharedPointer<CommonBuffer> commonBuffer =
        kstd::MakeShared<CommonBuffer>(sc_commonBufferPoolTag, parent != nullptr ? parent : this, name);
    if (!commonBuffer) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, commonBuffer);
    }
    return commonBuffer;
}

kstd::SharedPointer<CommonBuffer> CommonBufferFactory::AllocateBuffer(ULONG length, const kstd::WString& name,
                                                                      ObjectTreeNode* parent)
{
    kstd::SharedPointer<CommonBuffer> commonBuffer = MakeBuffer(name, parent);
    if (!commonBuffer) {
        return commonBuffer;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsResources, status, commonBuffer->Allocate(length, m_dmaEnabler))) {
        // Dropping the pointer means the caller gets null for any failure, which is already
        // reported.
        commonBuffer.Reset();
    }
    return commonBuffer;
}

kstd::SharedPointer<CommonBuffer> CommonBufferFactory::AllocateAlignedBuffer(ULONG length, ULONG alignmentRequirement,
                                                                             const kstd::WString& name,
                                                                             ObjectTreeNode* parent)
{
    kstd::SharedPointer<CommonBuffer> commonBuffer = MakeBuffer(name, parent);
    if (!commonBuffer) {
        return commonBuffer;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsResources, status,
                    commonBuffer->AllocateAligned(length, m_dmaEnabler, alignmentRequirement))) {
        commonBuffer.Reset();
    }
    return commonBuffer;
}

}  // namespace os_resources
