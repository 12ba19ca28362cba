#pragma once
// Latency tolerance reporting: tells the platform, through the LTR value
// register, how long the controller can wait for memory before its receive
// packet buffer overflows. The tolerance comes from the link speed, the
// receive share of the packet buffer and the frame size, in the PCI Express
// form (a 10-bit value and a 3-bit scale: value x 32^scale ns), clamped to the
// largest maximum the platform publishes in configuration space.
//
// The configured mode chooses: Disabled writes nothing; Enabled writes the
// tolerance with the requirement set while the link is up; Dynamic writes it
// with the requirement cleared, and the receive queues' periodic traffic
// reports then set the requirement while traffic is heavy or packets were
// missed and clear it while the receiver is quiet.
//
// Both receive queues report from their advances, which may run at the same
// time on different processors. The register's read-modify-write in a report
// is claimed atomically: a report that finds the other queue's one running
// leaves the decision to it, so the two never interleave their writes.
// Configure runs at D0 entry and at every link change (the link DPC), while
// the reports may run: the component's spin lock holds the two apart, so a
// report never writes back a value read before Configure wrote the new one.
// A report takes the lock only once it holds the claim, once per interval.
//
// Construct, Bind, Initialize, ReadPacketBufferSize, Configure.
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/PciConfigSpaceAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/RelaxedULong.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Tree node "Hardware LTR (Latency Tolerance Reporting)", dumpable.
class ProductVaskHardwareLatencyToleranceReporting final : public ObjectTreeNode {
public:
    explicit ProductVaskHardwareLatencyToleranceReporting(ObjectTreeNode* parent);
    ~ProductVaskHardwareLatencyToleranceReporting() override;

    // All four are required: an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER; those before it stay.
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
        kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
        kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface> pciConfigSpaceAccessor);
    // The lock that keeps Configure and the traffic reports apart, from the
    // factory (a spin lock: Configure runs in the link DPC). STATUS_NO_MEMORY
    // when none can be made; without it Configure and the reports write nothing.
    _Must_inspect_result_ NTSTATUS Initialize(kstd::SharedPointer<LockFactory> lockFactory);

    // Applies the configured mode, under the lock; the steps' statuses are
    // traced and reported only. At or below DISPATCH_LEVEL.
    void Configure();
    // Computes and writes the value for the link as it is now.
    _Must_inspect_result_ NTSTATUS ConfigureLtr();
    // The encoded tolerance for an effective receive buffer of rxBufferSize bytes.
    _Must_inspect_result_ NTSTATUS CalculateValue(ULONG rxBufferSize);
    // The receive share of the packet buffer, in KB times 512.
    _Must_inspect_result_ NTSTATUS GetEffectiveRxBufferSize(ULONG& rxBufferSize);
    // The platform's maxima as read from configuration space.
    _Must_inspect_result_ NTSTATUS GetMaximumLatencyByPlatform(USHORT& maxSnoop, USHORT& maxNoSnoop);
    static ULONG64 ConvertToNanoSeconds(USHORT encoded);
    // Writes the encoded tolerance into both halves, with the requirement when the link is up.
    _Must_inspect_result_ NTSTATUS UpdateValue(bool linkUp);
    // The receive share in KB for the configured frame size.
    void ReadPacketBufferSize();
    _Must_inspect_result_ NTSTATUS SetLtrRequirement();
    _Must_inspect_result_ NTSTATUS ClearLtrRequirement();
    // A receive queue's traffic since its last report, under the lock. Mapped window only.
    void UpdateDynamicLtr(ULONG receivedBytes, ULONG64 elapsedMilliseconds);

    // "m_latencyEncoded" as a flag: whether a tolerance is set.
    void Dump(DumpWriter& writer) override;

    USHORT GetLatencyEncoded() const { return static_cast<USHORT>(m_latencyEncoded.Value()); }
    ULONG GetPacketBufferSize() const { return m_packetBufferSize; }

private:
    kstd::ClassSignature<0xC1> m_classSignature;
    // The encoded 16-bit value, in a relaxed word: a dump reads it while the
    // link DPC's Configure writes it.
    kstd::RelaxedULong m_latencyEncoded;
    ULONG m_packetBufferSize = 0;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> m_hardwareConfiguration;
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_hardwareLink;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface> m_pciConfigSpaceAccessor;
    // Keeps Configure and the traffic reports apart (the LTR value register).
    kstd::SharedPointer<Lock> m_registerLock;
    // 1 while a traffic report owns the register.
    LONG m_dynamicUpdateClaim = 0;
};

}  // namespace product_vask
