#pragma once
// Owns the accessor of the register window of BAR 0 and hands out shared
// copies of it. A member of the OS resources aggregate, which maps the window
// at hardware preparation through the accessor it gets here.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/MemoryMappedIoAccessorsProviderInterface.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_resources {

// Dumpable tree node "Memory Mapped IO Accessors Provider".
class MemoryMappedIoAccessorsProvider final : public ObjectTreeNode, public MemoryMappedIoAccessorsProviderInterface {
public:
    explicit MemoryMappedIoAccessorsProvider(ObjectTreeNode* parent);
    ~MemoryMappedIoAccessorsProvider() override;

    // Creates the accessor "BAR 0" under the provider, replacing any earlier
    // one; STATUS_NO_MEMORY (reported) when it cannot be made.
    _Must_inspect_result_ NTSTATUS AllocateComponents();

    kstd::SharedPointer<MemoryMappedIoAccessor> GetBar0Accessor() override;

private:
    kstd::ClassSignature<0x4B> m_classSignature;
    kstd::SharedPointer<MemoryMappedIoAccessor> m_bar0;
};

}  // namespace os_resources
