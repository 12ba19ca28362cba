#pragma once
// The transmit path end to end: the class extension's stand-in with a started
// adapter, the adapter's transmit queue made the way the adapter's
// create-queue callback makes it over the ring of the product's assembly
// (ModelledHardware), and the modelled controller whose transmit engine puts
// the frames on its wire. A receive queue that hands back all it is given
// completes the data path.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "HandBackQueue.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapter/NetAdapterQueueMaker.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "ModelledHardware.h"
#include "NetAdapterDeviceTest.h"
#include "ObjectTree/AttributeSink.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Executive.h"
#include "ProductVask/ProductVaskHardwareTxQueue.h"
#include "QueueSlotKeeper.h"
#include "Support/DumpRecorder.h"
#include "Support/EthernetPackets.h"
#include "Support/TxPackets.h"
#include "Support/WideText.h"

namespace netadapter_testing {

class TransmitPathTest : public NetAdapterDeviceTest {
protected:
    // What the test may change before SetUp builds the path.
    ULONG fragmentRingHint = 128;
    ULONG firstDescriptorLength = 256;
    ULONG maxPacketLength = 1514;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        platform::dma::ClearFaults();
        platform::clock::SetDeadlineInMilliseconds(60000);
        ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"LsoWorkaroundFirstDescriptorLength"),
                                                    firstDescriptorLength, AccessMode::WR, 0),
                  STATUS_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(BuildHardware());
        ASSERT_NO_FATAL_FAILURE(BuildOffloads());

        NET_ADAPTER_DMA_CAPABILITIES dma;
        NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, enabler);
        NET_ADAPTER_TX_CAPABILITIES tx;
        NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, 1);
        tx.FragmentRingNumberOfElementsHint = fragmentRingHint;
        NET_ADAPTER_RX_CAPABILITIES rx;
        NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, 2048, 1, &dma);
        rx.FragmentRingNumberOfElementsHint = 16;
        NetAdapterSetDataPathCapabilities(adapter, &tx, &rx);

        createTx = [this](NETTXQUEUE_INIT* init) { return CreateTxQueue(init); };
        createRx = [this](NETRXQUEUE_INIT* init) {
            auto owner = kstd::MakeShared<QueueSlotOwner<HandBackQueue>>(sc_testTag, &rxQueue);
            rxQueue = kstd::MakeShared<HandBackQueue>(
                sc_testTag, kstd::WString(u"Idle Rx Queue"), root, NetRxQueueInitGetQueueId(init),
                kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback>(kstd::move(owner)));
            if (!rxQueue) {
                return STATUS_NO_MEMORY;
            }
            return rxQueue->CreateRxPacketQueue(init, lockFactory, Adapter());
        };
        if (beforeStart) {
            beforeStart();
        }
        ASSERT_EQ(testing_support::StartAdapter(adapter), STATUS_SUCCESS);
        ASSERT_EQ(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
        queue = platform::netadapter::TxQueue(adapter, 0);
        ASSERT_NE(queue, nullptr);
        ASSERT_TRUE(txQueue);
    }

    void TearDown() override
    {
        if (adapter != nullptr && platform::netadapter::IsDataPathUp(adapter)) {
            platform::netadapter::DestroyDataPath(adapter);
        }
        txQueue.Reset();
        rxQueue.Reset();
        hardwareQueue.Reset();
        checksumOffload.Reset();
        segmentationOffload.Reset();
        accessor.Reset();
        modelled.Release();
        controller.reset();
        platform::dma::ClearFaults();
        platform::clock::SetDeadline(0);
        NetAdapterDeviceTest::TearDown();
    }

    // The adapter's create-queue callback for the transmit queue: the
    // adapter's queue-making step with the fixture's parts, kept in txQueue.
    NTSTATUS CreateTxQueue(NETTXQUEUE_INIT* init)
    {
        net_adapter::NetAdapterQueueMaker::TxParts parts;
        parts.common.parent = root;
        parts.common.queueId = NetTxQueueInitGetQueueId(init);
        parts.common.owner = kstd::MakeShared<QueueSlotOwner<net_adapter::NetAdapterTxQueue>>(sc_testTag, &txQueue);
        if (!parts.common.owner) {
            return STATUS_NO_MEMORY;
        }
        parts.common.lockFactory = lockFactory;
        parts.common.adapter = Adapter();
        parts.ring = TxHardware();
        parts.checksumOffload = checksumOffload;
        parts.segmentationOffload = segmentationOffload;
        parts.maxPacketLength = maxPacketLength;
        keeper.txSlot = [this](UINT32 queueId) { return queueId == 0 ? &txQueue : nullptr; };
        return net_adapter::NetAdapterQueueMaker::MakeTxQueue(init, kstd::move(parts), keeper);
    }

    QueueSlotKeeper keeper;

    // The hardware queue the transmit queue is bound to; a test may replace it.
    std::function<kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>()> TxHardware = [this] {
        return kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>(hardwareQueue);
    };
    // The offload objects it is bound to, not yet set up; a test may make
    // objects of classes derived from them instead.
    std::function<kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload>()> MakeChecksumOffload = [this] {
        return kstd::MakeShared<net_adapter::NetAdapterChecksumOffload>(sc_testTag, root);
    };
    std::function<kstd::SharedPointer<net_adapter::NetAdapterSegmentationOffload>()> MakeSegmentationOffload = [this] {
        return kstd::MakeShared<net_adapter::NetAdapterSegmentationOffload>(sc_testTag, root);
    };
    // What a test tells the class extension before the adapter starts.
    std::function<void()> beforeStart;

    kstd::SharedPointer<void> Adapter() const { return kstd::SharedPointer<void>(osServices); }

    void BuildHardware()
    {
        controller = std::make_unique<device_model::Controller>();
        ASSERT_NO_FATAL_FAILURE(modelled.Build(*controller, root, Services()));
        accessor = modelled.accessor;
        hardwareQueue = modelled.TxRing(0);
        ASSERT_TRUE(hardwareQueue);
    }

    void BuildOffloads()
    {
        checksumOffload = MakeChecksumOffload();
        segmentationOffload = MakeSegmentationOffload();
        ASSERT_TRUE(checksumOffload && segmentationOffload);
        ASSERT_EQ(checksumOffload->Initialize(Services()), STATUS_SUCCESS);
        ASSERT_EQ(segmentationOffload->Initialize(Services()), STATUS_SUCCESS);
    }

    void GrantOffloads(bool checksums, net_adapter::SegmentationOffloadConfiguration segmentation = {})
    {
        checksumOffload->SetTxConfiguration({checksums, checksums, checksums});
        segmentationOffload->SetConfiguration(segmentation);
    }

    // ---- Packets -------------------------------------------------------------------
    static platform::netadapter::TxPacket Packet(const testing_support::PacketSpec& shape, bool checksums = false,
                                                  uint32_t mss = 0)
    {
        return testing_support::MakeTxPacket(shape, checksums, mss);
    }

    uint64_t Post(const platform::netadapter::TxPacket& packet)
    {
        const uint64_t sequence = platform::netadapter::PostTxPacket(queue, packet);
        EXPECT_NE(sequence, 0u);
        return sequence;
    }

    void Advance() { platform::netadapter::Advance(queue); }
    std::vector<platform::netadapter::CompletedTxPacket> Completed()
    {
        return platform::netadapter::TakeCompletedTxPackets(queue);
    }
    // The frames the controller sent, without their CRC, each checked for a valid one.
    std::vector<std::vector<uint8_t>> SentFrames()
    {
        std::vector<std::vector<uint8_t>> frames;
        for (const device_model::WireFrame& frame : controller->NetworkWire().FramesFrom(device_model::WireSide::Device)) {
            EXPECT_TRUE(frame.HasValidCrc());
            frames.push_back(frame.WithoutCrc());
        }
        return frames;
    }
    device_model::TransmitEngine& Engine() { return controller->Transmitter(0); }
    // A counter the transmit queue or its hardware ring exports, by name.
    ULONG64 QueueCounter(const char16_t* name)
    {
        testing_support::CounterRecorder sink;
        txQueue->ExportAttributes(sink);
        hardwareQueue->ExportAttributes(sink);
        return sink.Of(name);
    }

    std::unique_ptr<device_model::Controller> controller;
    ModelledHardware modelled;
    // The register window, and the transmit ring of the product's assembly.
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<product_vask::ProductVaskHardwareTxQueue> hardwareQueue;
    kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload> checksumOffload;
    kstd::SharedPointer<net_adapter::NetAdapterSegmentationOffload> segmentationOffload;
    kstd::SharedPointer<net_adapter::NetAdapterTxQueue> txQueue;
    kstd::SharedPointer<HandBackQueue> rxQueue;
    NETPACKETQUEUE queue = nullptr;
};

}  // namespace netadapter_testing
