#pragma once
// Receive descriptor ring n (0 or 1) of the controller: "Hardware Rx Queue n".
//
// The base owns the ring memory, the positions and one RxCompletion per slot;
// this class adds the ring's registers, the two forms of the 16-byte
// descriptor, the turning of written-back descriptors into RxCompletion
// records, the receive DMA reset, the stop sequence and a traffic report to
// latency tolerance reporting once per check interval.
//
// Scan, post and tail update run only from the adapter receive queue's
// advance and cancel, one at a time: no lock, no allocation, no register read
// in the scan. The tail write, the head read and the reset poll go straight
// through the mapped window: they run only while it is mapped (D0).
//
// A written-back descriptor is read status word first; only when that says
// done, and after a barrier, are its length and tag read, so a write-back in
// progress is never taken with a stale length.
//
// Construct, Bind, Configure (base), Start; Stop, Flush (base), Deconfigure.
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "HardwareAbstraction/HardwareRxQueue.h"
#include "HardwareAbstraction/HardwareRxQueueResources.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ProductVaskHardwareLatencyToleranceReporting.h"
#include "ProductVask/ProductVaskRxDescriptor.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

class ProductVaskHardwareRxQueue final : public hardware_abstraction::HardwareRxQueue {
public:
    static constexpr ULONG sc_descriptorSize = 16;
    static constexpr ULONG64 sc_defaultLtrCheckIntervalMsec = 1000;

    ProductVaskHardwareRxQueue(ObjectTreeNode* parent, ULONG queueId);
    ~ProductVaskHardwareRxQueue() override;

    // The base's resources plus the receive and device control registers, and the latency
    // component (taken by move); an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER. Bound, the queue reports its traffic every
    // "DynamicLtrIntervalCheckMsec" (the store keeps it in range; without it, 1000 ms).
    _Must_inspect_result_ NTSTATUS Bind(const HardwareRxQueueResources& resources,
                                        kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting>&& latencyToleranceReporting);

    // The controller learns the configured ring (base, length, head and tail
    // 0, the descriptor form the scan reads) and the queue asks for traffic.
    // STATUS_INVALID_DEVICE_STATE before Configure; else the first failure.
    _Must_inspect_result_ NTSTATUS Start() override;
    // The base's StopRing: traffic off when Start got it, then the receive
    // DMA reset: the controller writes nothing more into the buffers of this
    // ring. A reset that fails is reported, and the ring's registers are
    // cleared in its place (the other ring may keep the receiver on).
    void Stop() override;
    void CompletedDescriptorScan(ULONG& completedCount) override;
    void PostReceiveBuffer(ULONG64 logicalAddress) override;
    void UpdateTail() override;
    // As PostReceiveBuffer and UpdateTail do, with the ring's positions in
    // registers over the batch.
    void PostReceiveBuffers(const ReceiveBufferBatch& batch) override;
    // The receive interrupt stays as the dispatcher leaves it after each deferred call.
    _Must_inspect_result_ NTSTATUS EnableNotification() override { return STATUS_SUCCESS; }

    // Sets CTRL bit 21 and polls the ring's length register for 0 for up to 10 ms.
    _Must_inspect_result_ NTSTATUS ResetDma();

    // "st_packetDroppedCounter", then the ring.
    void Dump(DumpWriter& writer) override;
    void ResetStatistics() override;
    using HardwareQueue::ResetStatistics;

    ULONG64 GetPacketDroppedCount() const { return st_packetDroppedCounter.Load(); }

private:
    // The record of a written-back descriptor with a receive error, counted
    // as a dropped packet. Each record is worked out from its own
    // descriptor alone.
    RxCompletion CompletionWithError(ULONG status, USHORT length);
    // The posted form of a descriptor, in a slot claimed for it.
    static FORCEINLINE void WritePostedDescriptor(ProductVaskRxPostedDescriptor& descriptor, ULONG64 logicalAddress);
    // Buffers first to first + count - 1 of the batch into the slots from
    // `slot` on, neither ring wrapping within them.
    FORCEINLINE void PostRun(const ReceiveBufferBatch& buffers, UINT32 first, UINT32 count, ULONG slot);
    // A batch that takes more than one tail write, or wraps a ring.
    DECLSPEC_NOINLINE void PostCutReceiveBuffers(const ReceiveBufferBatch& batch);
    ProductVaskRxPostedDescriptor* PostedDescriptors() const
    {
        return static_cast<ProductVaskRxPostedDescriptor*>(GetHardwareDescriptors());
    }
    // The scan from a head whose descriptor is done: the records it makes,
    // the head moved past them; the number of them.
    DECLSPEC_NOINLINE ULONG ScanWrittenBackDescriptors(ULONG head, ULONG tail);
    // The records of the done descriptors from slot `first` on, up to the
    // first one not done or to `end` (no wrap between), their lengths added
    // to `bytes`; the slot it stopped at.
    FORCEINLINE ULONG ScanRun(const ProductVaskRxWriteBackDescriptor* descriptors, RxCompletion* records, ULONG first,
                              ULONG end, ULONG& bytes);
    // At the end of every scan: the clock read, and the report once the
    // interval is over (out of line: once a second).
    FORCEINLINE void UpdateDynamicLtrIfDue();
    DECLSPEC_NOINLINE void ReportTraffic(ULONG64 elapsed);
    void ReadLtrCheckInterval();
    // The DMA reset, and the registers cleared when it fails.
    void TakeRingFromController() override;
    // After a reset that failed: its report, and the ring's registers cleared.
    void ClearRingRegisters(NTSTATUS resetStatus);

    kstd::ClassSignature<0x73> m_classSignature;
    kstd::SharedPointer<HardwareReceiveControlRegister> m_receiveControlRegister;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> m_deviceControlRegister;
    kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting> m_latencyToleranceReporting;
    kstd::InterlockedULong64 st_packetDroppedCounter;
    ULONG64 m_lastLtrCheckTime = 0;
    ULONG m_receivedBytesSinceLtrCheck = 0;
    ULONG64 m_ltrCheckIntervalMsec = sc_defaultLtrCheckIntervalMsec;
};

}  // namespace product_vask
