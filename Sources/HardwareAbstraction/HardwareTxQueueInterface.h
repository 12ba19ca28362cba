#pragma once
// The operations through which the adapter layer drives one transmit ring, in
// slot order. hardware_abstraction::HardwareTxQueue implements the generic ones;
// the product transmit queue the descriptor work and the ring start and stop.
//
// Per advance: any number of SendPrepared (the adapter's hand-overs) or SendDispatch
// (one record), then exactly one UpdateTail for the batch, and LastTransmittedScan to
// find finished packets. One caller per ring at a time; EnableNotification may come
// from the notification callback.
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/TxFragmentDescriptor.h"
#include "HardwareAbstraction/TxPreparedDispatch.h"
#include "HardwareAbstraction/TxPreparedSend.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace hardware_abstraction {

class HardwareTxQueueInterface {
public:
    virtual ~HardwareTxQueueInterface() = default;

    // Sizes the ring and obtains its descriptor memory, its interrupt source
    // (which calls txPacketsTransmittedCallback from the interrupt's deferred
    // call) and its bookkeeping. PASSIVE_LEVEL.
    _Must_inspect_result_ virtual NTSTATUS Configure(
        ULONG queueLength, kstd::SharedPointer<InterruptAssertedCallback>&& txPacketsTransmittedCallback) = 0;
    virtual void Deconfigure() = 0;
    // The product's ring start (the controller learns the ring) and stop. PASSIVE_LEVEL.
    _Must_inspect_result_ virtual NTSTATUS Start() = 0;
    virtual void Stop() = 0;
    virtual void Cancel() = 0;
    // Waits, at PASSIVE_LEVEL, until the hardware has fetched every descriptor written.
    _Must_inspect_result_ virtual NTSTATUS Drain() = 0;
    virtual void SendDispatch(const TxFragmentDescriptor& fragmentDescriptor) = 0;
    // What SendPrepared needs of the records of a kind.
    virtual void PrepareDispatch(TxRecordKind kind, TxPreparedDispatch& prepared) = 0;
    // The records of `sends` in order, each as SendDispatch sends it: the
    // record of the kind its prepared was worked out of with the send's
    // address, fragment index, length and tag. No prepared record changes during the call.
    virtual void SendPrepared(const TxPreparedSend* sends, ULONG count) = 0;
    // Hands every descriptor written so far to the hardware (the doorbell).
    virtual void UpdateTail() = 0;
    // The fragment index of the newest finished packet; STATUS_UNSUCCESSFUL when none.
    _Must_inspect_result_ virtual NTSTATUS LastTransmittedScan(ULONG& fragmentIndex) = 0;
    _Must_inspect_result_ virtual NTSTATUS EnableNotification() = 0;
    // Descriptor slots the sends may fill now without overwriting one the
    // hardware has not finished; a packet takes at most three.
    virtual ULONG GetFreeDescriptorCount() = 0;

protected:
    HardwareTxQueueInterface() = default;
    HardwareTxQueueInterface(const HardwareTxQueueInterface&) = delete;
    HardwareTxQueueInterface& operator=(const HardwareTxQueueInterface&) = delete;
};

}  // namespace hardware_abstraction
