#pragma once
// The receive path end to end, put together the way the adapter will: the
// class extension's stand-in with one adapter (one transmit queue that hands
// everything straight back, receive queues of the test's number), the
// modelled controller under the product's assembly (ModelledHardware), a ring
// of that assembly per queue and the adapter's receive queues, created by the
// class extension's create-queue callback. The link partner at the far end of
// the wire sends the frames.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DeviceModel/Controller.h"
#include "HandBackQueue.h"
#include "ModelledHardware.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterQueueMaker.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapterDeviceTest.h"
#include "ObjectTree/AccessMode.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"
#include "ProductVask/ProductVaskHardwareRxQueue.h"
#include "QueueSlotKeeper.h"
#include "Support/TestFrames.h"
#include "Support/TestSpinLockFactory.h"

namespace netadapter_testing {

class ReceivePathTest : public NetAdapterDeviceTest {
protected:
    static constexpr ULONG kMaximumQueues = 2;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Build(1, 0)); }

    // `queues` receive queues; `ringHint` elements per ring (0: the class
    // extension's default); the data path made unless the test makes it.
    void Build(ULONG queues, UINT32 ringHint, bool dataPath = true)
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        queueCount = queues;
        NET_ADAPTER_DMA_CAPABILITIES dma;
        NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, enabler);
        NET_ADAPTER_TX_CAPABILITIES tx;
        NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, 1);
        tx.FragmentRingNumberOfElementsHint = 16;
        NET_ADAPTER_RX_CAPABILITIES rx;
        NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, 2048, queues, &dma);
        rx.FragmentRingNumberOfElementsHint = ringHint;
        NetAdapterSetDataPathCapabilities(adapter, &tx, &rx);

        // The product's receive scaling spreads over the queues the test has.
        ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"*NumRssQueues"), queues, AccessMode::WR, 0),
                  STATUS_SUCCESS);
        controller = std::make_unique<device_model::Controller>();
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(BuildHardware());

        createTx = [this](NETTXQUEUE_INIT* init) { return CreateTx(init); };
        createRx = [this](NETRXQUEUE_INIT* init) { return CreateRx(init); };
        if (beforeStart) {
            beforeStart();
        }
        ASSERT_EQ(testing_support::StartAdapter(adapter), STATUS_SUCCESS);
        if (!dataPath) {
            return;
        }
        ASSERT_EQ(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
        for (ULONG n = 0; n < queueCount; ++n) {
            ASSERT_TRUE(rxQueues[n]) << n;
        }
    }

    void TearDown() override
    {
        if (device != nullptr) {
            platform::device::Delete(device);
            device = nullptr;
        }
        txQueue.Reset();
        for (auto& queue : rxQueues) {
            queue.Reset();
        }
        for (auto& ring : hardwareQueues) {
            ring.Reset();
        }
        checksumOffload.Reset();
        rctl.Reset();
        accessor.Reset();
        modelled.Release();
        controller.reset();
        NetAdapterDeviceTest::TearDown();
    }

    void BuildHardware()
    {
        ASSERT_NO_FATAL_FAILURE(modelled.Build(*controller, root, Services()));
        accessor = modelled.accessor;
        rctl = modelled.hardware->GetReceiveControlRegister();
        for (ULONG n = 0; n < queueCount; ++n) {
            hardwareQueues[n] = modelled.RxRing(n);
            ASSERT_TRUE(hardwareQueues[n]);
        }
        checksumOffload = MakeChecksumOffload();
        ASSERT_TRUE(checksumOffload);
        ASSERT_EQ(checksumOffload->Initialize(Services()), STATUS_SUCCESS);
    }

    NTSTATUS CreateTx(NETTXQUEUE_INIT* init)
    {
        auto owner = kstd::MakeShared<QueueSlotOwner<HandBackQueue>>(sc_testTag, &txQueue);
        if (!owner) {
            return STATUS_NO_MEMORY;
        }
        auto queue = kstd::MakeShared<HandBackQueue>(
            sc_testTag, kstd::WString(u"Pass Through Tx Queue"), root, NetTxQueueInitGetQueueId(init),
            kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback>(kstd::move(owner)));
        if (!queue) {
            return STATUS_NO_MEMORY;
        }
        const NTSTATUS status = queue->CreateTxPacketQueue(init, lockFactory, Services());
        if (NT_SUCCESS(status)) {
            txQueue = queue;
        }
        return status;
    }

    // The adapter's create-queue callback for a receive queue: the adapter's
    // queue-making step with the fixture's parts, kept in rxQueues.
    NTSTATUS CreateRx(NETRXQUEUE_INIT* init)
    {
        const ULONG id = NetRxQueueInitGetQueueId(init);
        if (id >= kMaximumQueues) {
            return STATUS_INVALID_PARAMETER;
        }
        net_adapter::NetAdapterQueueMaker::RxParts parts;
        parts.common.parent = root;
        parts.common.queueId = id;
        parts.common.owner =
            kstd::MakeShared<QueueSlotOwner<net_adapter::NetAdapterRxQueue>>(sc_testTag, &rxQueues[id]);
        if (!parts.common.owner) {
            return STATUS_NO_MEMORY;
        }
        parts.common.lockFactory = lockFactory;
        parts.common.adapter = kstd::SharedPointer<void>(Services());
        parts.ring = RxHardware(id);
        parts.checksumOffload = checksumOffload;
        keeper.rxSlot = [this](UINT32 queueId) { return queueId < kMaximumQueues ? &rxQueues[queueId] : nullptr; };
        return net_adapter::NetAdapterQueueMaker::MakeRxQueue(init, kstd::move(parts), keeper);
    }

    NETPACKETQUEUE RxHandle(ULONG n = 0) const { return platform::netadapter::RxQueue(adapter, n); }

    // The partner's frame crosses the wire; the interrupt's service routine and DPC run.
    void SendFromPartner(const std::vector<uint8_t>& frame)
    {
        controller->Partner().Send(frame);
        platform::executive::Pump();
    }

    void SetRxChecksum(bool ipv4, bool tcp, bool udp)
    {
        net_adapter::ChecksumOffloadConfiguration configuration;
        configuration.ipv4 = ipv4;
        configuration.tcp = tcp;
        configuration.udp = udp;
        checksumOffload->SetRxConfiguration(configuration);
    }

    ULONG queueCount = 1;
    // What a test tells the class extension before the adapter starts.
    std::function<void()> beforeStart;
    // The hardware ring receive queue n is bound to, and the checksum offload
    // object (not yet set up); a test may replace them before Build.
    std::function<kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>(ULONG n)> RxHardware =
        [this](ULONG n) { return kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>(hardwareQueues[n]); };
    std::function<kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload>()> MakeChecksumOffload = [this] {
        return kstd::MakeShared<net_adapter::NetAdapterChecksumOffload>(sc_testTag, root);
    };
    std::unique_ptr<device_model::Controller> controller;
    ModelledHardware modelled;
    // The register window, the receive control register and the rings of the product's assembly.
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<product_vask::ProductVaskHardwareReceiveControlRegister> rctl;
    kstd::SharedPointer<product_vask::ProductVaskHardwareRxQueue> hardwareQueues[kMaximumQueues];
    kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload> checksumOffload;
    kstd::SharedPointer<HandBackQueue> txQueue;
    kstd::SharedPointer<net_adapter::NetAdapterRxQueue> rxQueues[kMaximumQueues];
    QueueSlotKeeper keeper;
};

}  // namespace netadapter_testing
