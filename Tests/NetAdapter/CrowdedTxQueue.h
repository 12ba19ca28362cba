#pragma once
// The product's transmit ring behind a forwarding interface, as the adapter's
// transmit queue is bound to it: some of its free slots can be held back (as
// if the controller had not finished them yet), and a test can act right
// after records were handed over, or right after a packet decided afresh had
// its record's dispatch prepared, while the advance goes on; and the path
// fixtures over it.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "HardwareAbstraction/HardwareTxQueueInterface.h"
#include "Platform/Testing/NetAdapter.h"
#include "ProductVask/ProductVaskHardwareTxQueue.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "Support/TestTag.h"

namespace netadapter_testing {

class CrowdedTxQueue final : public hardware_abstraction::HardwareTxQueueInterface {
public:
    explicit CrowdedTxQueue(kstd::SharedPointer<product_vask::ProductVaskHardwareTxQueue> queue)
        : m_queue(kstd::move(queue))
    {
    }
    NTSTATUS Configure(ULONG queueLength, kstd::SharedPointer<InterruptAssertedCallback>&& callback) override
    {
        return m_queue->Configure(queueLength, kstd::move(callback));
    }
    void Deconfigure() override { m_queue->Deconfigure(); }
    NTSTATUS Start() override { return m_queue->Start(); }
    void Stop() override { m_queue->Stop(); }
    void Cancel() override { m_queue->Cancel(); }
    NTSTATUS Drain() override { return m_queue->Drain(); }
    void SendDispatch(const TxFragmentDescriptor& record) override
    {
        m_queue->SendDispatch(record);
        Dispatched();
    }
    void PrepareDispatch(TxRecordKind kind, TxPreparedDispatch& prepared) override
    {
        m_queue->PrepareDispatch(kind, prepared);
        ++preparedDispatches;
        if (onPrepareDispatch && (onPrepareDispatchNumber == 0 || preparedDispatches >= onPrepareDispatchNumber)) {
            std::function<void()> once = std::move(onPrepareDispatch);
            onPrepareDispatch = nullptr;
            onPrepareDispatchNumber = 0;
            m_hooked = &prepared;
            once();
        }
    }
    void SendPrepared(const TxPreparedSend* sends, ULONG count) override
    {
        // The packet of the hook's dispatch is the first handed over with it:
        // one queued before it on its entry would have been handed over first.
        for (ULONG k = 0; m_hooked != nullptr && k < count; ++k) {
            if (sends[k].prepared == m_hooked) {
                hookedFragmentIndex = sends[k].fragmentIndex;
                m_hooked = nullptr;
            }
        }
        m_queue->SendPrepared(sends, count);
        Dispatched(static_cast<int>(count));
    }
    // The hook of the hand-over that takes the records to onSendDispatchNumber
    // or past it (or of the next), once.
    void Dispatched(int count = 1)
    {
        dispatched += count;
        if (onSendDispatch && (onSendDispatchNumber == 0 || dispatched >= onSendDispatchNumber)) {
            std::function<void()> once = std::move(onSendDispatch);
            onSendDispatch = nullptr;
            onSendDispatchNumber = 0;
            once();
        }
    }
    void UpdateTail() override
    {
        ++tailUpdates;
        m_queue->UpdateTail();
    }
    NTSTATUS LastTransmittedScan(ULONG& fragmentIndex) override { return m_queue->LastTransmittedScan(fragmentIndex); }
    NTSTATUS EnableNotification() override { return m_queue->EnableNotification(); }
    ULONG GetFreeDescriptorCount() override
    {
        const ULONG free = m_queue->GetFreeDescriptorCount();
        return free > heldBack ? free - heldBack : 0;
    }

    ULONG heldBack = 0;
    // Run once, after the next records were handed over (or those that take
    // `dispatched` to onSendDispatchNumber or past it, when that is not 0).
    std::function<void()> onSendDispatch;
    int onSendDispatchNumber = 0;
    int dispatched = 0;
    // Run once, after the next dispatch was prepared (or the one that takes
    // preparedDispatches to onPrepareDispatchNumber, when that is not 0).
    std::function<void()> onPrepareDispatch;
    int onPrepareDispatchNumber = 0;
    // One for each packet the adapter's queue decided afresh; the first
    // fragment of the packet the last hook ran for, known once it was
    // handed over.
    int preparedDispatches = 0;
    ULONG hookedFragmentIndex = 0;
    int tailUpdates = 0;

private:
    kstd::SharedPointer<product_vask::ProductVaskHardwareTxQueue> m_queue;
    // The dispatch the last hook ran for, until its packet is handed over.
    const TxPreparedDispatch* m_hooked = nullptr;
};

// A transmit-path fixture (TransmitPathTest or one derived from it) whose
// transmit queue is bound to a CrowdedTxQueue over the product's ring.
template <typename PathTest>
class OnACrowdedRing : public PathTest {
protected:
    void SetUp() override
    {
        this->TxHardware = [this] {
            crowded = kstd::MakeShared<CrowdedTxQueue>(testing_support::sc_testTag, this->hardwareQueue);
            return kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>(crowded);
        };
        ASSERT_NO_FATAL_FAILURE(PathTest::SetUp());
        ASSERT_TRUE(crowded);
    }
    void TearDown() override
    {
        if (this->adapter != nullptr && platform::netadapter::IsDataPathUp(this->adapter)) {
            platform::netadapter::DestroyDataPath(this->adapter);
        }
        crowded.Reset();
        PathTest::TearDown();
    }

    kstd::SharedPointer<CrowdedTxQueue> crowded;
};

}  // namespace netadapter_testing
