#pragma once
// What the hardware queue tests build on: the device model's register window
// behind a mapped accessor, real common buffers on a DMA enabler, and small
// stand-ins for the product layer's interrupts factory and interrupt sources,
// the traffic gate and the counter group, each recording what the queue asked
// of it. The queues themselves are reached through minimal derived classes
// that fill the product slots and expose the ring positions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModel/Controller.h"
#include "HardwareAbstraction/HardwareCounterGroup.h"
#include "HardwareAbstraction/HardwareQueueResources.h"
#include "HardwareAbstraction/HardwareRxQueue.h"
#include "HardwareAbstraction/HardwareTxQueue.h"
#include "HardwareAbstraction/InterruptControl.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/TrafficGate.h"
#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Testing/Device.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "Support/DumpRecorder.h"
#include "Support/PoolCheckedTest.h"
#include "Support/RecordingLogSink.h"
#include "Support/TestTag.h"
#include "Support/WideText.h"

namespace testing_support {

class NoOpLock final : public Lock {
public:
    void Acquire() override {}
    void Release() override {}
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }
};

class TestRoot final : public ObjectTreeNode {
public:
    TestRoot(kstd::SharedPointer<Lock> lock, kstd::SharedPointer<UidGenerator> uids)
        : ObjectTreeNode(kstd::WString(u"Root"), kstd::move(lock), kstd::move(uids),
                         kstd::SharedPointer<AttributesStore>(), kstd::WString(u"Instance"), false, 1000)
    {
    }
};

class FakeInterruptControl final : public InterruptControl {
public:
    ~FakeInterruptControl() override
    {
        if (onRelease) {
            onRelease();
        }
    }
    NTSTATUS DisableInterrupt() override { return STATUS_SUCCESS; }
    NTSTATUS EnableInterrupt() override
    {
        ++enables;
        return enableStatus;
    }
    int enables = 0;
    NTSTATUS enableStatus = STATUS_SUCCESS;
    // Runs when the queue lets the source go.
    std::function<void()> onRelease;
};

// Hands out one FakeInterruptControl per request, or nothing while `refuse` is set.
class FakeInterruptsFactory final : public InterruptsFactory {
public:
    struct Request {
        bool transmit;
        ULONG queueId;
        ObjectTreeNode* parent;
        kstd::SharedPointer<InterruptAssertedCallback> callback;
    };

    kstd::SharedPointer<InterruptControl> AllocateRxInterrupt(ULONG queueId,
                                                              kstd::SharedPointer<InterruptAssertedCallback>&& callback,
                                                              ObjectTreeNode* parent) override
    {
        return Allocate(false, queueId, kstd::move(callback), parent);
    }
    kstd::SharedPointer<InterruptControl> AllocateTxInterrupt(ULONG queueId,
                                                              kstd::SharedPointer<InterruptAssertedCallback>&& callback,
                                                              ObjectTreeNode* parent) override
    {
        return Allocate(true, queueId, kstd::move(callback), parent);
    }
    kstd::SharedPointer<InterruptControl> AllocateLinkInterrupt(kstd::SharedPointer<InterruptAssertedCallback>&&,
                                                                ObjectTreeNode*) override
    {
        return kstd::SharedPointer<InterruptControl>();
    }

    // The last source handed out; the factory keeps no reference to it.
    FakeInterruptControl* lastControl = nullptr;
    std::vector<Request> requests;
    bool refuse = false;

private:
    kstd::SharedPointer<InterruptControl> Allocate(bool transmit, ULONG queueId,
                                                   kstd::SharedPointer<InterruptAssertedCallback>&& callback,
                                                   ObjectTreeNode* parent)
    {
        requests.push_back({transmit, queueId, parent, kstd::move(callback)});
        if (refuse) {
            return kstd::SharedPointer<InterruptControl>();
        }
        kstd::SharedPointer<FakeInterruptControl> control = kstd::MakeShared<FakeInterruptControl>(sc_testTag);
        lastControl = control.Get();
        return control;
    }
};

