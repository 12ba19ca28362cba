#pragma once
// The receive path end to end, put together the way the adapter will: the
// class extension's stand-in with one adapter (one transmit queue that hands
// everything straight back, receive queues of the test's number), the
// modelled controller behind a mapped register window, its interrupt with the
// product interrupts factory, the receive control register, the receive
// gate, latency tolerance reporting, a product hardware receive ring per
// queue and the adapter's receive queues, created by the class extension's
// create-queue callback. The link partner at the far end of the wire sends
// the frames.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BrennHardware/BrennHardwareReceiveGate.h"
#include "DeviceModel/Controller.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "HandBackQueue.h"
#include "HardwareAbstraction/HardwareRxQueueResources.h"
#include "ModelledInterrupts.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapterDeviceTest.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "OsAbstractions/PciConfigSpaceAccessor.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"
#include "ProductVask/ProductVaskHardwareLatencyToleranceReporting.h"
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"
#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"
#include "ProductVask/ProductVaskHardwareRxQueue.h"
#include "StandardLibrary/MemberCallback.h"
#include "Support/TestFrames.h"
#include "Support/TestSpinLockFactory.h"

namespace netadapter_testing {

class LinkUp final : public hardware_abstraction::HardwareLink {
public:
    explicit LinkUp(ObjectTreeNode* parent) : HardwareLink(kstd::WString(u"Link"), parent) {}
    UINT32 GetLinkStatus() override { return 1; }
    UINT64 GetLinkSpeed() override { return 1000000000; }
    UINT32 GetLinkDuplex() override { return 2; }
    void GetConnectionInfo(hardware_abstraction::ConnectionInfo&) override {}
};

class ModelConfigSpace final : public os_resources::PciConfigSpaceAccessorInterface {
public:
    explicit ModelConfigSpace(device_model::PciConfigSpace& space) : m_space(space) {}
    NTSTATUS Read(PVOID buffer, ULONG offset, ULONG length) override
    {
        return m_space.Read(buffer, offset, length) == length ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
    NTSTATUS Write(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS FindCapability(PVOID, UCHAR, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }

private:
    device_model::PciConfigSpace& m_space;
};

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

        controller = std::make_unique<device_model::Controller>();
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(BuildInterrupts());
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
        latency.Reset();
        gate.Reset();
        dctl.Reset();
        rctl.Reset();
        bufferFactory.Reset();
        link.Reset();
        configSpace.Reset();
        configuration.Reset();
        factory.Reset();
        accessor.Reset();
        interrupts.Release();
        if (resourceDevice != nullptr) {
            platform::device::Delete(resourceDevice);
            resourceDevice = nullptr;
        }
        controller.reset();
        NetAdapterDeviceTest::TearDown();
    }

