#pragma once
// The receive side of one descriptor ring: "Hardware Rx Queue " + id.
//
// Owns, from Configure to Deconfigure, the ring's descriptor memory, its
// receive interrupt source and one RxCompletion per descriptor slot, in which
// the product receive queue reports received buffers and which the adapter's
// receive queue reads by ring position. Between m_HwHead (inclusive) and
// m_HwTail (exclusive) lie the buffers handed to the hardware and not yet
// reported.
//
// All operations of one ring run from the adapter's queue callbacks, one caller
// at a time; no lock is taken. Configure and Deconfigure run at PASSIVE_LEVEL.
#include "HardwareAbstraction/HardwareQueue.h"
#include "HardwareAbstraction/HardwareRxQueueInterface.h"
#include "HardwareAbstraction/RxCompletion.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace hardware_abstraction {

class HardwareRxQueue : public HardwareQueue, public HardwareRxQueueInterface {
public:
    // Buffers posted per tail write.
    static constexpr ULONG sc_advertisedFragmentsThreshold = 16;

    HardwareRxQueue(ObjectTreeNode* parent, ULONG queueId, ULONG descriptorSize, ULONG headRegister,
                    ULONG tailRegister);
    ~HardwareRxQueue() override;

    // Returns the first failure; the steps done before it stay, and Deconfigure
    // cleans them up. On success the three ring positions are 0.
    _Must_inspect_result_ NTSTATUS Configure(
        ULONG queueLength, kstd::SharedPointer<InterruptAssertedCallback>&& rxPacketsReceivedCallback) override;
    void Deconfigure() override;
    // Every record from the stored head up to the stored tail gets length 0 and
    // the error flag; the positions and the hardware are left as they are.
    // Nothing happens on a ring that is not configured.
    void Flush() override;
    ULONG GetAdvertisedFragmentsThreshold() override;
    _Must_inspect_result_ NTSTATUS EnableNotification() override;
    ULONG ReadHeadRegister() override { return HardwareQueue::ReadHeadRegister(); }
    const RxCompletion* GetCompletions() override { return m_rxCompletions.GetData(); }
    ULONG GetCompletionIndexMask() override { return GetQueueLengthMask(); }
    // Through PostReceiveBuffer and UpdateTail; a ring with descriptors of its
    // own posts the batch with PostInChunks.
    void PostReceiveBuffers(const ReceiveBufferBatch& batch) override
    {
        PostInChunks(batch, [this](const ReceiveBufferBatch& buffers, UINT32 first, UINT32 count) {
            for (UINT32 k = first; k < first + count; ++k) {
                PostReceiveBuffer(buffers.AddressOf(k));
            }
            UpdateTail();
        });
    }

    void Dump(DumpWriter& writer) override;

    // The completion records, one per slot, for the adapter's receive queue;
    // null while the ring is not configured.
    RxCompletion* GetRxCompletions() { return m_rxCompletions.GetData(); }
    SIZE_T GetRxCompletionCount() const { return m_rxCompletions.GetSize(); }

protected:
    // The batch cut into the runs of buffers between two tail writes (of
    // batch.tailEvery buffers, the last one of the rest; a tailEvery of 0 makes
    // it one run): postRun(batch, first, count) posts buffers first to
    // first + count - 1 of the batch, in order, and writes the tail. The batch
    // is a local copy, which the descriptor stores cannot change.
    template <typename PostRun>
    static FORCEINLINE void PostInChunks(const ReceiveBufferBatch& batch, PostRun postRun)
    {
        const ReceiveBufferBatch buffers = batch;
        for (UINT32 first = 0; first < buffers.count;) {
            const UINT32 left = buffers.count - first;
            const UINT32 count = buffers.tailEvery != 0 && buffers.tailEvery < left ? buffers.tailEvery : left;
            postRun(buffers, first, count);
            first += count;
        }
    }

private:
    kstd::ClassSignature<0x5F> m_classSignature;
    kstd::Vector<RxCompletion> m_rxCompletions;
};

}  // namespace hardware_abstraction
