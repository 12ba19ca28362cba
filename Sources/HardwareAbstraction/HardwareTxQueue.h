#pragma once
// The transmit side of one descriptor ring: "Hardware Tx Queue " + id.
//
// Owns, from Configure to Deconfigure, the ring's descriptor memory, its
// transmit interrupt source and one TxLocalDescriptor per slot. Implements the
// generic transmit operations (configure, deconfigure, drain, doorbell, arming
// the completion interrupt); the descriptor format and the per-packet work
// belong to the product queue that derives from it, which writes descriptors
// straight into the ring's memory (GetHardwareDescriptors) and counts its work
// in the counters here.
//
// The data-path operations run in the adapter's advance callback, one caller
// per ring; no lock is taken. The counters are the only state shared with the
// dump and the export: the two the data path counts (records sent, context
// descriptors written) are counted with plain adds (kstd::BatchedCounter),
// the others change atomically.
// Configure, Deconfigure and Drain run at PASSIVE_LEVEL.
#include "HardwareAbstraction/HardwareQueue.h"
#include "HardwareAbstraction/HardwareTxQueueInterface.h"
#include "HardwareAbstraction/TxLocalDescriptor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/BatchedCounter.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class HardwareTxQueue : public HardwareTxQueueInterface, public HardwareQueue {
public:
    // The largest ring Configure sets up.
    static constexpr ULONG sc_maximumQueueLength = 0x8000;
    // Drain: polls of the head and the wait between two of them (10 ms).
    static constexpr ULONG sc_drainPollCount = 100;
    static constexpr LONG64 sc_drainPollInterval = -100000;

    // `furtherSize` is kept for the product; `descriptorSize` is the bytes of
    // one hardware descriptor (also the ring's alignment).
    HardwareTxQueue(ObjectTreeNode* parent, ULONG queueId, ULONG headRegister, ULONG tailRegister, ULONG furtherSize,
                    ULONG descriptorSize);
    ~HardwareTxQueue() override;

    // Returns the first failure; the steps done before it stay, and Deconfigure
    // cleans them up. A length above sc_maximumQueueLength is taken as that.
    _Must_inspect_result_ NTSTATUS Configure(
        ULONG queueLength, kstd::SharedPointer<InterruptAssertedCallback>&& txPacketsTransmittedCallback) override;
    void Deconfigure() override;
    // The doorbell, then up to sc_drainPollCount reads of the head until it
    // reaches the tail. STATUS_DEVICE_NOT_READY as soon as the window is not
    // usable, STATUS_IO_TIMEOUT when the head never gets there.
    _Must_inspect_result_ NTSTATUS Drain() override;
    // Inline: the product's tail write calls it once per advance.
    void UpdateTail() override
    {
        (void)st_populateSendPacketsCounter.Increment();
        PublishTail();
    }
    _Must_inspect_result_ NTSTATUS EnableNotification() override;

    // Four of the counters, under the queue's name.
    void ExportAttributes(AttributeSink& sink) override;
    void Dump(DumpWriter& writer) override;
    // The five counters, then the counter group.
    void ResetStatistics() override;
    using HardwareQueue::ResetStatistics;

    // The text of one transmit record under `title` (its VLAN fields are not shown).
    void DumpTxFragmentDescriptor(DumpWriter& writer, const kstd::WString& title,
                                  const TxFragmentDescriptor& fragmentDescriptor);

    ULONG GetFurtherSize() const { return m_furtherSize; }

protected:
    // The bookkeeping of one slot (the ring's length of them while configured).
    TxLocalDescriptor& LocalDescriptor(ULONG slot) { return m_localDescriptors[slot]; }
    const TxLocalDescriptor& LocalDescriptor(ULONG slot) const { return m_localDescriptors[slot]; }
    const kstd::Vector<TxLocalDescriptor>& GetLocalDescriptors() const { return m_localDescriptors; }
    // The slots' bookkeeping for the data path, which reaches it only at
    // slots it claimed: each is within the ring, whose length the
    // bookkeeping has.
    TxLocalDescriptor* GetLocalDescriptorSlots() { return m_localDescriptors.GetData(); }
    // Every slot's bookkeeping back to "holds nothing to complete".
    void ForgetLocalDescriptors();
    // Records sent and context descriptors written, counted by the product
    // queue on the data path with plain adds, once per hand-over; exports and
    // dumps read them whole at any moment.
    void CountFragments(ULONG64 count) { st_populateFragmentCounter.Add(count); }
    void CountContextDescriptorChanges(ULONG64 count) { st_contextDescriptorChangedCounter.Add(count); }

    kstd::BatchedCounter st_populateFragmentCounter;
    kstd::InterlockedULong64 st_populateSendPacketsCounter;
    kstd::InterlockedULong64 st_nonCompletedFramesCounter;
    kstd::BatchedCounter st_contextDescriptorChangedCounter;
    kstd::InterlockedULong64 st_getLastTransmittedCalledWhileQueueEmptyCounter;

private:
    kstd::ClassSignature<0x5C> m_classSignature;
    kstd::Vector<TxLocalDescriptor> m_localDescriptors;
    ULONG m_furtherSize;
};

}  // namespace hardware_abstraction
