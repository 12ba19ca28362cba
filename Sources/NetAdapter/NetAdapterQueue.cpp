// Binds one driver queue object to a class extension packet queue and routes the queue's callbacks
// back to it. CreateTxPacketQueue or CreateRxPacketQueue makes the handle with a context that
// points at this object, and takes its packet and fragment rings and an event history. The binding
// is undone when the extension query fails. The static callbacks find the object through the
// handle's context and skip a handle whose entry is null. Advance and cancel publish ring
// positions for Dump, and destroy hands the object to its owner's callback. One object binds at
// most one handle.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterQueue

#include "NetAdapter/NetAdapterQueue.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;
constexpr ULONG sc_historyBlockTag = kstd::MakePoolTag("0101");

// The node name is the given name, a space and the queue id as text.
kstd::WString QueueName(const kstd::WString& name, UINT32 queueId)
{
    return name + u" " + kstd::ToWString(kstd::NumberFormat<UINT32>{queueId, 10, 10});
}

// Each call writes one decimal line of the text dump.
void DumpNumber(DumpWriter& writer, const kstd::WString& name, ULONG64 value)
{
    NumberAttribute<ULONG64>(name, value, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace

// The owner's callback is taken by move; the queue holds it until the destructor releases it.
NetAdapterQueue::NetAdapterQueue(const kstd::WString& name, ObjectTreeNode* parent, UINT32 queueId,
                                 kstd::SharedPointer<OwnerCallback>&& ownerCallback)
    : ObjectTreeNode(QueueName(name, queueId), parent, true, sc_importance),
      m_queueId(queueId),
      m_ownerCallback(kstd::move(ownerCallback))
{
}

NetAdapterQueue::~NetAdapterQueue()
{
    // A queue object that goes while its handle lives (its creation failed
    // after the handle was made) must not be found by the destroy callback.
    if (m_queue != nullptr && !m_queueDestroyed) {
        GetNetAdapterQueueContextRecord(m_queue)->queue = nullptr;
    }
    m_history.Reset();
    m_adapter.Reset();
    m_ownerCallback.Reset();
}

NTSTATUS NetAdapterQueue::CreateTxPacketQueue(NETTXQUEUE_INIT* queueInit, const kstd::SharedPointer<LockFactory>& lockFactory,
                                              kstd::SharedPointer<void> adapter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterQueue::CreateTxPacketQueue");
    // CreatePacketQueue does not check queueInit again, so any other caller must pass a non-null
    // one.
    if (queueInit == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, queueInit);
        return STATUS_INVALID_PARAMETER;
    }
    return CreatePacketQueue(Direction::Transmit, queueInit, lockFactory, kstd::move(adapter));
}

NTSTATUS NetAdapterQueue::CreateRxPacketQueue(NETRXQUEUE_INIT* queueInit, const kstd::SharedPointer<LockFactory>& lockFactory,
                                              kstd::SharedPointer<void> adapter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterQueue::CreateRxPacketQueue");
    if (queueInit == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, queueInit);
        return STATUS_INVALID_PARAMETER;
    }
    return CreatePacketQueue(Direction::Receive, queueInit, lockFactory, kstd::move(adapter));
}

