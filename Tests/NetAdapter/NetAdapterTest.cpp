// The adapter object: its queue tables and the queues' destruction, the
// registry accessor it makes, and what it tells the class extension.
#include "NetAdapter/NetAdapter.h"

#include <gtest/gtest.h>

#include <vector>

#include "NetAdapter/NetAdapterFactory.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "NetAdapterDeviceTest.h"
#include "Platform/Testing/NetAdapter.h"
#include "StandardLibrary/MemberCallback.h"
#include "Support/TestHardwareAbstraction.h"

namespace {

using hardware_abstraction::MacAddress;
using net_adapter::NetAdapter;
using net_adapter::NetAdapterQueue;
using net_adapter::NetAdapterRxQueue;
using net_adapter::NetAdapterTxQueue;
using testing_support::sc_testTag;

// The two addresses differ in their last byte, so the test can tell which one the class extension
// got as permanent and which as current.
const UINT8 kPermanent[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
const UINT8 kCurrent[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x77};

class NetAdapterTest : public netadapter_testing::NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        // The adapter is made through its factory under the root. The test hardware reports a
        // 1000000000 link speed and both addresses, and address reads succeed until a test changes
        // addressStatus.
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        net_adapter::NetAdapterFactory factory;
        kstd::SharedPointer<ObjectTreeNode> node;
        factory.Create(node, root);
        netAdapter = kstd::SharedPointer<NetAdapter>::ConvertFrom(node);
        hardware_abstraction::HardwareCapabilities capabilities{};
        capabilities.maxLinkSpeed = 1000000000;
        hardware = kstd::MakeShared<testing_support::TestHardwareAbstraction>(sc_testTag, root, u"Hardware Abstraction",
                                                                              capabilities);
        ASSERT_TRUE(netAdapter && hardware);
        hardware->currentAddress.Assign(kCurrent);
        hardware->permanentAddress.Assign(kPermanent);
        hardware->addressStatus = STATUS_SUCCESS;
    }
    void TearDown() override
    {
        // Adapter and hardware are released before the base tear-down deletes the root they were
        // made under.
        netAdapter.Reset();
        hardware.Reset();
        NetAdapterDeviceTest::TearDown();
    }

    // A queue's owner callback binds it to the adapter's matching destroy method, which then drops
    // it from that table.
    kstd::SharedPointer<NetAdapterQueue::OwnerCallback> TxOwner()
    {
        return kstd::SharedPointer<NetAdapterQueue::OwnerCallback>(
            kstd::MakeMemberCallback(netAdapter.Get(), &NetAdapter::DestroyTxQueue));
    }
    kstd::SharedPointer<NetAdapterQueue::OwnerCallback> RxOwner()
    {
        return kstd::SharedPointer<NetAdapterQueue::OwnerCallback>(
            kstd::MakeMemberCallback(netAdapter.Get(), &NetAdapter::DestroyRxQueue));
    }
    kstd::SharedPointer<NetAdapterRxQueue> MakeRxQueue(UINT32 id)
    {
        return kstd::MakeShared<NetAdapterRxQueue>(sc_testTag, root, id, RxOwner());
    }

    kstd::SharedPointer<NetAdapter> netAdapter;
    kstd::SharedPointer<testing_support::TestHardwareAbstraction> hardware;
};

TEST_F(NetAdapterTest, DestroyReleasesTheQueueTheTableHoldsAtItsId)
{
    EXPECT_EQ(testing_support::Text(netAdapter->GetName()), u"Net Adapter");
    EXPECT_FALSE(netAdapter->IsDumpable());
    auto rx = MakeRxQueue(1);
    auto tx = kstd::MakeShared<NetAdapterTxQueue>(sc_testTag, root, 0, TxOwner());
    ASSERT_TRUE(rx && tx);
    ASSERT_EQ(netAdapter->StoreRxQueue(rx), STATUS_SUCCESS);
    ASSERT_EQ(netAdapter->StoreTxQueue(tx), STATUS_SUCCESS);
    // A receive queue stored at id 1 grows its table to two entries, and a transmit queue at id 0
    // gives one. A second queue at an occupied id is refused with STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(netAdapter->GetRxQueueTableSize(), 2u);
    EXPECT_EQ(netAdapter->GetTxQueueTableSize(), 1u);
    EXPECT_EQ(netAdapter->StoreRxQueue(MakeRxQueue(1)), STATUS_INVALID_DEVICE_STATE);

    // Destroy releases the table's reference: the use count falls by exactly one, the slot reads
    // null, and the transmit table keeps its queue.
    const LONG rxUses = rx.GetControlBlock()->GetUseCount();
    netAdapter->DestroyRxQueue(rx.Get());
    EXPECT_EQ(rx.GetControlBlock()->GetUseCount(), rxUses - 1);
    EXPECT_EQ(netAdapter->GetRxQueue(1), nullptr);
    EXPECT_EQ(netAdapter->GetTxQueue(0), tx.Get());
    netAdapter->DestroyTxQueue(tx.Get());
    EXPECT_EQ(netAdapter->GetTxQueue(0), nullptr);
}

