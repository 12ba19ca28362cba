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
// time on different processors, and Configure runs at D0 entry and at every
// link change (the link DPC) while they may run. One lock of the register,
// m_registerLock, holds all of them apart, and every step that writes the
// register requires it: a report tries it once, and one that finds it held
// leaves the decision of this interval to its holder and returns, so the
// receive path never waits; Configure waits for a report holding it to end
// (a few register accesses) and never skips, so a report never writes back a
// value read before Configure wrote the new one, and no configuration is
// lost. The lock is held at DISPATCH_LEVEL, so that the link DPC never waits
// for a holder it preempted on its own processor.
//
// The missed-packets register clears when read, and the receive statistics
// group counts it as "Missed Packets": the reports read it through that
// group's counter, so that both see every missed frame, and decide on the
// change of its total since their last look.
//
// Construct, Bind, ShareMissedPackets, ReadPacketBufferSize, Configure.
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareCounter.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/PciConfigSpaceAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedSpinLock.h"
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

    // The counter of the missed-packets register that the receive statistics
    // group keeps ("Missed Packets"), through which the reports read it. Set-up
    // only. Without one (a group that could not make it) the reports are the
    // register's only reader and read it themselves.
    void ShareMissedPackets(kstd::SharedPointer<HardwareCounter>&& missedPackets);

    // Applies the configured mode, holding the register's lock (waiting for
    // a traffic report that holds it); the steps' statuses are traced and
    // reported only. At or below DISPATCH_LEVEL.
    void Configure();
    // Computes and writes the value for the link as it is now.
    _Must_inspect_result_ _Requires_lock_held_(m_registerLock) NTSTATUS ConfigureLtr();
    // The encoded tolerance for an effective receive buffer of rxBufferSize
    // bytes, which UpdateValue then writes.
    _Must_inspect_result_ _Requires_lock_held_(m_registerLock) NTSTATUS CalculateValue(ULONG rxBufferSize);
    // The receive share of the packet buffer, in KB times 512.
    _Must_inspect_result_ NTSTATUS GetEffectiveRxBufferSize(ULONG& rxBufferSize);
    // The platform's maxima as read from configuration space.
    _Must_inspect_result_ NTSTATUS GetMaximumLatencyByPlatform(USHORT& maxSnoop, USHORT& maxNoSnoop);
    static ULONG64 ConvertToNanoSeconds(USHORT encoded);
    // Writes the encoded tolerance into both halves, with the requirement when the link is up.
    _Must_inspect_result_ _Requires_lock_held_(m_registerLock) NTSTATUS UpdateValue(bool linkUp);
    // The receive share in KB for the configured frame size.
    void ReadPacketBufferSize();
    _Must_inspect_result_ _Requires_lock_held_(m_registerLock) NTSTATUS SetLtrRequirement();
    _Must_inspect_result_ _Requires_lock_held_(m_registerLock) NTSTATUS ClearLtrRequirement();
    // A receive queue's traffic since its last report, if the register's lock
    // is free: tried once, never waited for. Mapped window only.
    void UpdateDynamicLtr(ULONG receivedBytes, ULONG64 elapsedMilliseconds);

    // "m_latencyEncoded" as a flag: whether a tolerance is set.
    void Dump(DumpWriter& writer) override;

    USHORT GetLatencyEncoded() const { return static_cast<USHORT>(m_latencyEncoded.Value()); }
    ULONG GetPacketBufferSize() const { return m_packetBufferSize; }

private:
    // Whether frames were missed since the last report's look.
    _Requires_lock_held_(m_registerLock) bool PacketsMissedSinceLastReport();

    kstd::ClassSignature<0xC1> m_classSignature;
    // The encoded 16-bit value, in a relaxed word: a dump reads it while the
    // link DPC's Configure writes it.
    kstd::RelaxedULong m_latencyEncoded;
    ULONG m_packetBufferSize = 0;
    // Before the four references of the binding, so that it is released after them.
    kstd::SharedPointer<HardwareCounter> m_missedPackets;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> m_hardwareConfiguration;
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_hardwareLink;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface> m_pciConfigSpaceAccessor;
    // Held by Configure or a traffic report while it owns the LTR value register.
    kstd::InterlockedSpinLock m_registerLock;
    // The total of m_missedPackets at the last report's look.
    ULONG64 m_missedPacketsSeen _Guarded_by_(m_registerLock) = 0;
};

}  // namespace product_vask
