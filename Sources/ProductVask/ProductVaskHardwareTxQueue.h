#pragma once
// The controller's transmit descriptor ring n: "Hardware Tx Queue " + n.
//
// Turns each transmit record into a context descriptor (only when it differs
// from the one last written) and one data descriptor, or two for a segmented
// packet longer than the first-descriptor length ("LsoWorkaroundFirstDescriptorLength"),
// and finds the newest packet the controller has finished.
//
// The ring positions: slots from the oldest unreported one up to the ring
// position are in use; the scan reports each finished slot once, and only
// while the head the controller reports lies between them and the tail last
// written. Configure, Deconfigure and Cancel forget what the ring held, the
// context descriptor included: the controller's copy of it is not to be
// trusted after the ring has been set up again.
//
// SendPrepared, SendDispatch, UpdateTail, LastTransmittedScan and
// GetFreeDescriptorCount run in the adapter's advance, one call at a time,
// without a lock; Configure,
// Deconfigure, Start and Stop at PASSIVE_LEVEL.
#include "HardwareAbstraction/HardwareTxQueue.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ProductVaskTxDescriptors.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/PublishedCopy.h"

namespace product_vask {

class ProductVaskHardwareTxQueue : public hardware_abstraction::HardwareTxQueue {
public:
    static constexpr ULONG sc_descriptorSize = 16;
    // Slots one packet may take: a context descriptor and two data descriptors.
    static constexpr ULONG sc_maximumDescriptorsPerPacket = 3;

    ProductVaskHardwareTxQueue(ObjectTreeNode* parent, ULONG queueId);
    ~ProductVaskHardwareTxQueue() override;

    // The base's Configure, then the first-descriptor setting is read again.
    _Must_inspect_result_ NTSTATUS Configure(
        ULONG queueLength, kstd::SharedPointer<InterruptAssertedCallback>&& txPacketsTransmittedCallback) override;
    void Deconfigure() override;
    // Tells the controller the ring: its base, its length, head and tail 0;
    // then asks the traffic gate for the transmitter under the queue's name.
    // The register accessor's or the gate's status when it refuses;
    // STATUS_INVALID_DEVICE_STATE before Configure.
    _Must_inspect_result_ NTSTATUS Start() override;
    // The base's StopRing: gives the transmitter up (the gate turns it off
    // with the last name) when Start got it, and takes the ring from the
    // controller (length 0).
    void Stop() override;
    // What the ring held will never be reported: the adapter hands every
    // packet back at cancel.
    void Cancel() override;
    void SendDispatch(const TxFragmentDescriptor& fragmentDescriptor) override;
    // Everything but the records' addresses, fragment indexes, lengths and
    // tags: the context descriptor and the data descriptors' command.
    void PrepareDispatch(TxRecordKind kind, TxPreparedDispatch& prepared) override;
    void SendPrepared(const TxPreparedSend* sends, ULONG count) override;
    // The base's tail write, after the dump's copy of the context descriptor
    // has caught up with the batch.
    void UpdateTail() override;
    _Must_inspect_result_ NTSTATUS LastTransmittedScan(ULONG& fragmentIndex) override;
    // Nothing: the source's causes were enabled when it was made.
    _Must_inspect_result_ NTSTATUS EnableNotification() override;
    ULONG GetFreeDescriptorCount() override;

    // The base's dump, the context descriptor and the record it was made for.
    void Dump(DumpWriter& writer) override;

    const ProductVaskCurrentTxContextDescriptor& GetCurrentTxContextDescriptor() const
    {
        return m_currentTxContextDescriptor;
    }
    bool IsLsoWorkaroundEnabled() const { return m_lsoWorkaroundEnabled; }
    USHORT GetLsoWorkaroundFirstDescriptorLength() const { return m_lsoWorkaroundFirstDescriptorLength; }

private:
    void InitializeLsoWorkaround();
    // The ring's length 0: the controller fetches nothing more from it.
    void TakeRingFromController() override;
    void ForgetRing();
    // The context last written and the send it was written for, as the dump shows them.
    void RememberContext(const ProductVaskTxContextWords& context, const TxPreparedSend& send);
    // The ring's memory as the send loop writes it: each descriptor two words.
    struct TxRingSlots;
    struct TxHeldContext;
    // The context descriptor of `send` at `slot` only when it differs from
    // the one the controller holds, which it then becomes: the slot after
    // what was written. The send loop remembers the last one written (and
    // the record it was for) and counts them as it ends.
    FORCEINLINE ULONG WriteContextDescriptorIfChanged(const TxRingSlots& ring, ULONG slot, const TxPreparedSend& send,
                                                      const ProductVaskTxContextWords& context, TxHeldContext& held);

    // SendPrepared's loop, out of line: its set-up is not paid by the one
    // send of a light load.
    DECLSPEC_NOINLINE void WriteSends(const TxPreparedSend* sends, ULONG count);
    // One unsegmented send's data descriptor at `slot`, its `command` without
    // the length and tag; or after the context descriptor of its new context,
    // which the controller then holds.
    FORCEINLINE void WriteOneData(ULONG slot, const TxPreparedSend& send, ULONG64 command);
    DECLSPEC_NOINLINE void WriteOneUnderNewContext(const TxPreparedSend& send);
    // The rest of a run of segmented sends prepared alike whose length (and
    // so the context's payload length) or tag changes: the context written
    // for each change of length, without the loop's work per kind. Out of line, so that the loop
    // over runs of other shapes keeps its registers: the send after the run,
    // the slot after it and the held context, all by value, so that the
    // loop's own need not be in memory.
    struct TxRunEnd;
    DECLSPEC_NOINLINE TxRunEnd WriteSegmentedLengths(ULONG slot, const TxPreparedSend* send,
                                                     const TxPreparedSend* end, TxHeldContext held);
    // The context descriptor back to all zero, as the dump shows it at once.
    void ForgetContextDescriptor();
    ULONG SlotsFrom(ULONG from, ULONG to) const { return (to - from) & GetQueueLengthMask(); }

    kstd::ClassSignature<0x1A> m_classSignature;
    ProductVaskCurrentTxContextDescriptor m_currentTxContextDescriptor{};
    // What the dump shows of it: a dump runs on any thread while the data
    // path changes it. Published with the tail write of the batch that
    // changed it, so that a batch with a context change every packet pays
    // for one publication.
    kstd::PublishedCopy<ProductVaskCurrentTxContextDescriptor> m_dumpedContext;
    bool m_contextUnpublished = false;
    bool m_lsoWorkaroundEnabled = false;
    USHORT m_lsoWorkaroundFirstDescriptorLength = 0;
    // A segmented record longer than this is split: the first-descriptor
    // length, or with no split the longest record.
    ULONG m_splitLongerThan = 0xFFFF;
    // The oldest slot whose packet has not been reported finished, and the
    // oldest slot the controller may still read (behind it after a cancel).
    ULONG m_firstUnreportedSlot = 0;
    ULONG m_firstBusySlot = 0;
};

}  // namespace product_vask
