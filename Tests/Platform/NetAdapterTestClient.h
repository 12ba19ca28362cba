#pragma once
// A small client of the class extension for the stand-in's own tests: a
// device with one started adapter whose queue callbacks record what they are
// called with and do what the test gives them (by default what a
// well-behaved client does: a transmit queue sends and returns every packet
// at once, a receive queue returns nothing until it is cancelled).
#include <functional>
#include <string>
#include <vector>

#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Wdf.h"
#include "Support/AdapterStart.h"
#include "Support/PoolCheckedTest.h"

namespace netadapter_test {

struct TEST_QUEUE_CONTEXT {
    ULONG queueId;
    bool transmit;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(TEST_QUEUE_CONTEXT, GetTestQueueContext)

inline UINT32 Held(const NET_RING* ring) { return (ring->EndIndex - ring->BeginIndex) & ring->ElementIndexMask; }

inline NET_RING* PacketRing(NETPACKETQUEUE queue, bool transmit)
{
    return NetRingCollectionGetPacketRing(transmit ? NetTxQueueGetRingCollection(queue)
                                                   : NetRxQueueGetRingCollection(queue));
}

inline NET_RING* FragmentRing(NETPACKETQUEUE queue, bool transmit)
{
    return NetRingCollectionGetFragmentRing(transmit ? NetTxQueueGetRingCollection(queue)
                                                     : NetRxQueueGetRingCollection(queue));
}

// Takes every packet and fragment it holds and hands them back at once.
inline void ReturnEverything(NETPACKETQUEUE queue, bool transmit)
{
    for (NET_RING* ring : {PacketRing(queue, transmit), FragmentRing(queue, transmit)}) {
        ring->NextIndex = ring->EndIndex;
        ring->BeginIndex = ring->EndIndex;
    }
}

// A receive client that received one frame of `length` bytes into each of its
// first `count` buffers: one fragment per packet, in step.
inline void IndicateFrames(NETPACKETQUEUE queue, UINT32 count, UINT32 length)
{
    NET_RING* packets = PacketRing(queue, false);
    NET_RING* fragments = FragmentRing(queue, false);
    for (UINT32 k = 0; k < count; ++k) {
        NET_PACKET* packet = NetRingGetPacketAtIndex(packets, packets->BeginIndex);
        NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(fragments, fragments->BeginIndex);
        fragment->ValidLength = length;
        fragment->Offset = 0;
        packet->FragmentIndex = fragments->BeginIndex;
        packet->FragmentCount = 1;
        packet->Layout.Layer2Type = NetPacketLayer2TypeEthernet;
        fragments->NextIndex = fragments->EndIndex;
        packets->NextIndex = NetRingIncrementIndex(packets, packets->BeginIndex);
        packets->BeginIndex = packets->NextIndex;
        fragments->BeginIndex = NetRingIncrementIndex(fragments, fragments->BeginIndex);
    }
}

// Hands back every packet as ignored, with every fragment.
inline void IgnoreEverything(NETPACKETQUEUE queue)
{
    NET_RING* packets = PacketRing(queue, false);
    for (UINT32 index = packets->BeginIndex; index != packets->EndIndex; index = NetRingIncrementIndex(packets, index)) {
        NetRingGetPacketAtIndex(packets, index)->Ignore = 1;
    }
    ReturnEverything(queue, false);
}

class TestClient {
public:
    static TestClient*& Current()
    {
        static TestClient* current = nullptr;
        return current;
    }

    TestClient() { Current() = this; }
    ~TestClient()
    {
        if (Current() == this) {
            Current() = nullptr;
        }
    }