    void BuildInterrupts()
    {
        ASSERT_EQ(platform::device::Create(&resourceDevice), STATUS_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(interrupts.Build(*controller, root, resourceDevice, MakeSpinLockFactory(), Services()));
        accessor = interrupts.accessor;
        factory = interrupts.factory;
    }

    void BuildHardware()
    {
        bufferFactory = kstd::MakeShared<os_resources::CommonBufferFactory>(sc_testTag, root);
        ASSERT_TRUE(bufferFactory);
        ASSERT_EQ(bufferFactory->CreateDmaEnabler(resourceDevice, WdfDmaProfileScatterGather64, 0x100000),
                  STATUS_SUCCESS);
        rctl = kstd::MakeShared<product_vask::ProductVaskHardwareReceiveControlRegister>(sc_testTag, root);
        ASSERT_TRUE(rctl);
        ASSERT_EQ(rctl->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor), MakeSpinLockFactory()),
                  STATUS_SUCCESS);
        ASSERT_EQ(rctl->Initialize(), STATUS_SUCCESS);
        dctl = kstd::MakeShared<product_vask::ProductVaskHardwareDeviceControlRegister>(sc_testTag, root);
        ASSERT_TRUE(dctl);
        ASSERT_EQ(dctl->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor), MakeSpinLockFactory()),
                  STATUS_SUCCESS);
        ASSERT_EQ(dctl->Initialize(), STATUS_SUCCESS);
        gate = kstd::MakeShared<brenn_hardware::BrennHardwareReceiveGate>(sc_testTag, root);
        ASSERT_TRUE(gate);
        ASSERT_EQ(gate->Bind(Services(), kstd::SharedPointer<HardwareReceiveControlRegister>(rctl)), STATUS_SUCCESS);

        configuration = hardware_abstraction::MakeHardwareConfiguration();
        link = kstd::MakeShared<LinkUp>(sc_testTag, root);
        configSpace = kstd::MakeShared<ModelConfigSpace>(sc_testTag, controller->Config());
        latency = kstd::MakeShared<product_vask::ProductVaskHardwareLatencyToleranceReporting>(sc_testTag, root);
        ASSERT_TRUE(configuration && link && configSpace && latency);
        ASSERT_EQ(latency->Bind(configuration, kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                                kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor),
                                kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(configSpace)),
                  STATUS_SUCCESS);
        ASSERT_EQ(latency->Initialize(MakeSpinLockFactory()), STATUS_SUCCESS);
        latency->ReadPacketBufferSize();

        HardwareRxQueueResources resources;
        resources.commonBufferFactory = bufferFactory;
        resources.mmioAccessor = accessor;
        resources.interruptsFactory = factory;
        resources.trafficGate = gate;
        resources.receiveControlRegister = rctl;
        resources.deviceControlRegister = dctl;
        for (ULONG n = 0; n < queueCount; ++n) {
            hardwareQueues[n] = kstd::MakeShared<product_vask::ProductVaskHardwareRxQueue>(sc_testTag, root, n);
            ASSERT_TRUE(hardwareQueues[n]);
            ASSERT_EQ(hardwareQueues[n]->Bind(resources,
                                              kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting>(latency)),
                      STATUS_SUCCESS);
        }
        checksumOffload = kstd::MakeShared<net_adapter::NetAdapterChecksumOffload>(sc_testTag, root);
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

    NTSTATUS CreateRx(NETRXQUEUE_INIT* init)
    {
        const ULONG id = NetRxQueueInitGetQueueId(init);
        auto owner = kstd::MakeShared<QueueSlotOwner<net_adapter::NetAdapterRxQueue>>(sc_testTag, &rxQueues[id]);
        if (!owner) {
            return STATUS_NO_MEMORY;
        }
        auto queue = kstd::MakeShared<net_adapter::NetAdapterRxQueue>(
            sc_testTag, root, id, kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback>(kstd::move(owner)));
        if (!queue) {
            return STATUS_NO_MEMORY;
        }
        NTSTATUS status = queue->Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxQueue>(hardwareQueues[id]),
                                      checksumOffload);
        if (NT_SUCCESS(status)) {
            status = queue->CreateRxPacketQueue(init, lockFactory, Services());
        }
        if (!NT_SUCCESS(status)) {
            return status;
        }
        rxQueues[id] = queue;
        status = queue->Initialize();
        if (!NT_SUCCESS(status)) {
            queue->Uninitialize();
        }
        return status;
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
    std::unique_ptr<device_model::Controller> controller;
    WDFDEVICE resourceDevice = nullptr;
    ModelledInterrupts interrupts;
    // The two parts of the interrupts that the tests reach.
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<product_vask::ProductVaskInterruptsFactory> factory;
    kstd::SharedPointer<os_resources::CommonBufferFactory> bufferFactory;
    kstd::SharedPointer<product_vask::ProductVaskHardwareReceiveControlRegister> rctl;
    kstd::SharedPointer<product_vask::ProductVaskHardwareDeviceControlRegister> dctl;
    kstd::SharedPointer<brenn_hardware::BrennHardwareReceiveGate> gate;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration;
    kstd::SharedPointer<LinkUp> link;
    kstd::SharedPointer<ModelConfigSpace> configSpace;
    kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting> latency;
    kstd::SharedPointer<product_vask::ProductVaskHardwareRxQueue> hardwareQueues[kMaximumQueues];
    kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload> checksumOffload;
    kstd::SharedPointer<HandBackQueue> txQueue;
    kstd::SharedPointer<net_adapter::NetAdapterRxQueue> rxQueues[kMaximumQueues];
};

}  // namespace netadapter_testing
