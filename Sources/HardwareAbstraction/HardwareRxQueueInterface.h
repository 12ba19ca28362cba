#pragma once
// The operations through which the adapter layer drives one receive ring, in
// slot order. hardware_abstraction::HardwareRxQueue implements the generic ones;
// the product receive queue the descriptor work and the ring start and stop.
//
// Per advance: CompletedDescriptorScan and the reading of the new completions
// (the records GetCompletions handed out at set-up, by ring position within
// GetCompletionIndexMask), then PostReceiveBuffers with the free buffers, which
// posts each as PostReceiveBuffer does with an UpdateTail after every
// GetAdvertisedFragmentsThreshold buffers and one for a remainder. One caller
// per ring at a time; EnableNotification may come from the notification
// callback.
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/ReceiveBufferBatch.h"
#include "HardwareAbstraction/RxCompletion.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace hardware_abstraction {

class HardwareRxQueueInterface {
public:
    virtual ~HardwareRxQueueInterface() = default;

    // Sizes the ring and obtains its descriptor memory, its interrupt source
    // (which calls rxPacketsReceivedCallback from the interrupt's deferred call)
    // and its completion records. PASSIVE_LEVEL.
    _Must_inspect_result_ virtual NTSTATUS Configure(
        ULONG queueLength, kstd::SharedPointer<InterruptAssertedCallback>&& rxPacketsReceivedCallback) = 0;
    virtual void Deconfigure() = 0;
    // The product's ring start (the controller learns the ring). PASSIVE_LEVEL.
    _Must_inspect_result_ virtual NTSTATUS Start() = 0;
    // Traffic off and the ring's DMA reset.
    virtual void Stop() = 0;
    // Marks every buffer handed to the hardware and not yet reported as failed.
    virtual void Flush() = 0;
    virtual void CompletedDescriptorScan(ULONG& completedCount) = 0;
    virtual void PostReceiveBuffer(ULONG64 logicalAddress) = 0;
    virtual void UpdateTail() = 0;
    // Posted buffers per tail write.
    virtual ULONG GetAdvertisedFragmentsThreshold() = 0;
    _Must_inspect_result_ virtual NTSTATUS EnableNotification() = 0;
    virtual ULONG ReadHeadRegister() = 0;
    // The completion records, one per descriptor slot (null while the ring is
    // not configured), and the mask that keeps a slot index within the ring.
    virtual const RxCompletion* GetCompletions() = 0;
    virtual ULONG GetCompletionIndexMask() = 0;
    // The batch's buffers posted in order, the tail written as the batch says.
    virtual void PostReceiveBuffers(const ReceiveBufferBatch& batch) = 0;

protected:
    HardwareRxQueueInterface() = default;
    HardwareRxQueueInterface(const HardwareRxQueueInterface&) = delete;
    HardwareRxQueueInterface& operator=(const HardwareRxQueueInterface&) = delete;
};

}  // namespace hardware_abstraction
