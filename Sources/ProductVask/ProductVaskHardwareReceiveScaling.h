#pragma once
// Receive-side scaling in the controller: the multiple-receive-queues control
// register with the hash types, the bit that puts the hash into the receive
// descriptors, the secret key (at most 40 bytes in ten registers) and the
// 128-entry indirection table (32 registers of four entries) that sends each
// hash bucket to receive queue 0 or 1.
//
// The table is kept in a shadow for the component's life: the class extension
// hands over only the entries it changes, so every position it does not name
// keeps the queue it had (queue 0 until named). An entry whose position is
// outside the table, or whose queue is not one of the queues entries may
// name, is refused in its own status and changes nothing.
//
// A key is taken only when the registers hold it whole: 4 to 40 bytes, whole
// 32-bit words; any other is refused and the previous key stays.
//
// No lock: the class extension serialises its receive-scaling calls, and the
// enable and disable steps come from them too. The histories of the base lock
// themselves, with locks from the factory given at construction (a spin-lock
// factory: a dump may read them at DISPATCH_LEVEL).
//
// Construct, Bind, then Enable; key and table at any time after; Disable.
#include "HardwareAbstraction/HardwareReceiveScaling.h"
#include "HardwareAbstraction/IndirectionTableEntry.h"
#include "ObjectTree/LockFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace product_vask {

// Tree node "Vask hardware receive scaling", dumpable.
class ProductVaskHardwareReceiveScaling final : public hardware_abstraction::HardwareReceiveScaling {
public:
    static constexpr UINT32 sc_maximumNumberOfQueues = 2;
    static constexpr UINT32 sc_indirectionTableSize = 128;
    static constexpr UINT32 sc_maximumHashSecretKeyLength = 40;

    ProductVaskHardwareReceiveScaling(ObjectTreeNode* parent, const kstd::SharedPointer<LockFactory>& lockFactory);
    ~ProductVaskHardwareReceiveScaling() override;

    // The register window and how many receive queues table entries may name
    // (1 or 2). An empty window is reported and refused with
    // STATUS_INVALID_PARAMETER, a number outside 1 to 2 refused likewise; a
    // history the constructor could not make with STATUS_NO_MEMORY.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                        UINT32 numberOfQueues);

    // The enable step: the multiple receive queues with the hash types of the
    // protocol types (the class extension's numbering), then the hash into the
    // descriptors. Enabled only when both are written.
    _Must_inspect_result_ NTSTATUS Enable(UINT32 protocolTypes) override;
    // The disable step: the multiple receive queues off (every frame to queue
    // 0), then the hash out of the descriptors. Disabled even when a write fails.
    _Must_inspect_result_ NTSTATUS Disable() override;

    _Must_inspect_result_ NTSTATUS SetHashSecretKey(const kstd::Vector<UINT8>& key) override;
    // Each entry gets its status; the call fails only when a register write does.
    _Must_inspect_result_ NTSTATUS SetIndirectionTable(
        kstd::Vector<hardware_abstraction::IndirectionTableEntry>& entries) override;

    _Must_inspect_result_ NTSTATUS EnableMultipleReceiveQueues(UINT32 protocolTypes);
    _Must_inspect_result_ NTSTATUS DisableMultipleReceiveQueues();
    _Must_inspect_result_ NTSTATUS EnableReceiveScalingHashValue();
    _Must_inspect_result_ NTSTATUS DisableReceiveScalingHashValue();
    // Enters the valid entries into the shadow and gives every entry its status.
    void PrepareIndirectionTableForWrite(kstd::Vector<hardware_abstraction::IndirectionTableEntry>& entries,
                                         UINT32 (&shadow)[sc_indirectionTableSize / 4]);

    bool IsEnabled() const { return m_enabled; }
    UINT32 GetNumberOfQueues() const { return m_numberOfQueues; }

private:
    kstd::ClassSignature<0x7D> m_classSignature;
    UINT32 m_numberOfQueues = 0;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    // The table as written last: entry 4i+j in bits 8j..8j+7 of word i.
    UINT32 m_indirectionTableShadow[sc_indirectionTableSize / 4] = {};
};

}  // namespace product_vask
