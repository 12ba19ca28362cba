// The packet-queue base: the class extension's callbacks reach the queue
// object through its handle's context, the queue is named and dumped with its
// rings, and it is handed back to its owner when the class extension destroys it.
#include <algorithm>
#include <string>
#include <vector>

#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapterDeviceTest.h"
#include "Support/AllocationSweep.h"

namespace {

using net_adapter::NetAdapterQueue;
using testing_support::DumpRecorder;
using testing_support::sc_testTag;
using Strings = std::vector<std::string>;

// A queue that records what reaches it; a transmit queue hands back
// everything it holds on every advance and cancel.
class TestQueue final : public NetAdapterQueue {
public:
    // The owner arrives as an rvalue and is passed on with a cast to an rvalue, so the base takes
    // it over. The queue then holds the owner callback. The calls list is shared with the fixture
    // and must outlive the queue.
    TestQueue(ObjectTreeNode* parent, UINT32 queueId, kstd::SharedPointer<OwnerCallback>&& owner, Strings* calls)
        : NetAdapterQueue(kstd::WString(u"Test Queue"), parent, queueId, static_cast<kstd::SharedPointer<OwnerCallback>&&>(owner)),
          m_calls(calls)
    {
    }
    // Recording the destructor lets the tests see exactly when the last reference to the queue
    // went, relative to the owner's own entries.
    ~TestQueue() override { m_calls->push_back("queue gone"); }

    void EvtAdvance() override
    {
        m_calls->push_back("advance");
        // Handing everything back makes each posted packet complete on this advance. With one
        // packet posted, one completed packet comes back.
        ReturnEverything();
    }
    void EvtSetNotificationEnabled(bool enabled) override { m_calls->push_back(enabled ? "enable" : "disable"); }
    void EvtCancel() override
    {
        // The history count at cancel time shows whether the cancel was recorded before this
        // callback ran. The destroy test expects 1 here.
        m_calls->push_back("cancel after " + std::to_string(HistoryEntries()) + " history entries");
        ReturnEverything();
    }
    NTSTATUS QueryExtensions() override
    {
        m_calls->push_back("query extensions");
        // failExtensions makes creation fail inside QueryExtensions with STATUS_NOT_SUPPORTED,
        // whose log text one test compares.
        return failExtensions ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    }
    NTSTATUS Initialize() override { return STATUS_SUCCESS; }

    // Zero while no history exists, as for a queue that was never created on a handle.
    size_t HistoryEntries() const { return m_history ? m_history->GetEntryCount() : 0; }
    NETPACKETQUEUE Handle() const { return m_queue; }

    bool failExtensions = false;

private:
    void ReturnEverything()
    {
        // Moving both BeginIndex and NextIndex up to EndIndex hands every element between them
        // back, on the packet ring and on the fragment ring alike. The rings must already exist,
        // so this only runs from callbacks of a queue that was created on a handle.
        for (NET_RING* ring : {m_packetRing, m_fragmentRing}) {
            ring->NextIndex = ring->EndIndex;
            ring->BeginIndex = ring->EndIndex;
        }
    }

