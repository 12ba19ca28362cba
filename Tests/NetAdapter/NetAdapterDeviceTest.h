#pragma once
// The adapter-layer tree of NetAdapterTreeTest over a device of the class
// extension's stand-in with one adapter (capabilities set, not started, the
// adapter layer's context on it) whose create-queue callbacks do what the
// test says.
#include <functional>

#include "NetAdapter/NetAdapterContext.h"
#include "NetAdapterTreeTest.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Wdf.h"
#include "Support/AdapterStart.h"

namespace netadapter_testing {

class NetAdapterDeviceTest : public NetAdapterTreeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterTreeTest::SetUp());
        Current() = this;
        ASSERT_EQ(platform::netadapter::CreateDevice(&device), STATUS_SUCCESS);
        WDF_DMA_ENABLER_CONFIG dmaConfig;
        WDF_DMA_ENABLER_CONFIG_INIT(&dmaConfig, WdfDmaProfileScatterGather64, 0x10000);
        ASSERT_EQ(WdfDmaEnablerCreate(device, &dmaConfig, nullptr, &enabler), STATUS_SUCCESS);
        NETADAPTER_INIT* init = NetAdapterInitAllocate(device);
        NET_ADAPTER_DATAPATH_CALLBACKS datapath;
        NET_ADAPTER_DATAPATH_CALLBACKS_INIT(&datapath, CreateTxQueue, CreateRxQueue);
        NetAdapterInitSetDatapathCallbacks(init, &datapath);
        // The adapter's context, where the adapter-side components put
        // themselves for their callbacks.
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, NETADAPTER_CONTEXT);
        const NTSTATUS status = NetAdapterCreate(init, &attributes, &adapter);
        NetAdapterInitFree(init);
        ASSERT_EQ(status, STATUS_SUCCESS);
        NET_ADAPTER_DMA_CAPABILITIES dma;
        NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, enabler);
        NET_ADAPTER_TX_CAPABILITIES tx;
        NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, 1);
        tx.FragmentRingNumberOfElementsHint = 16;
        NET_ADAPTER_RX_CAPABILITIES rx;
        NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, 2048, 1, &dma);
        rx.FragmentRingNumberOfElementsHint = 16;
        NetAdapterSetDataPathCapabilities(adapter, &tx, &rx);
    }

    void TearDown() override
    {
        if (device != nullptr) {
            platform::device::Delete(device);
        }
        createTx = nullptr;
        createRx = nullptr;
        Current() = nullptr;
        NetAdapterTreeTest::TearDown();
    }

    static NetAdapterDeviceTest*& Current()
    {
        static NetAdapterDeviceTest* current = nullptr;
        return current;
    }

    WDFDEVICE device = nullptr;
    WDFDMAENABLER enabler = nullptr;
    NETADAPTER adapter = nullptr;
    // What the create-queue callbacks do; without one they make nothing and fail.
    std::function<NTSTATUS(NETTXQUEUE_INIT*)> createTx;
    std::function<NTSTATUS(NETRXQUEUE_INIT*)> createRx;

private:
    static NTSTATUS CreateTxQueue(NETADAPTER, NETTXQUEUE_INIT* init)
    {
        return Current()->createTx ? Current()->createTx(init) : STATUS_NOT_SUPPORTED;
    }
    static NTSTATUS CreateRxQueue(NETADAPTER, NETRXQUEUE_INIT* init)
    {
        return Current()->createRx ? Current()->createRx(init) : STATUS_NOT_SUPPORTED;
    }
};

}  // namespace netadapter_testing
