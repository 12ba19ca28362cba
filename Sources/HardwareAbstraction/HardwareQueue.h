#pragma once
// The common base of the hardware transmit and receive queues: one descriptor
// ring of the controller, named "Hardware " + type + " Queue " + id.
//
// It holds the shared resources the ring needs (bound once, kept for its
// lifetime), the ring length and index mask, and the three ring positions.
// From Configure to Deconfigure it also holds what every ring has: its
// interrupt source and its descriptor memory, which the derived queues obtain
// through ConfigureRing. Both directions end a ring the same way, here: the
// product queue's Stop is StopRing (the traffic request given up, then the
// ring taken from the controller), and Deconfigure and destruction alike end
// with ReleaseRing (the interrupt source, the descriptor memory, then the
// slot records). All of it is this
// class's own: the derived and product queues read it through the getters
// and move the positions only through the protected operations (claim a
// slot, publish the tail, hand out the completions scanned), so that each
// position has one writer and one rule. It does not touch descriptors.
//
// The head read and the tail write are the only register accesses on the
// per-packet path: they go straight through the mapped window, inline, with no
// state check, lock, trace or allocation, so callers use them only while the
// queue is configured and the device is in D0. Every other path looks at the
// accessor's state. The base takes no lock: one ring is driven by one caller at
// a time, and the traffic gate serialises the queues of a direction.
#include "HardwareAbstraction/HardwareQueueResources.h"
#include "HardwareAbstraction/InterruptControl.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/CommonBuffer.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/RelaxedULong.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class HardwareQueue : public ObjectTreeNode {
public:
    // `type` is "Tx" or "Rx"; the register offsets are bytes in the window;
    // `descriptorSize` is the bytes of one hardware descriptor (also the
    // ring's alignment).
    HardwareQueue(ObjectTreeNode* parent, const kstd::WString& type, ULONG queueId, ULONG headRegister,
                  ULONG tailRegister, ULONG descriptorSize);
    ~HardwareQueue() override;

    // Copies the record's references (the caller keeps its record). Common-buffer
    // factory, accessor, interrupts factory and traffic gate are required, in
    // that order: an empty one stops the binding with STATUS_INVALID_PARAMETER
    // and the references copied before it stay. The counter group may be empty.
    _Must_inspect_result_ NTSTATUS Bind(const HardwareQueueResources& resources);

    // The queue's name is its request at the traffic gate; the gate's status is
    // returned unchanged. A request granted is held until DisableTraffic or
    // StopRing gives it up.
    _Must_inspect_result_ NTSTATUS EnableTraffic();
    _Must_inspect_result_ NTSTATUS DisableTraffic();

    // Data path: one register access each, the write followed by a full barrier.
    ULONG ReadHeadRegister() const { return m_mmioAccessor->ReadRegisterUnchecked(m_HwHeadRegister); }
    void WriteTailRegister(ULONG value) const { m_mmioAccessor->WriteRegisterUnchecked(m_HwTailRegister, value); }

    // Sets the ring to `queueLength` descriptors, a power of two (0 and other
    // lengths are refused with STATUS_INVALID_PARAMETER and change nothing), and
    // puts the ring position, head and tail back to slot 0.
    _Must_inspect_result_ NTSTATUS ConfigureQueueLength(ULONG queueLength);

    // The counter group's reset when a group is bound.
    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;
    // The ring state; the head and tail registers only while the window is usable.
    void Dump(DumpWriter& writer) override;

    ULONG GetQueueId() const { return m_queueId; }
    ULONG GetQueueLength() const { return m_queueLength; }
    ULONG GetQueueLengthMask() const { return m_queueLengthMask; }
    ULONG GetRingPosition() const { return m_ringPosition; }
    ULONG GetHwHead() const { return m_HwHead; }
    ULONG GetHwTail() const { return m_HwTail; }
    ULONG GetDescriptorSize() const { return m_descriptorSize; }
    PVOID GetHardwareDescriptors() const { return m_hardwareDescriptors; }