    Strings* m_calls;
};

// The adapter's part: it keeps the queue in its table and, told of the
// destroy, drops it. It then goes on using its own members, as any callback
// may, so it must still be there.
class TableOwner final : public NetAdapterQueue::OwnerCallback {
public:
    TableOwner(kstd::SharedPointer<TestQueue>* slot, Strings* calls) : m_slot(slot), m_calls(calls) {}
    ~TableOwner() override { m_calls->push_back("owner gone"); }
    void Invoke(NetAdapterQueue* queue) override
    {
        m_calls->push_back("owner told after " + std::to_string(static_cast<TestQueue*>(queue)->HistoryEntries()) +
                           " history entries");
        // Resetting the slot drops the table's reference. When that is the last one, the queue is
        // destroyed inside this call, which is why "queue gone" is expected between "owner told"
        // and "owner done".
        m_slot->Reset();
        // This runs after the queue that holds this callback may already be gone. The expected
        // "owner gone" after "owner done" shows the callback itself stays alive until Invoke
        // returns.
        m_calls->push_back("owner done");
    }

private:
    // Points at a fixture member or at a creator's local and owns neither; Invoke clears whatever
    // it points at.
    kstd::SharedPointer<TestQueue>* m_slot;
    Strings* m_calls;
};

class NetAdapterQueueTest : public netadapter_testing::NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        // Each creator builds a queue whose owner is aimed at the fixture's slot. It stores the
        // queue there only once creation succeeded, so a failed queue is dropped when the lambda
        // returns. An empty result from MakeQueue, meaning either allocation failed, is reported
        // as STATUS_NO_MEMORY.
        createTx = [this](NETTXQUEUE_INIT* init) {
            auto queue = MakeQueue(txQueue, NetTxQueueInitGetQueueId(init));
            if (!queue) {
                return STATUS_NO_MEMORY;
            }
            const NTSTATUS status = queue->CreateTxPacketQueue(init, lockFactory, Adapter());
            if (NT_SUCCESS(status)) {
                txQueue = queue;
            }
            return status;
        };
        createRx = [this](NETRXQUEUE_INIT* init) {
            auto queue = MakeQueue(rxQueue, NetRxQueueInitGetQueueId(init));
            if (!queue) {
                return STATUS_NO_MEMORY;
            }
            const NTSTATUS status = queue->CreateRxPacketQueue(init, lockFactory, Adapter());
            if (NT_SUCCESS(status)) {
                rxQueue = queue;
            }
            return status;
        };
        ASSERT_EQ(testing_support::StartAdapter(adapter), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The device is deleted at most once. Deletion comes before the slots are reset because
        // the owner callbacks made in MakeQueue point at txQueue and rxQueue.
        if (device != nullptr) {
            platform::device::Delete(device);
            device = nullptr;
        }
        txQueue.Reset();
        rxQueue.Reset();
        NetAdapterDeviceTest::TearDown();
    }

    // Returns an empty pointer if the owner or the queue cannot be allocated. The owner is handed
    // to the queue as its only reference, so the owner's lifetime follows the queue's, as "owner
    // gone" after "queue gone" shows.
    kstd::SharedPointer<TestQueue> MakeQueue(kstd::SharedPointer<TestQueue>& slot, ULONG queueId)
    {
        auto owner = kstd::MakeShared<TableOwner>(sc_testTag, &slot, &calls);
        if (!owner) {
            return {};
        }
        return kstd::MakeShared<TestQueue>(sc_testTag, root, queueId,
                                           kstd::SharedPointer<NetAdapterQueue::OwnerCallback>(kstd::move(owner)), &calls);
    }

    // What the queues are kept for: the stand-in's adapter stands for the driver's.
    kstd::SharedPointer<void> Adapter() const { return kstd::SharedPointer<void>(osServices); }

    // The class extension's first transmit queue handle, the one the test queue with id 0 is bound
    // to.
    NETPACKETQUEUE TxHandle() const { return platform::netadapter::TxQueue(adapter, 0); }

    Strings calls;
    kstd::SharedPointer<TestQueue> txQueue;
    kstd::SharedPointer<TestQueue> rxQueue;
};

TEST_F(NetAdapterQueueTest, AQueueIsNamedWithItsIdAndDumpsNoRingsBeforeItHasThem)
{
    // A slot no creation ever fills: the queue is made but never created on a class extension
    // handle.
    kstd::SharedPointer<TestQueue> unbound;
    auto queue = MakeQueue(unbound, 3);
    ASSERT_TRUE(queue);
    // The id is appended to the base name after a space.
    EXPECT_EQ(testing_support::Text(queue->GetName()), u"Test Queue 3");
    EXPECT_EQ(queue->GetQueueId(), 3u);
    EXPECT_TRUE(queue->IsDumpable());
    DumpRecorder dump;
    queue->Dump(dump);
    // Without creation there are no rings, so the dump stops right after the id.
    EXPECT_EQ(dump.text, u"m_queueId = 3\nm_rings is null\n");
}

