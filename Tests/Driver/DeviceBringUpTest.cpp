// The driver brought up and taken down again through the framework's steps,
// with the model's link partner at the far end of the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTest.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Registry.h"
#include "StandardLibrary/Clock.h"

namespace {

using namespace driver_testing;

std::u16string Text(const kstd::WString& text) { return std::u16string(text.GetBuffer(), text.GetLength()); }

class DeviceBringUpTest : public DriverTest {};

TEST_F(DeviceBringUpTest, TheDeviceComesUpReportsThePartnersLinkAndGoesWithNothingLeft)
{
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    framework::DeviceContext* context = harness->Context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Text(context->GetName()), u"VasK LAN Adapter");

    // What the class extension was told before the adapter started.
    NETADAPTER adapter = harness->Adapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(platform::netadapter::IsStarted(adapter));
    const platform::netadapter::Capabilities told = platform::netadapter::GetCapabilities(adapter);
    const std::vector<UCHAR> modelAddress = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
    ASSERT_EQ(told.permanentAddress.Length, 6u);
    ASSERT_EQ(told.currentAddress.Length, 6u);
    EXPECT_EQ(std::vector<UCHAR>(told.permanentAddress.Address, told.permanentAddress.Address + 6), modelAddress);
    EXPECT_EQ(std::vector<UCHAR>(told.currentAddress.Address, told.currentAddress.Address + 6), modelAddress);
    EXPECT_EQ(told.linkLayer.MaxTxLinkSpeed, 1000000000u);
    EXPECT_EQ(told.mtuSize, 1500u);
    EXPECT_EQ(told.tx.MaximumNumberOfQueues, 1u);
    EXPECT_EQ(told.rx.MaximumNumberOfQueues, 2u);

    // The data path of the power-up: one transmit and two receive queues.
    EXPECT_NE(harness->TxQueue(0), nullptr);
    EXPECT_NE(harness->RxQueue(0), nullptr);
    EXPECT_NE(harness->RxQueue(1), nullptr);
    net_adapter::NetAdapter* netAdapter = harness->AdapterObject();
    ASSERT_NE(netAdapter, nullptr);
    EXPECT_EQ(netAdapter->GetTxQueueTableSize(), 1u);
    EXPECT_EQ(netAdapter->GetRxQueueTableSize(), 2u);
    EXPECT_NE(netAdapter->GetTxQueue(0), nullptr);
    EXPECT_NE(netAdapter->GetRxQueue(1), nullptr);

    harness->LinkUp();
    ASSERT_FALSE(harness->LinkStates().empty());
    const NET_ADAPTER_LINK_STATE up = harness->LinkStates().back();
    EXPECT_EQ(up.MediaConnectState, MediaConnectStateConnected);
    EXPECT_EQ(up.TxLinkSpeed, 1000000000u);
    EXPECT_EQ(up.MediaDuplexState, MediaDuplexStateFull);

    EXPECT_EQ(harness->ExitD0(), STATUS_SUCCESS);
    // The class extension destroyed the queues: the adapter's tables hold none.
    EXPECT_EQ(netAdapter->GetTxQueue(0), nullptr);
    EXPECT_EQ(netAdapter->GetRxQueue(0), nullptr);
    EXPECT_EQ(netAdapter->GetRxQueue(1), nullptr);
    EXPECT_EQ(harness->ReleaseHardware(), STATUS_SUCCESS);
    EXPECT_FALSE(platform::netadapter::IsStarted(adapter));
    harness->Remove();
    harness->Unload();
    ExpectPoolEmpty();
}

// The transmit ring asks the gate for the transmitter when it starts: without
// that no frame the class extension hands over ever leaves.
TEST_F(DeviceBringUpTest, TheTransmitterIsOnWhileTheTransmitRingRuns)
{
    constexpr uint32_t kTransmitEnable = 0x2;
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    EXPECT_EQ(harness->Controller().Registers().Peek(device_model::registers::kTransmitControl) & kTransmitEnable,
              kTransmitEnable);
    ASSERT_EQ(harness->ExitD0(), STATUS_SUCCESS);
    EXPECT_EQ(harness->Controller().Registers().Peek(device_model::registers::kTransmitControl) & kTransmitEnable, 0u);
    harness->TakeDown();
    ExpectPoolEmpty();
}

TEST_F(DeviceBringUpTest, ASecondPowerUpCreatesTheQueuesAgain)
{
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(harness->TxQueue(0), nullptr);
    ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    EXPECT_NE(harness->TxQueue(0), nullptr);
    EXPECT_NE(harness->RxQueue(1), nullptr);
    harness->TakeDown();
    ExpectPoolEmpty();
}

// The controller goes while the device is in D0 with its link up: the
// framework's surprise removal takes the device down with nothing left.
TEST_F(DeviceBringUpTest, ASurpriseRemovalInD0TakesTheDeviceDownWithNothingLeft)
{
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    harness->LinkUp();
    platform::device::SurpriseRemove(harness->Device(), [&] { harness->Controller().SurpriseRemove(); });
    EXPECT_FALSE(harness->IsDeviceLive());
    harness->TakeDown();
    ExpectPoolEmpty();
}

// The adapter set up by device add makes registry accessors over the class
// extension's configuration of it.
TEST_F(DeviceBringUpTest, TheAdapterSetUpAtDeviceAddReadsItsRegistryKeywords)
{
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"ITR", 200);
    ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
    ASSERT_EQ(harness->AddDevice(), STATUS_SUCCESS);
    kstd::SharedPointer<net_adapter::NetAdapterRegistryAccessor> accessor;
    harness->AdapterObject()->CreateRegistryAccessor(accessor);
    ASSERT_TRUE(accessor);
    ULONG value = 0;
    EXPECT_EQ(accessor->ReadUInt32(kstd::WString(u"ITR"), value), STATUS_SUCCESS);
    EXPECT_EQ(value, 200u);
    accessor->Close();
    accessor.Reset();
    harness->TakeDown();
    ExpectPoolEmpty();
}

// The driver's clock runs on the performance counter from the entry routine
// on: a system time set back or forward moves neither its time stamps nor
// its bounded waits.
TEST_F(DeviceBringUpTest, TheEntryRoutineStoresTheCounterFrequencySoTheClockIgnoresTheSystemTime)
{
    ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
    const uint64_t start = kstd::GetTimestampUs();
    LARGE_INTEGER systemTime;
    KeQuerySystemTime(&systemTime);
    platform::clock::SetSystemTimeAtBoot(systemTime.QuadPart - 3600ll * 10000000ll);
    EXPECT_EQ(kstd::GetTimestampUs(), start);
    platform::clock::AdvanceMilliseconds(1500);
    EXPECT_EQ(kstd::GetTimestampUs() - start, 1500000u);
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