protected:
    // The data path's moves of the ring positions, inline: each a load and a
    // store or two, and the register write of the tail.
    //
    // The slot at the ring position, which the caller fills; the position
    // moves on to the next one.
    ULONG ClaimSlot()
    {
        const ULONG slot = m_ringPosition;
        m_ringPosition = (slot + 1) & m_queueLengthMask;
        return slot;
    }
    // The same for `count` slots in a row: the first of them.
    ULONG ClaimSlots(ULONG count)
    {
        const ULONG slot = m_ringPosition;
        m_ringPosition = (slot + count) & m_queueLengthMask;
        return slot;
    }
    // The slots from the ring position up to `next` (a slot of the ring),
    // which the caller filled: the position moves on to `next`.
    void ClaimSlotsUpTo(ULONG next) { m_ringPosition = next; }
    // Hands every slot filled so far to the hardware: the tail follows the
    // ring position, in the tail register too.
    void PublishTail()
    {
        const ULONG tail = m_ringPosition;
        m_HwTail = tail;
        WriteTailRegister(tail);
    }
    // The completions scanned end before `head`: for the receive ring the
    // next slot to examine, for the transmit ring the head the hardware
    // reported.
    void HandOutCompletions(ULONG head) { m_HwHead = head; }
    // The slots filled and not yet handed over are given up: the ring
    // position goes back to the tail.
    void TakeBackUnpublishedSlots() { m_ringPosition = m_HwTail; }
    // Ring position, head and tail back to slot 0, for a ring the controller
    // has just been told to start at 0.
    void ResetRingPositions()
    {
        m_ringPosition = 0;
        m_HwHead = 0;
        m_HwTail = 0;
    }

    // The ring's descriptor memory and interrupt source: empty while the ring
    // is not configured.
    const kstd::SharedPointer<os_resources::CommonBuffer>& GetDescriptorsBuffer() const { return m_descriptorsBuffer; }
    const kstd::SharedPointer<InterruptControl>& GetInterruptControl() const { return m_interruptControl; }

    // How a direction asks the interrupts factory for its ring's source.
    using InterruptAllocation = kstd::SharedPointer<InterruptControl> (InterruptsFactory::*)(
        ULONG queueId, kstd::SharedPointer<InterruptAssertedCallback>&& interruptAssertedCallback,
        ObjectTreeNode* parent);

    // The steps of Configure that both directions share, after the derived
    // queue's own checks: ConfigureQueueLength, the ring's interrupt source
    // from `allocateInterrupt` with the callback moved in (none:
    // STATUS_DEVICE_NOT_READY), the descriptor memory and its virtual address
    // (either missing: STATUS_NO_MEMORY). Returns the first failure; the steps
    // done before it stay, for Deconfigure to clean up. Each failure is
    // reported as the calling file's: with its `fileNumber` and the `line` of
    // the call.
    _Must_inspect_result_ NTSTATUS ConfigureRing(ULONG queueLength, InterruptAllocation allocateInterrupt,
                                                 kstd::SharedPointer<InterruptAssertedCallback>&& callback,
                                                 ULONG fileNumber, ULONG line);
    // The stop of every ring: the traffic request given up at the gate (only
    // when EnableTraffic got one: a start that failed holds none), then
    // TakeRingFromController. The product's Stop.
    void StopRing();
    // The direction's step of StopRing: afterwards the controller reads and
    // writes nothing of the ring.
    virtual void TakeRingFromController() = 0;
    // The release of every ring, at Deconfigure and at destruction: the
    // interrupt source first (no notification of the ring after it), then the
    // descriptor memory, then `slotRecords`, the direction's record per slot.
    // Only once the controller is off the ring (StopRing).
    template <typename SlotRecord>
    void ReleaseRing(kstd::Vector<SlotRecord>& slotRecords)
    {
        m_interruptControl.Reset();
        m_descriptorsBuffer.Reset();
        m_hardwareDescriptors = nullptr;
        (void)kstd::ResizeVector(slotRecords, 0);
    }

private:
    // The dump's line of the head or the tail register, after the position
    // the queue keeps for it: nothing when the window is not usable or the
    // device turns out to have gone.
    void DumpRegister(DumpWriter& writer, const kstd::WString& name, ULONG offset);
    // The ring's length times m_descriptorSize bytes aligned to
    // m_descriptorSize, a child of this queue named after it. Empty (reported
    // by the factory) when it cannot be had, also when the size does not fit
    // 32 bits.
    kstd::SharedPointer<os_resources::CommonBuffer> AllocateDescriptorsBuffer();

    kstd::ClassSignature<0x5E> m_classSignature;

protected:
    // What the queue is and what it is bound to: set at construction and by
    // Bind, never changed by the data path.
    ULONG m_queueId;
    ULONG m_HwHeadRegister;
    ULONG m_HwTailRegister;
    kstd::SharedPointer<os_resources::CommonBufferFactoryAllocationInterface> m_commonBufferFactory;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<InterruptsFactory> m_interruptsFactory;
    kstd::SharedPointer<TrafficGate> m_trafficGate;
    kstd::SharedPointer<HardwareCounterGroupInterface> m_counterGroup;

private:
    // The ring itself.
    ULONG m_queueLengthMask = 0;
    ULONG m_queueLength = 0;
    // Moved by the data path, read by dumps from any thread.
    kstd::RelaxedULong m_ringPosition = 0;
    kstd::RelaxedULong m_HwHead = 0;
    kstd::RelaxedULong m_HwTail = 0;
    ULONG m_descriptorSize;
    kstd::SharedPointer<InterruptControl> m_interruptControl;
    kstd::SharedPointer<os_resources::CommonBuffer> m_descriptorsBuffer;
    PVOID m_hardwareDescriptors = nullptr;
    // Whether the gate holds this queue's traffic request.
    bool m_trafficRequested = false;
};

}  // namespace hardware_abstraction
