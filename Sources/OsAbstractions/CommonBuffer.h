#pragma once
// One framework common buffer: memory that both the processor (virtual
// address) and the controller (logical address) reach, for descriptor rings and
// other DMA memory. A tree node under the component that asked for it, named
// after that component's text followed by " Common Buffer". The object exists
// before its memory: Allocate or AllocateAligned fills it once, the destructor
// deletes the framework buffer. The memory is not cleared. The framework
// buffer is a child of the DMA enabler, which the framework cleans up with the
// device before the device's cleanup callback takes the tree down: from then
// on the object holds no handle and no address, and its destructor deletes
// nothing.
//
// Allocation runs at PASSIVE_LEVEL; the getters read fields that do not change
// after it and may be called at any level.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/CommonBufferInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

class CommonBuffer final : public ObjectTreeNode, public CommonBufferInterface {
public:
    CommonBuffer(ObjectTreeNode* parent, const kstd::WString& name);
    ~CommonBuffer() override;

    // `length` bytes on the DMA enabler. STATUS_INVALID_PARAMETER for length 0,
    // STATUS_INVALID_DEVICE_STATE without an enabler, or the framework's status.
    _Must_inspect_result_ NTSTATUS Allocate(ULONG length, WDFDMAENABLER dmaEnabler);
    // The same, aligned to `alignmentRequirement` bytes (a power of two).
    _Must_inspect_result_ NTSTATUS AllocateAligned(ULONG length, WDFDMAENABLER dmaEnabler, ULONG alignmentRequirement);

    PVOID GetVirtualAddress() const override { return m_virtualAddress; }
    PHYSICAL_ADDRESS GetLogicalAddress() const override { return m_logicalAddress; }
    ULONG GetLength() const override { return m_length; }
    // The framework buffer; null until allocated.
    WDFCOMMONBUFFER GetCommonBufferHandle() const { return m_buffer; }

private:
    NTSTATUS CheckArguments(ULONG length, WDFDMAENABLER dmaEnabler);
    // Attributes whose context and cleanup callback tie the framework buffer to this object.
    void InitializeAttributes(WDF_OBJECT_ATTRIBUTES& attributes);
    void TakeAddresses(ULONG length);
    static void EvtCommonBufferCleanup(WDFOBJECT buffer);
    void Forget();

    kstd::ClassSignature<0x45> m_classSignature;
    WDFCOMMONBUFFER m_buffer = nullptr;
    ULONG m_length = 0;
    PHYSICAL_ADDRESS m_logicalAddress = {};
    PVOID m_virtualAddress = nullptr;
};

}  // namespace os_resources
