#pragma once
// The adapter's queue-making step, inside the class extension's create-queue
// callbacks, in the one order the adapter makes its queues in: the queue
// object, bound to its hardware ring and the offloads, the class extension's
// queue created for it (its rings and extensions), stored by the keeper,
// initialised. The adapter's create-queue callbacks call it with their own
// parts, and so does whatever else makes a queue as the adapter does.
//
// PASSIVE_LEVEL, inside the create-queue callback of `queueInit`. A failure
// is traced on `parent` and returned: a queue not stored yet goes with the
// failure, a stored one is its keeper's until the class extension destroys it.
#include "HardwareAbstraction/HardwareRxQueueInterface.h"
#include "HardwareAbstraction/HardwareTxQueueInterface.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapter/NetAdapterQueueKeeper.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

class LockFactory;
class ObjectTreeNode;

namespace net_adapter {

class NetAdapterChecksumOffload;
class NetAdapterSegmentationOffload;

class NetAdapterQueueMaker {
public:
    // What both directions' queues are made of: the queue's node's parent,
    // which traces the failures; the queue's id; who is told of its destroy;
    // the lock factory of its history and the adapter it keeps alive.
    struct Common {
        ObjectTreeNode* parent = nullptr;
        UINT32 queueId = 0;
        kstd::SharedPointer<NetAdapterQueue::OwnerCallback> owner;
        kstd::SharedPointer<LockFactory> lockFactory;
        kstd::SharedPointer<void> adapter;
    };
    struct TxParts {
        Common common;
        kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface> ring;
        kstd::SharedPointer<NetAdapterChecksumOffload> checksumOffload;
        kstd::SharedPointer<NetAdapterSegmentationOffload> segmentationOffload;
        // The longest packet sent unsegmented.
        ULONG maxPacketLength = 0;
    };
    struct RxParts {
        Common common;
        kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> ring;
        kstd::SharedPointer<NetAdapterChecksumOffload> checksumOffload;
    };

    _Must_inspect_result_ static NTSTATUS MakeTxQueue(NETTXQUEUE_INIT* queueInit, TxParts&& parts,
                                                      NetAdapterQueueKeeper& keeper);
    _Must_inspect_result_ static NTSTATUS MakeRxQueue(NETRXQUEUE_INIT* queueInit, RxParts&& parts,
                                                      NetAdapterQueueKeeper& keeper);
};

}  // namespace net_adapter
