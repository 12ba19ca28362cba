#pragma once
// The network adapter object of the class extension.
//
// A client configures the device-init record for the class extension before
// WdfDeviceCreate, then allocates an adapter-init record for the device, sets
// the data-path callbacks on it, creates the adapter (a child of the device)
// and frees the record. It sets the adapter's capabilities and starts it,
// normally at the end of prepare hardware, and stops it in release hardware.
// At the end of every power-up of a started adapter the class extension asks
// the client to create its transmit and receive queues (the create-queue
// callbacks, at PASSIVE_LEVEL); before every power-down it cancels, stops and
// deletes them again.
#include "Platform/NetAdapterCapabilities.h"
#include "Platform/NetAdapterLinkState.h"
#include "Platform/NetHandles.h"
#include "Platform/WdfDevice.h"
#include "Platform/WdfObject.h"

// Marks the device-init record as that of a class-extension client. PASSIVE_LEVEL,
// in the device-add callback, before WdfDeviceCreate.
_Must_inspect_result_ NTSTATUS NetDeviceInitConfig(PWDFDEVICE_INIT DeviceInit);

// Null when the record cannot be made. PASSIVE_LEVEL; the device must have
// been made from a configured device-init record.
NETADAPTER_INIT* NetAdapterInitAllocate(WDFDEVICE Device);
// Every record goes back this way, whether an adapter was created from it or not.
void NetAdapterInitFree(NETADAPTER_INIT* AdapterInit);

using EVT_NET_ADAPTER_CREATE_TXQUEUE = NTSTATUS(NETADAPTER Adapter, NETTXQUEUE_INIT* TxQueueInit);
using PFN_NET_ADAPTER_CREATE_TXQUEUE = EVT_NET_ADAPTER_CREATE_TXQUEUE*;
using EVT_NET_ADAPTER_CREATE_RXQUEUE = NTSTATUS(NETADAPTER Adapter, NETRXQUEUE_INIT* RxQueueInit);
using PFN_NET_ADAPTER_CREATE_RXQUEUE = EVT_NET_ADAPTER_CREATE_RXQUEUE*;

struct NET_ADAPTER_DATAPATH_CALLBACKS {
    ULONG Size;
    PFN_NET_ADAPTER_CREATE_TXQUEUE EvtAdapterCreateTxQueue;
    PFN_NET_ADAPTER_CREATE_RXQUEUE EvtAdapterCreateRxQueue;
};

inline void NET_ADAPTER_DATAPATH_CALLBACKS_INIT(NET_ADAPTER_DATAPATH_CALLBACKS* callbacks,
                                                PFN_NET_ADAPTER_CREATE_TXQUEUE createTxQueue,
                                                PFN_NET_ADAPTER_CREATE_RXQUEUE createRxQueue)
{
    *callbacks = NET_ADAPTER_DATAPATH_CALLBACKS{};
    callbacks->Size = sizeof(NET_ADAPTER_DATAPATH_CALLBACKS);
    callbacks->EvtAdapterCreateTxQueue = createTxQueue;
    callbacks->EvtAdapterCreateRxQueue = createRxQueue;
}

// Both callbacks are required. PASSIVE_LEVEL.
void NetAdapterInitSetDatapathCallbacks(NETADAPTER_INIT* AdapterInit, NET_ADAPTER_DATAPATH_CALLBACKS* Callbacks);

// The adapter's parent is the record's device: the attributes name none.
// PASSIVE_LEVEL.
_Must_inspect_result_ NTSTATUS NetAdapterCreate(NETADAPTER_INIT* AdapterInit, PWDF_OBJECT_ATTRIBUTES AdapterAttributes,
                                                NETADAPTER* Adapter);

// PASSIVE_LEVEL, after the client reported the link state at least once
// (NetAdapterSetLinkState): a start before that stops the system. Once
// started, the capabilities are fixed until the adapter stops. Stopping takes
// the data path down first; stopping a stopped adapter does nothing.
_Must_inspect_result_ NTSTATUS NetAdapterStart(NETADAPTER Adapter);
void NetAdapterStop(NETADAPTER Adapter);