NTSTATUS NetAdapterQueue::CreatePacketQueue(Direction direction, void* queueInit,
                                            const kstd::SharedPointer<LockFactory>& lockFactory,
                                            kstd::SharedPointer<void>&& adapter)
{
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, lockFactory);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, adapter);
    // A second creation on the same object is refused before any allocation, so the handle already
    // bound keeps its context.
    if (m_queue != nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: the class extension's queue exists already", TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The history is made before the handle, so running out of memory fails the call while no
    // class extension object exists yet.
    auto history = kstd::MakeShared<EventHistory>(sc_historyBlockTag, kstd::WString(u"Queue History"), GetUidSource(),
                                                  lockFactory, sc_componentHistoryLimit, sc_componentHistoryImportance);
    if (!history || !history->HasLock()) {
        // A history without its lock would drop every entry.
        history.Reset();
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, history);
        return STATUS_NO_MEMORY;
    }

    WDF_OBJECT_ATTRIBUTES attributes;
    // The context gives each handle room for the back pointer to this object. The destroy callback
    // is how the object learns its handle is gone.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, NETADAPTER_QUEUE_CONTEXT);
    attributes.EvtDestroyCallback = EvtPacketQueueDestroy;
    NET_PACKET_QUEUE_CONFIG config;
    NET_PACKET_QUEUE_CONFIG_INIT(&config, EvtPacketQueueAdvance, EvtPacketQueueSetNotificationEnabled,
                                 EvtPacketQueueCancel);
    NETPACKETQUEUE queue = nullptr;
    NTSTATUS status;
    const NET_RING_COLLECTION* rings;
    // The void pointer is cast back by direction, so a Tx init must come with Direction::Transmit
    // and an Rx init with Receive.
    if (direction == Direction::Transmit) {
        auto* txQueueInit = static_cast<NETTXQUEUE_INIT*>(queueInit);
        // A failed create returns with nothing bound: m_queue stays null and the local history is
        // released.
        RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, NetTxQueueCreate(txQueueInit, &attributes, &config, &queue));
        rings = NetTxQueueGetRingCollection(queue);
    } else {
        auto* rxQueueInit = static_cast<NETRXQUEUE_INIT*>(queueInit);
        RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, NetRxQueueCreate(rxQueueInit, &attributes, &config, &queue));
        rings = NetRxQueueGetRingCollection(queue);
    }
    // From here on, the handle's callbacks find this object.
    GetNetAdapterQueueContextRecord(queue)->queue = this;
    m_queue = queue;
    m_rings = rings;
    m_packetRing = NetRingCollectionGetPacketRing(rings);
    m_fragmentRing = NetRingCollectionGetFragmentRing(rings);

    if (CALL_FAILED(this, TraceFlagNetAdapter, status, QueryExtensions())) {
        // The class extension deletes the queue once the create callback
        // fails; its destroy callback must find no object by then.
        GetNetAdapterQueueContextRecord(queue)->queue = nullptr;
        m_queue = nullptr;
        m_rings = nullptr;
        m_packetRing = nullptr;
        m_fragmentRing = nullptr;
        return status;
    }
    // The history and the adapter reference are kept only on success, so a failed creation leaves
    // them as they were.
    m_history = kstd::move(history);
    m_adapter = kstd::move(adapter);
    AddInfoNode(m_history, false);
    return STATUS_SUCCESS;
}

namespace {

FORCEINLINE NetAdapterQueue* QueueOfHandle(NETPACKETQUEUE queue)
{
    // A handle without the queue context, or whose object has cleared its entry, gives null; every
    // callback below checks for it.
    NETADAPTER_QUEUE_CONTEXT* context = GetNetAdapterQueueContextRecord(queue);
    return context != nullptr ? context->queue : nullptr;
}

// Out of line, so that the advance's own entry saves no registers for a trace
// that never runs on a bound queue.
DECLSPEC_NOINLINE void TraceAdvanceWithoutObject(NETPACKETQUEUE queue)
{
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"advance for queue %p without an object",
              queue);
}

}  // namespace

NetAdapterQueue* NetAdapterQueue::GetNetAdapterQueueContext(NETPACKETQUEUE queue) { return QueueOfHandle(queue); }

void NetAdapterQueue::AddHistoryText(const kstd::WString& text)
{
    if (m_history) {
        m_history->AddText(text);
    }
}

void NetAdapterQueue::EvtPacketQueueAdvance(NETPACKETQUEUE queue)
{
    // After the object's own advance, the ring indices are copied so a later Dump shows where this
    // advance left them.
    NetAdapterQueue* object = QueueOfHandle(queue);
    if (object == nullptr) {
        TraceAdvanceWithoutObject(queue);
        return;
    }
    object->EvtAdvance();
    object->PublishRingPositions();
}

void NetAdapterQueue::EvtPacketQueueSetNotificationEnabled(NETPACKETQUEUE queue, BOOLEAN notificationEnabled)
{
    NetAdapterQueue* object = GetNetAdapterQueueContext(queue);
    if (object == nullptr) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"set notification enabled for queue %p without an object", queue);
        return;
    }
    // Only the flag is forwarded, as a bool; no ring positions change here, so none are published.
    object->EvtSetNotificationEnabled(notificationEnabled != FALSE);
}