TEST_F(NetAdapterQueueTest, TheClassExtensionsCallbacksReachTheQueueObjectAndItsDestroyReachesTheOwner)
{
    ASSERT_EQ(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
    // Both creators stored their queues, so each creation succeeded.
    ASSERT_TRUE(txQueue && rxQueue);
    // The handle's context leads back to the very queue object; this is how the class extension's
    // callbacks reach it.
    EXPECT_EQ(NetAdapterQueue::GetNetAdapterQueueContext(TxHandle()), txQueue.Get());
    EXPECT_EQ(txQueue->Handle(), TxHandle());

    platform::netadapter::TxPacket packet;
    packet.fragments = {{1, 2, 3}};
    ASSERT_NE(platform::netadapter::PostTxPacket(TxHandle(), packet), 0u);
    platform::netadapter::Advance(TxHandle());
    // The advance callback handed the ring's elements back, so the one packet comes back as
    // completed.
    EXPECT_EQ(platform::netadapter::TakeCompletedTxPackets(TxHandle()).size(), 1u);
    platform::netadapter::SetNotificationEnabled(TxHandle(), true);
    platform::netadapter::SetNotificationEnabled(TxHandle(), false);
    // One extension query per queue, transmit and receive, then the transmit queue's own callbacks
    // in call order.
    EXPECT_EQ(calls, (Strings{"query extensions", "query extensions", "advance", "enable", "disable"}));

    DumpRecorder dump;
    txQueue->Dump(dump);
    // Made in place, not as a sum: g++ 12 at -O3 takes the sum's append to the long
    // temporary for a copy beyond it (a false -Warray-bounds that fails the optimised build).
    std::u16string separator(90, u'-');
    separator += u'\n';
    // After one packet went through, each ring's three indexes sit at 1, and 16 elements give a
    // mask of 15. The text stops at "OSReserved1 = ", so that value is not compared.
    const std::u16string ring = u"BeginIndex = 1\nEndIndex = 1\nNextIndex = 1\nNumberOfElements = 16\n"
                                u"ElementIndexMask = 15\nOSReserved1 = ";
    // rfind from position 0 can only match at the start, so this checks the dump begins with the
    // id, a separator and the packet ring.
    EXPECT_EQ(dump.text.rfind(u"m_queueId = 0\n" + separator + u"Packet Ring:\n" + ring, 0), 0u);
    EXPECT_NE(dump.text.find(separator + u"Fragment Ring:\n" + ring), std::u16string::npos);
    // The dump ends with a separator line.
    EXPECT_EQ(dump.text.substr(dump.text.size() - separator.size()), separator);

    // Clearing the record leaves only what the destroy causes.
    calls.clear();
    platform::netadapter::DestroyDataPath(adapter);
    // Cancel is in the history before the queue cancels; destroy before the owner hears of it.
    EXPECT_EQ(calls, (Strings{"cancel after 1 history entries", "cancel after 1 history entries",
                              "owner told after 2 history entries", "queue gone", "owner done", "owner gone",
                              "owner told after 2 history entries", "queue gone", "owner done", "owner gone"}));
    // Both owners reset their slots, so the fixture no longer holds any queue.
    EXPECT_FALSE(txQueue);
    EXPECT_FALSE(rxQueue);
}

TEST_F(NetAdapterQueueTest, DestroyKeepsTheOwnerCallbackAliveWhileItRuns)
{
    ASSERT_EQ(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
    calls.clear();
    // The table holds the last reference to each queue, each queue the only one to its owner callback.
    platform::netadapter::DestroyDataPath(adapter);
    // Only the first queue's sequence is checked, and its four entries must follow one another
    // directly.
    const auto told = std::find(calls.begin(), calls.end(), "owner told after 2 history entries");
    ASSERT_NE(told, calls.end());
    EXPECT_EQ(Strings(told, told + 4), (Strings{"owner told after 2 history entries", "queue gone", "owner done", "owner gone"}));
}

TEST_F(NetAdapterQueueTest, CreationRefusesMissingArgumentsAndASecondCreationBeforeTouchingAnything)
{
    // The queue's owner targets the fixture's transmit slot. The fixture's transmit creator is
    // replaced below, so no other transmit queue is made.
    auto queue = MakeQueue(txQueue, 0);
    ASSERT_TRUE(queue);
    // A null init is refused before anything else, and each direction logs "queueInit is null".
    EXPECT_EQ(queue->CreateTxPacketQueue(nullptr, lockFactory, Adapter()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(queue->CreateRxPacketQueue(nullptr, lockFactory, Adapter()), STATUS_INVALID_PARAMETER);
    createTx = [&](NETTXQUEUE_INIT* init) {
        // Each missing argument is refused before the queue queries its extensions. A second
        // creation on an already created queue gets STATUS_INVALID_DEVICE_STATE and, as the log
        // check shows, logs nothing.
        EXPECT_EQ(queue->CreateTxPacketQueue(init, {}, Adapter()), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(queue->CreateTxPacketQueue(init, lockFactory, {}), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(queue->CreateTxPacketQueue(init, lockFactory, Adapter()), STATUS_SUCCESS);
        EXPECT_EQ(queue->CreateTxPacketQueue(init, lockFactory, Adapter()), STATUS_INVALID_DEVICE_STATE);
        txQueue = queue;
        return STATUS_SUCCESS;
    };
    ASSERT_EQ(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"queueInit is null", u"queueInit is null",
                                                          u"lockFactory is null", u"adapter is null"}));
    EXPECT_EQ(logger->calls[0].fileNumber, 101u);
    EXPECT_EQ(calls, (Strings{"query extensions", "query extensions"}));  // one queue each way
}

TEST_F(NetAdapterQueueTest, AQueueItsCreatorDropsIsNotCalledBackWhenTheClassExtensionDeletesIt)
{
    // Once because its extensions are missing, once because its creator fails afterwards.
    for (bool extensionsMissing : {true, false}) {
        // Each round clears the record, so the expectations below cover only that round's queue.
        calls.clear();
        createTx = [&](NETTXQUEUE_INIT* init) {
            // A local slot the creator never fills. The queue's only reference is the local queue,
            // so it goes when the lambda returns.
            kstd::SharedPointer<TestQueue> slot;
            auto queue = MakeQueue(slot, NetTxQueueInitGetQueueId(init));
            queue->failExtensions = extensionsMissing;
            const NTSTATUS status = queue->CreateTxPacketQueue(init, lockFactory, Adapter());
            if (extensionsMissing) {
                EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
                DumpRecorder dump;
                queue->Dump(dump);
                // A failed extension query leaves the queue without rings.
                EXPECT_EQ(dump.text, u"m_queueId = 0\nm_rings is null\n");
                return status;
            }
            EXPECT_EQ(status, STATUS_SUCCESS);
            return STATUS_INSUFFICIENT_RESOURCES;  // as a later step of the creation would
        };
        EXPECT_NE(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
        // The queue is destroyed when the lambda returns, and its owner with it. There is no
        // cancel and no "owner told", so the class extension never called it back.
        EXPECT_EQ(calls, (Strings{"query extensions", "queue gone", "owner gone"}));
        EXPECT_FALSE(platform::netadapter::IsDataPathUp(adapter));
    }
    // Only the round with missing extensions logs. 0xC00000BB is the NTSTATUS value of
    // STATUS_NOT_SUPPORTED, which QueryExtensions returned.
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"QueryExtensions() Failed with status 0xC00000BB"}));
}

// A history without its lock keeps nothing: a queue was created with one
// all the same and recorded nothing from then on.
TEST_F(NetAdapterQueueTest, AQueueWhoseHistoryGetsNoLockIsNotCreated)
{
    createTx = [&](NETTXQUEUE_INIT* init) {
        kstd::SharedPointer<TestQueue> slot;
        auto queue = MakeQueue(slot, NetTxQueueInitGetQueueId(init));
        // With no lock the history cannot be made. The flag is cleared right after, so any later
        // creation gets locks again.
        lockFactory->giveNoLock = true;
        const NTSTATUS status = queue->CreateTxPacketQueue(init, lockFactory, Adapter());
        lockFactory->giveNoLock = false;
        EXPECT_EQ(status, STATUS_NO_MEMORY);
        // The failed creation leaves the queue without a handle.
        EXPECT_EQ(queue->Handle(), nullptr);
        return status;
    };
    EXPECT_NE(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
    EXPECT_FALSE(platform::netadapter::IsDataPathUp(adapter));
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"history is null"}));
}

TEST_F(NetAdapterQueueTest, AllocationFailuresDuringCreationLeaveNothingBehind)
{
    // Failures of the allocations named here do not fail creation; their runs count as tolerated.
    const testing_support::OptionalAllocations optional =
        testing_support::NodeNameAndListing().With({testing_support::sc_infoNodeListing});
    // The first callback creates the data path and the second tears it down, so each run starts
    // from the same state.
    const auto result = testing_support::SweepAllocationFailures(
        [&] { return platform::netadapter::CreateDataPath(adapter); },
        [&] { platform::netadapter::DestroyDataPath(adapter); },
        optional);
    EXPECT_TRUE(result.succeeded);
    // These counts pin down how many allocations the creation path makes, both failing and
    // tolerated; adding or removing one changes them.
    EXPECT_EQ(result.failedRuns, 18u);
    EXPECT_EQ(result.toleratedRuns, 32u);
}

}  // namespace
