// Builds the adapter's transmit or receive queue object in one fixed sequence, tracing each
// failing step on the caller's parent node and returning at the first one. Each maker consumes its
// parts: the owner callback, hardware ring, offloads and adapter reference are moved into the new
// queue, so the caller's parts are left moved-from. Where the keeper step falls, after the class
// extension's queue exists and before Initialize, decides who holds the queue when a later step
// fails.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterQueueMaker
#include "NetAdapter/NetAdapterQueueMaker.h"

#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace net_adapter {

namespace {

// Control-block tag of the queues made here.
constexpr ULONG sc_queueTag = kstd::MakePoolTag("Q246");

}  // namespace

NTSTATUS NetAdapterQueueMaker::MakeTxQueue(NETTXQUEUE_INIT* queueInit, TxParts&& parts, NetAdapterQueueKeeper& keeper)
{
    Common& common = parts.common;
    ObjectTreeNode* parent = common.parent;
    auto queue = kstd::MakeShared<NetAdapterTxQueue>(sc_queueTag, parent, common.queueId, kstd::move(common.owner));
    // A failed allocation is reported on the parent as STATUS_NO_MEMORY before any class extension
    // state exists.
    RETURN_IF_NULL(parent, TraceFlagDeviceContext, STATUS_NO_MEMORY, queue);
    // Binding comes before the class extension's queue is created, so the queue holds its ring and
    // offloads before the class extension can reach it through its callbacks.
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext,
                          queue->Bind(kstd::move(parts.ring), kstd::move(parts.checksumOffload),
                                      kstd::move(parts.segmentationOffload), parts.maxPacketLength));
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext,
                          queue->CreateTxPacketQueue(queueInit, common.lockFactory, kstd::move(common.adapter)));
    // From here on the class extension's destroy callback hands the queue to
    // its owner, which uninitialises and drops it, also when the rest fails.
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext, keeper.StoreTxQueue(queue));
    // Initialize runs only once the keeper holds the queue, so a queue whose own set-up fails is
    // still reached by its owner through the destroy callback.
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext, queue->Initialize());
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterQueueMaker::MakeRxQueue(NETRXQUEUE_INIT* queueInit, RxParts&& parts, NetAdapterQueueKeeper& keeper)
{
    Common& common = parts.common;
    ObjectTreeNode* parent = common.parent;
    auto queue = kstd::MakeShared<NetAdapterRxQueue>(sc_queueTag, parent, common.queueId, kstd::move(common.owner));
    RETURN_IF_NULL(parent, TraceFlagDeviceContext, STATUS_NO_MEMORY, queue);
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext,
                          queue->Bind(kstd::move(parts.ring), kstd::move(parts.checksumOffload)));
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext,
                          queue->CreateRxPacketQueue(queueInit, common.lockFactory, kstd::move(common.adapter)));
    // Same order as the transmit side; the receive queue takes no segmentation offload or packet
    // length, and goes into the keeper's receive table.
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext, keeper.StoreRxQueue(queue));
    RETURN_IF_CALL_FAILED(parent, TraceFlagDeviceContext, queue->Initialize());
    return STATUS_SUCCESS;
}

}  // namespace net_adapter
