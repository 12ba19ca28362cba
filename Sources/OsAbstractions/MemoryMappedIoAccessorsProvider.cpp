// Creates and hands out the BAR 0 accessor. AllocateComponents makes it as a child node of the
// provider, and GetBar0Accessor returns a shared copy, which stays empty until then.
#define SOURCE_FILE_NUMBER SourceFileMemoryMappedIoAccessorsProvider

#include "OsAbstractions/MemoryMappedIoAccessorsProvider.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/PoolTag.h"

namespace os_resources {

namespace {
constexpr ULONG sc_bar0PoolTag = kstd::MakePoolTag("0041");
}

MemoryMappedIoAccessorsProvider::MemoryMappedIoAccessorsProvider(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Memory Mapped IO Accessors Provider", parent, true, 1000)
{
}

MemoryMappedIoAccessorsProvider::~MemoryMappedIoAccessorsProvider() = default;

NTSTATUS MemoryMappedIoAccessorsProvider::AllocateComponents()
{
    m_bar0 = kstd::MakeShared<MemoryMappedIoAccessor>(sc_bar0PoolTag, kstd::WString(u"BAR 0"), this);
    // A failed allocation leaves m_bar0 empty. This turns it into a reported STATUS_NO_MEMORY.
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_NO_MEMORY, m_bar0);
    return STATUS_SUCCESS;
}

kstd::SharedPointer<MemoryMappedIoAccessor> MemoryMappedIoAccessorsProvider::GetBar0Accessor() { return m_bar0; }

}  // namespace os_resources