    // The device, its DMA enabler and the adapter with its capabilities, not started.
    NTSTATUS CreateAdapter()
    {
        NTSTATUS status = platform::netadapter::CreateDevice(&device);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        WDF_DMA_ENABLER_CONFIG dmaConfig;
        WDF_DMA_ENABLER_CONFIG_INIT(&dmaConfig, WdfDmaProfileScatterGather64, 0x10000);
        status = WdfDmaEnablerCreate(device, &dmaConfig, nullptr, &enabler);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        NETADAPTER_INIT* init = NetAdapterInitAllocate(device);
        NET_ADAPTER_DATAPATH_CALLBACKS datapath;
        NET_ADAPTER_DATAPATH_CALLBACKS_INIT(&datapath, CreateTxQueue, CreateRxQueue);
        NetAdapterInitSetDatapathCallbacks(init, &datapath);
        status = NetAdapterCreate(init, nullptr, &adapter);
        NetAdapterInitFree(init);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        NET_ADAPTER_DMA_CAPABILITIES dma;
        NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, enabler);
        NET_ADAPTER_TX_CAPABILITIES tx;
        NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, txQueueCount);
        tx.FragmentRingNumberOfElementsHint = ringSize;
        NET_ADAPTER_RX_CAPABILITIES rx;
        NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, frameSize, rxQueueCount, &dma);
        rx.FragmentRingNumberOfElementsHint = ringSize;
        NetAdapterSetDataPathCapabilities(adapter, &tx, &rx);
        return STATUS_SUCCESS;
    }

    NTSTATUS CreateAndStart()
    {
        NTSTATUS status = CreateAdapter();
        return NT_SUCCESS(status) ? Start() : status;
    }

    // The link state told, then the adapter started, as a client starts it.
    NTSTATUS Start() { return testing_support::StartAdapter(adapter); }

    NETPACKETQUEUE Tx(ULONG id = 0) const { return platform::netadapter::TxQueue(adapter, id); }
    NETPACKETQUEUE Rx(ULONG id = 0) const { return platform::netadapter::RxQueue(adapter, id); }

    static std::string Name(NETPACKETQUEUE queue)
    {
        const TEST_QUEUE_CONTEXT* context = GetTestQueueContext(queue);
        return std::string(context->transmit ? "tx" : "rx") + std::to_string(context->queueId);
    }

    ULONG txQueueCount = 1;
    ULONG rxQueueCount = 1;
    SIZE_T ringSize = 16;
    SIZE_T frameSize = 2048;
    WDFDEVICE device = nullptr;
    WDFDMAENABLER enabler = nullptr;
    NETADAPTER adapter = nullptr;

    // Every callback, as "<callback> <queue>" ("advance tx0", "destroy rx1").
    std::vector<std::string> calls;

    // What each callback does beyond recording itself; a create callback that
    // is replaced must create the queue itself (CreateQueue does).
    std::function<NTSTATUS(NETADAPTER, NETTXQUEUE_INIT*)> createTx;
    std::function<NTSTATUS(NETADAPTER, NETRXQUEUE_INIT*)> createRx;
    std::function<void(NETPACKETQUEUE, bool transmit)> onAdvance = [](NETPACKETQUEUE queue, bool transmit) {
        if (transmit) {
            ReturnEverything(queue, true);
        }
    };
    std::function<void(NETPACKETQUEUE, bool transmit)> onCancel = [](NETPACKETQUEUE queue, bool transmit) {
        if (transmit) {
            ReturnEverything(queue, true);
        } else {
            IgnoreEverything(queue);
        }
    };
    std::function<void(NETPACKETQUEUE, bool enabled)> onSetNotificationEnabled = [](NETPACKETQUEUE, bool) {};

    // Back to the well-behaved client (before the data path is taken down at the end of a test).
    void RestoreDefaults()
    {
        const TestClient defaults(false);
        createTx = nullptr;
        createRx = nullptr;
        onAdvance = defaults.onAdvance;
        onCancel = defaults.onCancel;
        onSetNotificationEnabled = defaults.onSetNotificationEnabled;
    }

    template <typename Init>
    static NTSTATUS CreateQueue(Init* init, bool transmit, WDFOBJECT parent = nullptr)
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, TEST_QUEUE_CONTEXT);
        attributes.EvtDestroyCallback = Destroy;
        attributes.ParentObject = parent;
        NET_PACKET_QUEUE_CONFIG config;
        NET_PACKET_QUEUE_CONFIG_INIT(&config, Advance, SetNotificationEnabled, Cancel);
        config.EvtStart = Start;
        config.EvtStop = StopQueue;
        NETPACKETQUEUE queue = nullptr;
        NTSTATUS status;
        ULONG id;
        if constexpr (std::is_same_v<Init, NETTXQUEUE_INIT>) {
            id = NetTxQueueInitGetQueueId(init);
            status = NetTxQueueCreate(init, &attributes, &config, &queue);
        } else {
            id = NetRxQueueInitGetQueueId(init);
            status = NetRxQueueCreate(init, &attributes, &config, &queue);
        }
        if (NT_SUCCESS(status)) {
            *GetTestQueueContext(queue) = TEST_QUEUE_CONTEXT{id, transmit};
            Current()->calls.push_back("create " + Name(queue));
        }
        return status;
    }

private:
    // A set of default behaviours only, not the current client.
    explicit TestClient(bool) {}

    static NTSTATUS CreateTxQueue(NETADAPTER adapter, NETTXQUEUE_INIT* init)
    {
        TestClient* client = Current();
        return client->createTx ? client->createTx(adapter, init) : CreateQueue(init, true);
    }
    static NTSTATUS CreateRxQueue(NETADAPTER adapter, NETRXQUEUE_INIT* init)
    {
        TestClient* client = Current();
        return client->createRx ? client->createRx(adapter, init) : CreateQueue(init, false);
    }
    static bool Transmit(NETPACKETQUEUE queue) { return GetTestQueueContext(queue)->transmit; }
    static void Record(const char* callback, NETPACKETQUEUE queue)
    {
        Current()->calls.push_back(std::string(callback) + " " + Name(queue));
    }
    static void Start(NETPACKETQUEUE queue) { Record("start", queue); }
    static void StopQueue(NETPACKETQUEUE queue) { Record("stop", queue); }
    static void Advance(NETPACKETQUEUE queue)
    {
        Record("advance", queue);
        Current()->onAdvance(queue, Transmit(queue));
    }
    static void Cancel(NETPACKETQUEUE queue)
    {
        Record("cancel", queue);
        Current()->onCancel(queue, Transmit(queue));
    }
    static void SetNotificationEnabled(NETPACKETQUEUE queue, BOOLEAN enabled)
    {
        Record(enabled ? "enable" : "disable", queue);
        Current()->onSetNotificationEnabled(queue, enabled != FALSE);
    }
    static void Destroy(WDFOBJECT object)
    {
        Record("destroy", static_cast<NETPACKETQUEUE>(object));
    }
};

}  // namespace netadapter_test


namespace netadapter_test {

// Each test starts with the client's adapter created; `startAdapter` says
// whether it is started too.
class NetAdapterTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(client.CreateAdapter(), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        if (client.device != nullptr) {
            client.RestoreDefaults();
            platform::device::Delete(client.device);
        }
        EXPECT_EQ(platform::netadapter::LiveInitCount(), 0u);
        PoolCheckedTest::TearDown();
    }

    void StartDataPath()
    {
        ASSERT_EQ(client.Start(), STATUS_SUCCESS);
        ASSERT_EQ(platform::netadapter::CreateDataPath(client.adapter), STATUS_SUCCESS);
        client.calls.clear();
    }

    TestClient client;
};

}  // namespace netadapter_test