class NoOpCallback final : public InterruptAssertedCallback {
public:
    void Invoke() override {}
};

class FakeTrafficGate final : public TrafficGate {
public:
    NTSTATUS Enable(const kstd::WString& name) override
    {
        calls.push_back(u"Enable " + Text(name));
        return status;
    }
    NTSTATUS Disable(const kstd::WString& name) override
    {
        calls.push_back(u"Disable " + Text(name));
        return status;
    }
    std::vector<std::u16string> calls;
    NTSTATUS status = STATUS_SUCCESS;
};

class FakeCounterGroup final : public HardwareCounterGroupInterface {
public:
    void Dump(DumpWriter& writer) override { writer.Write(u"counter = 7\n", 12 * sizeof(WCHAR)); }
    void ResetStatistics() override { ++resets; }
    int resets = 0;
};

// The product slots filled with nothing, the ring positions moved where a
// test wants them.
template <typename Base>
class RingAccess : public Base {
public:
    using Base::Base;
    // Through the ring's own moves, as the data path makes them: `tail` slots
    // claimed and published (a tail register write), then as many as take the
    // ring position to `ringPosition`, then the completions handed out up to
    // `head`. Positions beyond the ring wrap as the moves wrap them; the
    // head, as a register read gives it, does not. The queue must be bound.
    void SetRing(ULONG ringPosition, ULONG head, ULONG tail)
    {
        this->ResetRingPositions();
        for (ULONG slot = 0; slot < tail; ++slot) {
            (void)this->ClaimSlot();
        }
        this->PublishTail();
        for (ULONG slot = 0; slot < ((ringPosition - tail) & this->GetQueueLengthMask()); ++slot) {
            (void)this->ClaimSlot();
        }
        this->HandOutCompletions(head);
    }
    NTSTATUS Start() override { return STATUS_SUCCESS; }
    // As the product queues stop: through the base.
    void Stop() override { this->StopRing(); }
    void TakeRingFromController() override
    {
        if (onTakeRing) {
            onTakeRing();
        }
    }
    // Runs where the product would take the ring from the controller.
    std::function<void()> onTakeRing;
};

class TestTxQueue final : public RingAccess<hardware_abstraction::HardwareTxQueue> {
public:
    // Ring n as the product lays it out.
    TestTxQueue(ObjectTreeNode* parent, ULONG n)
        : RingAccess(parent, n, 0x3810 + 0x100 * n, 0x3818 + 0x100 * n, 4, 16)
    {
    }
    void Cancel() override {}
    void SendDispatch(const TxFragmentDescriptor&) override {}
    void PrepareDispatch(TxRecordKind, TxPreparedDispatch&) override {}
    void SendPrepared(const TxPreparedSend*, ULONG) override {}
    NTSTATUS LastTransmittedScan(ULONG&) override { return STATUS_UNSUCCESSFUL; }
    ULONG GetFreeDescriptorCount() override { return 0; }

    const kstd::Vector<TxLocalDescriptor>& LocalDescriptors() const { return GetLocalDescriptors(); }
    TxLocalDescriptor& LocalDescriptorOf(ULONG slot) { return LocalDescriptor(slot); }
    void CountEverything()
    {
        st_populateFragmentCounter.Increment();
        (void)st_nonCompletedFramesCounter.Increment();
        (void)st_nonCompletedFramesCounter.Increment();
        st_contextDescriptorChangedCounter.Increment();
        for (int i = 0; i < 3; ++i) {
            (void)st_getLastTransmittedCalledWhileQueueEmptyCounter.Increment();
        }
    }
};

class TestRxQueue final : public RingAccess<hardware_abstraction::HardwareRxQueue> {
public:
    TestRxQueue(ObjectTreeNode* parent, ULONG n)
        : RingAccess(parent, n, 16, 0x2810 + 0x100 * n, 0x2818 + 0x100 * n)
    {
    }
    void CompletedDescriptorScan(ULONG& count) override { count = 0; }
    void PostReceiveBuffer(ULONG64) override {}
    void UpdateTail() override {}
};

