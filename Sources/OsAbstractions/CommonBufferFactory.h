#pragma once
// Holds the device's DMA enabler and makes common buffers on it. A member of
// the OS resources aggregate, which makes the enabler at hardware preparation;
// the hardware queues get the factory through their queue resources.
//
// Buffers are made at PASSIVE_LEVEL. Each is a tree node under the parent the
// caller names (the factory itself when none is given) and lives as long as its
// last shared reference.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/CommonBuffer.h"
#include "OsAbstractions/CommonBufferFactoryAllocationInterface.h"
#include "OsAbstractions/CommonBufferFactoryDmaEnablerInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

// Tree node "Common Buffer Factory", not dumpable.
class CommonBufferFactory final : public ObjectTreeNode,
                                  public CommonBufferFactoryDmaEnablerInterface,
                                  public CommonBufferFactoryAllocationInterface {
public:
    explicit CommonBufferFactory(ObjectTreeNode* parent);
    ~CommonBufferFactory() override;

    // Hardware preparation: the device's DMA enabler (a child of the device,
    // deleted with it). PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS CreateDmaEnabler(WDFDEVICE device, WDF_DMA_PROFILE profile, size_t maximumLength);

    WDFDMAENABLER GetDmaEnabler() override;

    kstd::SharedPointer<CommonBuffer> AllocateBuffer(ULONG length, const kstd::WString& name,
                                                     ObjectTreeNode* parent = nullptr) override;
    kstd::SharedPointer<CommonBuffer> AllocateAlignedBuffer(ULONG length, ULONG alignmentRequirement,
                                                            const kstd::WString& name,
                                                            ObjectTreeNode* parent = nullptr) override;

private:
    kstd::SharedPointer<CommonBuffer> MakeBuffer(const kstd::WString& name, ObjectTreeNode* parent);

    kstd::ClassSignature<0x46> m_classSignature;
    WDFDMAENABLER m_dmaEnabler = nullptr;
};

}  // namespace os_resources
