#pragma once
// Common buffers made on request, for the components that own descriptor
// rings and other memory the device reads and writes.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/CommonBuffer.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

// The allocation view of the factory. Each returns the new buffer, or an empty
// reference after a failure report.
class CommonBufferFactoryAllocationInterface {
public:
    virtual ~CommonBufferFactoryAllocationInterface() = default;
    virtual kstd::SharedPointer<CommonBuffer> AllocateBuffer(ULONG length, const kstd::WString& name,
                                                             ObjectTreeNode* parent = nullptr) = 0;
    virtual kstd::SharedPointer<CommonBuffer> AllocateAlignedBuffer(ULONG length, ULONG alignmentRequirement,
                                                                    const kstd::WString& name,
                                                                    ObjectTreeNode* parent = nullptr) = 0;

protected:
    CommonBufferFactoryAllocationInterface() = default;
    CommonBufferFactoryAllocationInterface(const CommonBufferFactoryAllocationInterface&) = delete;
    CommonBufferFactoryAllocationInterface& operator=(const CommonBufferFactoryAllocationInterface&) = delete;
};

}  // namespace os_resources