// The register window of a device-model controller behind a mapped accessor,
// a DMA enabler for common buffers, and the queue resources made of them.
class QueueTest : public PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
        controller = std::make_unique<device_model::Controller>();
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);

        log = kstd::MakeShared<RecordingLogSink>(sc_testTag);
        root = kstd::MakeShared<TestRoot>(sc_testTag, kstd::MakeShared<NoOpLock>(sc_testTag),
                                          kstd::MakeShared<UidGenerator>(sc_testTag));
        ASSERT_TRUE(log && root);
        root->SetLogSink(log);

        accessor = kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(sc_testTag, kstd::WString(u"BAR 0"),
                                                                          root.Get());
        ASSERT_TRUE(accessor);
        PHYSICAL_ADDRESS bus;
        bus.QuadPart = static_cast<LONGLONG>(controller->BusAddress());
        ASSERT_EQ(accessor->Map(bus, device_model::RegisterWindow::kLength), STATUS_SUCCESS);

        bufferFactory = kstd::MakeShared<os_resources::CommonBufferFactory>(sc_testTag, root.Get());
        ASSERT_TRUE(bufferFactory);
        ASSERT_EQ(bufferFactory->CreateDmaEnabler(device, WdfDmaProfileScatterGather64, 0x100000), STATUS_SUCCESS);

        interrupts = kstd::MakeShared<FakeInterruptsFactory>(sc_testTag);
        gate = kstd::MakeShared<FakeTrafficGate>(sc_testTag);
        counters = kstd::MakeShared<FakeCounterGroup>(sc_testTag);
        callback = kstd::MakeShared<NoOpCallback>(sc_testTag);
        ASSERT_TRUE(interrupts && gate && counters && callback);

        resources.commonBufferFactory = bufferFactory;
        resources.mmioAccessor = accessor;
        resources.interruptsFactory = interrupts;
        resources.trafficGate = gate;
        resources.counterGroup = counters;
    }

    void TearDown() override
    {
        resources = HardwareQueueResources();
        callback.Reset();
        counters.Reset();
        gate.Reset();
        interrupts.Reset();
        bufferFactory.Reset();
        if (accessor) {
            accessor->Unmap();
        }
        accessor.Reset();
        root.Reset();
        log.Reset();
        if (device != nullptr) {
            platform::device::Delete(device);
        }
        controller.reset();
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
    }

    // A fresh reference to the callback, as each Configure takes one by move.
    kstd::SharedPointer<InterruptAssertedCallback> Callback() { return callback; }

    device_model::DescriptorRing& TxRing(ULONG n) { return controller->TransmitRing(n); }
    device_model::DescriptorRing& RxRing(ULONG n) { return controller->ReceiveRing(n); }
    device_model::AccessLog& Accesses() { return controller->Log(); }

    std::unique_ptr<device_model::Controller> controller;
    WDFDEVICE device = nullptr;
    kstd::SharedPointer<RecordingLogSink> log;
    kstd::SharedPointer<TestRoot> root;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<os_resources::CommonBufferFactory> bufferFactory;
    kstd::SharedPointer<FakeInterruptsFactory> interrupts;
    kstd::SharedPointer<FakeTrafficGate> gate;
    kstd::SharedPointer<FakeCounterGroup> counters;
    kstd::SharedPointer<NoOpCallback> callback;
    HardwareQueueResources resources;
};

// One queue of the kind under test, bound to the fixture's resources.
template <typename Queue, ULONG QueueId>
class BoundQueueTest : public QueueTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(QueueTest::SetUp());
        queue = kstd::MakeShared<Queue>(sc_testTag, root.Get(), QueueId);
        ASSERT_TRUE(queue);
        ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        queue.Reset();
        QueueTest::TearDown();
    }

    kstd::SharedPointer<Queue> queue;
};

}  // namespace testing_support
