#pragma once
// The common base of the driver's two packet queues (transmit and receive).
//
// It holds what both take from the class extension (the queue handle, the
// ring collection and its two rings), the queue id, the callback to its owner
// (the adapter, which keeps the queue in its table and knows nothing else of
// it here) and the event history of cancels and destroys. The four static
// callbacks are what the class extension calls; each finds the queue object in
// the handle's NETADAPTER_QUEUE_CONTEXT and forwards to it.
//
// Life: made by the adapter's create-queue callback, which then calls
// CreateTxPacketQueue or CreateRxPacketQueue (PASSIVE_LEVEL) to create the
// class extension's queue with the four callbacks, bind this object into its
// context, take the rings and query the extensions. The class extension then
// calls advance, set-notification-enabled and cancel, one at a time (so the
// statics take no lock), and the destroy callback last, which hands the queue
// to its owner: the owner uninitializes it and drops what is normally the last
// reference.
#include "NetAdapter/NetAdapterQueueContext.h"
#include "ObjectTree/EventHistory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/RelaxedULong.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class DumpWriter;
class LockFactory;

namespace net_adapter {

class NetAdapterQueue : public ObjectTreeNode {
public:
    // Told, once, that the class extension destroyed the queue.
    using OwnerCallback = kstd::Callback<void(NetAdapterQueue*)>;

    // The node is named `name`, a blank and the queue id in decimal. Cannot fail.
    NetAdapterQueue(const kstd::WString& name, ObjectTreeNode* parent, UINT32 queueId,
                    kstd::SharedPointer<OwnerCallback>&& ownerCallback);
    ~NetAdapterQueue() override;

    // The queue id, then the two rings (or "m_rings is null").
    void Dump(DumpWriter& writer) override;

    virtual void EvtAdvance() = 0;
    virtual void EvtSetNotificationEnabled(bool enabled) = 0;
    virtual void EvtCancel() = 0;
    // The two steps of the creation path that differ by direction, both at
    // PASSIVE_LEVEL: fetching the class extension's extensions the queue reads
    // (the creation below calls it; a queue without the fragment
    // logical-address extension fails it), and the queue's own set-up once its
    // owner has bound it (offload callbacks, hardware queue).
    _Must_inspect_result_ virtual NTSTATUS QueryExtensions() = 0;
    _Must_inspect_result_ virtual NTSTATUS Initialize() = 0;
    // Hands the queue to its owner. Touches nothing of the queue afterwards:
    // the owner normally drops the last reference.
    virtual void EvtDestroy();

    UINT32 GetQueueId() const { return m_queueId; }

    // Creates the class extension's queue for this object inside the adapter's
    // create-queue callback: the history (from `lockFactory`), the queue with
    // the four callbacks and this object in its context, the rings, then
    // QueryExtensions. `adapter` is kept for the queue's life. A missing
    // argument gives STATUS_INVALID_PARAMETER and a queue created already
    // STATUS_INVALID_DEVICE_STATE, both before anything is touched; on any
    // failure the object holds nothing of the attempt.
    _Must_inspect_result_ NTSTATUS CreateTxPacketQueue(NETTXQUEUE_INIT* queueInit,
                                                       const kstd::SharedPointer<LockFactory>& lockFactory,
                                                       kstd::SharedPointer<void> adapter);
    _Must_inspect_result_ NTSTATUS CreateRxPacketQueue(NETRXQUEUE_INIT* queueInit,
                                                       const kstd::SharedPointer<LockFactory>& lockFactory,
                                                       kstd::SharedPointer<void> adapter);

    // The queue object the handle's context holds; null for a handle whose
    // object is gone or was never bound.
    static NetAdapterQueue* GetNetAdapterQueueContext(NETPACKETQUEUE queue);

    // What the class extension calls.
    static void EvtPacketQueueAdvance(NETPACKETQUEUE queue);
    static void EvtPacketQueueSetNotificationEnabled(NETPACKETQUEUE queue, BOOLEAN notificationEnabled);
    static void EvtPacketQueueCancel(NETPACKETQUEUE queue);
    static void EvtPacketQueueDestroy(WDFOBJECT queueObject);

    // The ring indexes as the last advance or cancel left them: the dump runs
    // on any thread, and the rings belong to the queue's callbacks.
    struct RingPositions {
        kstd::RelaxedULong begin;
        kstd::RelaxedULong end;
        kstd::RelaxedULong next;
    };
    // Inline in the queue's source, whose callbacks are their only callers.
    FORCEINLINE void PublishRingPositions();
    static FORCEINLINE void PublishRingPositions(const NET_RING& ring, RingPositions& positions);
    // The ring's seven header numbers, one "name = value" line each.
    static void DumpRing(const NET_RING* ring, const RingPositions& positions, DumpWriter& writer);

protected:
    NETPACKETQUEUE m_queue = nullptr;
    UINT32 m_queueId;
    NET_RING* m_packetRing = nullptr;
    NET_RING* m_fragmentRing = nullptr;
    RingPositions m_packetRingPositions;
    RingPositions m_fragmentRingPositions;
    kstd::SharedPointer<OwnerCallback> m_ownerCallback;
    const NET_RING_COLLECTION* m_rings = nullptr;
    // The adapter this queue belongs to, kept alive for the queue's life.
    kstd::SharedPointer<void> m_adapter;
    kstd::SharedPointer<EventHistory> m_history;

private:
    enum class Direction { Transmit, Receive };
    NTSTATUS CreatePacketQueue(Direction direction, void* queueInit, const kstd::SharedPointer<LockFactory>& lockFactory,
                               kstd::SharedPointer<void>&& adapter);
    void AddHistoryText(const kstd::WString& text);

    kstd::ClassSignature<0x3D> m_classSignature;
    // Set by the destroy callback: the handle goes with it, and the destructor
    // no longer clears its context.
    bool m_queueDestroyed = false;
};

}  // namespace net_adapter
