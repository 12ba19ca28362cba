#pragma once
// Packet queues: a client creates each transmit or receive queue inside the
// adapter's create-queue callback (once per callback, PASSIVE_LEVEL, the
// attributes naming no parent: the queue is the adapter's), with its queue
// callbacks. The attributes may carry a typed context and a destroy callback,
// which the queue's deletion runs when the class extension deletes it.
//
// The class extension calls a queue's callbacks one at a time: start first
// (PASSIVE_LEVEL), then advance (at or below DISPATCH_LEVEL), set notification
// enabled and cancel (PASSIVE_LEVEL) in any order, stop last (PASSIVE_LEVEL);
// nothing follows stop. Different queues run at the same time. At start both
// rings are empty with BeginIndex and NextIndex 0.
//
// Advance: a transmit client takes new packets from NextIndex up to EndIndex
// and hands finished ones back by moving BeginIndex of the packet ring and,
// with them, of the fragment ring; a receive client fills the packets with
// what arrived into the fragments it was given and hands both back. Cancel: a
// transmit client hands back what it can, later advances the rest; a receive
// client hands back every packet and fragment before cancel returns. Stop
// comes only once every packet is back.
//
// Notification: after set-notification-enabled(TRUE) the client may notify
// once that advance has more to do; a notification while notification is not
// enabled is ignored. Both notifications may be called at any level.
#include "Platform/NetExtension.h"
#include "Platform/NetHandles.h"
#include "Platform/NetRing.h"
#include "Platform/WdfObject.h"

using EVT_PACKET_QUEUE_START = void(NETPACKETQUEUE PacketQueue);
using PFN_PACKET_QUEUE_START = EVT_PACKET_QUEUE_START*;
using EVT_PACKET_QUEUE_STOP = void(NETPACKETQUEUE PacketQueue);
using PFN_PACKET_QUEUE_STOP = EVT_PACKET_QUEUE_STOP*;
using EVT_PACKET_QUEUE_ADVANCE = void(NETPACKETQUEUE PacketQueue);
using PFN_PACKET_QUEUE_ADVANCE = EVT_PACKET_QUEUE_ADVANCE*;
using EVT_PACKET_QUEUE_SET_NOTIFICATION_ENABLED = void(NETPACKETQUEUE PacketQueue, BOOLEAN NotificationEnabled);
using PFN_PACKET_QUEUE_SET_NOTIFICATION_ENABLED = EVT_PACKET_QUEUE_SET_NOTIFICATION_ENABLED*;
using EVT_PACKET_QUEUE_CANCEL = void(NETPACKETQUEUE PacketQueue);
using PFN_PACKET_QUEUE_CANCEL = EVT_PACKET_QUEUE_CANCEL*;

// Advance, set notification enabled and cancel are required; start and stop
// are optional.
struct NET_PACKET_QUEUE_CONFIG {
    ULONG Size;
    PFN_PACKET_QUEUE_START EvtStart;
    PFN_PACKET_QUEUE_STOP EvtStop;
    PFN_PACKET_QUEUE_ADVANCE EvtAdvance;
    PFN_PACKET_QUEUE_SET_NOTIFICATION_ENABLED EvtSetNotificationEnabled;
    PFN_PACKET_QUEUE_CANCEL EvtCancel;
};

inline void NET_PACKET_QUEUE_CONFIG_INIT(NET_PACKET_QUEUE_CONFIG* config, PFN_PACKET_QUEUE_ADVANCE advance,
                                         PFN_PACKET_QUEUE_SET_NOTIFICATION_ENABLED setNotificationEnabled,
                                         PFN_PACKET_QUEUE_CANCEL cancel)
{
    *config = NET_PACKET_QUEUE_CONFIG{};
    config->Size = sizeof(NET_PACKET_QUEUE_CONFIG);
    config->EvtAdvance = advance;
    config->EvtSetNotificationEnabled = setNotificationEnabled;
    config->EvtCancel = cancel;
}

// The number of the queue the class extension asks for (0, 1, ...).
ULONG NetTxQueueInitGetQueueId(NETTXQUEUE_INIT* TxQueueInit);
ULONG NetRxQueueInitGetQueueId(NETRXQUEUE_INIT* RxQueueInit);

_Must_inspect_result_ NTSTATUS NetTxQueueCreate(NETTXQUEUE_INIT* TxQueueInit, PWDF_OBJECT_ATTRIBUTES TxQueueAttributes,
                                                NET_PACKET_QUEUE_CONFIG* Configuration, NETPACKETQUEUE* TxQueue);
_Must_inspect_result_ NTSTATUS NetRxQueueCreate(NETRXQUEUE_INIT* RxQueueInit, PWDF_OBJECT_ATTRIBUTES RxQueueAttributes,
                                                NET_PACKET_QUEUE_CONFIG* Configuration, NETPACKETQUEUE* RxQueue);

// The queue's rings, valid for the queue's life.
const NET_RING_COLLECTION* NetTxQueueGetRingCollection(NETPACKETQUEUE TxQueue);
const NET_RING_COLLECTION* NetRxQueueGetRingCollection(NETPACKETQUEUE RxQueue);

// Fills `Extension` with the extension the query names, or with an empty,
// disabled one when the queue carries no such extension.
void NetTxQueueGetExtension(NETPACKETQUEUE TxQueue, const NET_EXTENSION_QUERY* Query, NET_EXTENSION* Extension);
void NetRxQueueGetExtension(NETPACKETQUEUE RxQueue, const NET_EXTENSION_QUERY* Query, NET_EXTENSION* Extension);

// Any level.
void NetTxQueueNotifyMoreCompletedPacketsAvailable(NETPACKETQUEUE TxQueue);
void NetRxQueueNotifyMoreReceivedPacketsAvailable(NETPACKETQUEUE RxQueue);