void NetAdapterQueue::EvtPacketQueueCancel(NETPACKETQUEUE queue)
{
    NetAdapterQueue* object = GetNetAdapterQueueContext(queue);
    if (object == nullptr) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"cancel for queue %p without an object",
                  queue);
        return;
    }
    // Cancel is written to the history before the object's cancel runs. The positions are
    // published after it, so they show the rings as the cancel left them.
    object->AddHistoryText(kstd::WString(u"Cancel"));
    object->EvtCancel();
    object->PublishRingPositions();
}

void NetAdapterQueue::EvtPacketQueueDestroy(WDFOBJECT queueObject)
{
    NetAdapterQueue* object = GetNetAdapterQueueContext(static_cast<NETPACKETQUEUE>(queueObject));
    if (object == nullptr) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"destroy for queue %p without an object",
                  queueObject);
        return;
    }
    // This is set first because the destructor may run inside the owner's callback below; it must
    // not clear the context of a handle being destroyed.
    object->m_queueDestroyed = true;
    object->AddHistoryText(kstd::WString(u"Destroy"));
    object->EvtDestroy();
}

void NetAdapterQueue::EvtDestroy()
{
    // The owner drops what is normally the last reference to this queue, and
    // with it the queue's own reference to the callback: this copy keeps the
    // callback alive until its Invoke has returned.
    kstd::SharedPointer<OwnerCallback> ownerCallback = m_ownerCallback;
    // Without a callback nothing hands the object back to its owner, and the null is only
    // reported.
    if (!ownerCallback) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, m_ownerCallback);
        return;
    }
    // After Invoke returns, this object may already be destroyed; neither this method nor its
    // caller touches it afterwards.
    ownerCallback->Invoke(this);
}

void NetAdapterQueue::Dump(DumpWriter& writer)
{
    DumpNumber(writer, kstd::WString(u"m_queueId"), m_queueId);
    // m_rings is null before a creation succeeds and after one fails, so there are no rings to
    // show.
    if (m_rings == nullptr) {
        WriteDumpText(writer, u"m_rings is null\n");
        return;
    }
    WriteDumpSeparator(writer, DumpFormatText);
    WriteDumpText(writer, u"Packet Ring:\n");
    DumpRing(m_packetRing, m_packetRingPositions, writer);
    WriteDumpSeparator(writer, DumpFormatText);
    WriteDumpText(writer, u"Fragment Ring:\n");
    DumpRing(m_fragmentRing, m_fragmentRingPositions, writer);
    WriteDumpSeparator(writer, DumpFormatText);
}

FORCEINLINE void NetAdapterQueue::PublishRingPositions(const NET_RING& ring, RingPositions& positions)
{
    // Copies the three indices, so the dump reads values the queue itself saw rather than a ring
    // the class extension may be changing.
    positions.begin = ring.BeginIndex;
    positions.end = ring.EndIndex;
    positions.next = ring.NextIndex;
}

FORCEINLINE void NetAdapterQueue::PublishRingPositions()
{
    // A queue that its handle's context holds has both rings: they are taken
    // with its binding, and dropped with it when the creation fails.
    PublishRingPositions(*m_packetRing, m_packetRingPositions);
    PublishRingPositions(*m_fragmentRing, m_fragmentRingPositions);
}

void NetAdapterQueue::DumpRing(const NET_RING* ring, const RingPositions& positions, DumpWriter& writer)
{
    // Begin, end and next come from the last published copy, while size, mask, reserved field and
    // stride are read from the live ring.
    DumpNumber(writer, kstd::WString(u"BeginIndex"), static_cast<ULONG>(positions.begin));
    DumpNumber(writer, kstd::WString(u"EndIndex"), static_cast<ULONG>(positions.end));
    DumpNumber(writer, kstd::WString(u"NextIndex"), static_cast<ULONG>(positions.next));
    DumpNumber(writer, kstd::WString(u"NumberOfElements"), ring->NumberOfElements);
    DumpNumber(writer, kstd::WString(u"ElementIndexMask"), ring->ElementIndexMask);
    DumpNumber(writer, kstd::WString(u"OSReserved1"), ring->OSReserved1);
    DumpNumber(writer, kstd::WString(u"ElementStride"), ring->ElementStride);
}

}  // namespace net_adapter