TEST_F(NetAdapterTest, DestroyOfAQueueTheTableDoesNotHoldChangesNothing)
{
    // Of the three queues, one is stored, one has the same id but is not stored, and one has an id
    // of 5, past the table's end.
    auto held = MakeRxQueue(0);
    auto sameId = MakeRxQueue(0);
    auto beyond = MakeRxQueue(5);
    ASSERT_TRUE(held && sameId && beyond);
    ASSERT_EQ(netAdapter->StoreRxQueue(held), STATUS_SUCCESS);
    const LONG heldUses = held.GetControlBlock()->GetUseCount();
    const LONG sameIdUses = sameId.GetControlBlock()->GetUseCount();

    // Neither call removes or releases anything: the table is matched by the stored pointer, not
    // the id alone, and 5 is out of range.
    netAdapter->DestroyRxQueue(beyond.Get());
    netAdapter->DestroyRxQueue(sameId.Get());
    // A transmit table without that id either.
    netAdapter->DestroyTxQueue(held.Get());

    EXPECT_EQ(netAdapter->GetRxQueueTableSize(), 1u);
    EXPECT_EQ(netAdapter->GetTxQueueTableSize(), 0u);
    EXPECT_EQ(netAdapter->GetRxQueue(0), held.Get());
    EXPECT_EQ(held.GetControlBlock()->GetUseCount(), heldUses);
    EXPECT_EQ(sameId.GetControlBlock()->GetUseCount(), sameIdUses);
}

TEST_F(NetAdapterTest, RegistryAccessorNeedsTheAdapterSetUp)
{
    // Before Bind the adapter cannot make the accessor: it stays empty and the component log gets
    // an entry with file number 100.
    kstd::SharedPointer<net_adapter::NetAdapterRegistryAccessor> accessor;
    netAdapter->CreateRegistryAccessor(accessor);
    EXPECT_FALSE(accessor);
    ASSERT_FALSE(LogMessages().empty());
    EXPECT_EQ(LogMessages().back(), u"m_netAdapter is null");
    EXPECT_EQ(logger->calls.back().fileNumber, 100u);

    // After a successful Bind the same call yields an accessor.
    ASSERT_EQ(netAdapter->Bind(adapter, Services(),
                               kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>(hardware)),
              STATUS_SUCCESS);
    netAdapter->CreateRegistryAccessor(accessor);
    EXPECT_TRUE(accessor);
}

TEST_F(NetAdapterTest, TheClassExtensionIsToldTheHardwaresAddressesSpeedAndMtu)
{
    // Bind refuses a null adapter handle.
    EXPECT_EQ(netAdapter->Bind(nullptr, Services(),
                               kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>(hardware)),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(netAdapter->Bind(adapter, Services(),
                               kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>(hardware)),
              STATUS_SUCCESS);

    // When the hardware cannot give its addresses, SetCapabilities returns that status and the
    // class extension gets no permanent address.
    hardware->addressStatus = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(netAdapter->SetCapabilities(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(platform::netadapter::GetCapabilities(adapter).permanentAddress.Length, 0u);

    hardware->addressStatus = STATUS_SUCCESS;
    // On success both link speeds come from the hardware's maxLinkSpeed, the MTU is 1500, and each
    // address is copied in full, six bytes.
    ASSERT_EQ(netAdapter->SetCapabilities(), STATUS_SUCCESS);
    const platform::netadapter::Capabilities capabilities = platform::netadapter::GetCapabilities(adapter);
    EXPECT_EQ(capabilities.linkLayer.MaxTxLinkSpeed, 1000000000u);
    EXPECT_EQ(capabilities.linkLayer.MaxRxLinkSpeed, 1000000000u);
    EXPECT_EQ(capabilities.mtuSize, 1500u);
    ASSERT_EQ(capabilities.permanentAddress.Length, 6u);
    ASSERT_EQ(capabilities.currentAddress.Length, 6u);
    EXPECT_EQ(std::vector<UINT8>(capabilities.permanentAddress.Address, capabilities.permanentAddress.Address + 6),
              std::vector<UINT8>(kPermanent, kPermanent + 6));
    EXPECT_EQ(std::vector<UINT8>(capabilities.currentAddress.Address, capabilities.currentAddress.Address + 6),
              std::vector<UINT8>(kCurrent, kCurrent + 6));
}

}  // namespace
