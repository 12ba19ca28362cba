// The adapter object of the class-extension stand-in: set-up rules,
// capabilities, link states, and the data path's life around power-ups.
#include "NetAdapterTestClient.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Wdf.h"

namespace {

using netadapter_test::NetAdapterTest;
using netadapter_test::TestClient;
using Strings = std::vector<std::string>;

using NetAdapterDeathTest = NetAdapterTest;

// Runs a full start and stop in a non-death fixture, so any verifier stop along the way fails the
// test outright.
TEST_F(NetAdapterTest, TheAdapterKeepsItsCapabilitiesAndEveryLinkStateReported)
{
    NET_ADAPTER_LINK_LAYER_CAPABILITIES linkLayer;
    NET_ADAPTER_LINK_LAYER_CAPABILITIES_INIT(&linkLayer, 1000000000, 1000000000);
    NetAdapterSetLinkLayerCapabilities(client.adapter, &linkLayer);
    NetAdapterSetLinkLayerMtuSize(client.adapter, 1500);
    NET_ADAPTER_LINK_STATE unknown;
    NET_ADAPTER_LINK_STATE_INIT(&unknown, NET_ADAPTER_LINK_SPEED_UNKNOWN, MediaConnectStateUnknown,
                                MediaDuplexStateUnknown, NetAdapterPauseFunctionTypeUnknown,
                                NetAdapterAutoNegotiationFlagNone);
    NetAdapterSetLinkState(client.adapter, &unknown);  // before start, as the platform asks
    // This start succeeds only because a link state was reported just before it;
    // AStartBeforeAnyLinkStateStops shows a start without one.
    ASSERT_EQ(NetAdapterStart(client.adapter), STATUS_SUCCESS);
    EXPECT_TRUE(platform::netadapter::IsStarted(client.adapter));
    // A second start of a started adapter is refused with a status, not a verifier stop, and the
    // adapter stays started.
    EXPECT_EQ(NetAdapterStart(client.adapter), STATUS_INVALID_DEVICE_STATE);
    {
        platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);  // from the interrupt DPC
        NET_ADAPTER_LINK_STATE up;
        NET_ADAPTER_LINK_STATE_INIT(&up, 100000000, MediaConnectStateConnected, MediaDuplexStateFull,
                                    NetAdapterPauseFunctionTypeSendAndReceive,
                                    NET_ADAPTER_AUTO_NEGOTIATION_FLAGS(0xF));
        // DISPATCH_LEVEL is the highest level this setter accepts;
        // TheLinkStateIsReportedAtOrBelowDispatchLevel shows a higher one refused.
        NetAdapterSetLinkState(client.adapter, &up);
    }

    // The data-path values come from TestClient::CreateAdapter's defaults: one transmit queue, the
    // client's DMA enabler, 2048-byte receive frames and a fragment ring hint of 16.
    const auto capabilities = platform::netadapter::GetCapabilities(client.adapter);
    ASSERT_TRUE(capabilities.dataPathSet);
    EXPECT_EQ(capabilities.tx.MaximumNumberOfQueues, 1u);
    EXPECT_EQ(capabilities.tx.DmaCapabilities->DmaEnabler, client.enabler);
    EXPECT_EQ(capabilities.rx.MaximumFrameSize, 2048u);
    EXPECT_EQ(capabilities.rx.FragmentRingNumberOfElementsHint, 16u);
    ASSERT_TRUE(capabilities.linkLayerSet);
    EXPECT_EQ(capabilities.linkLayer.MaxTxLinkSpeed, 1000000000u);
    EXPECT_EQ(capabilities.mtuSize, 1500u);

    // Every reported link state is kept in the order reported, not just the latest: the unknown
    // state from before the start, then the connected one from the DPC.
    const auto states = platform::netadapter::LinkStates(client.adapter);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].MediaConnectState, MediaConnectStateUnknown);
    EXPECT_EQ(states[0].TxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    EXPECT_EQ(states[1].MediaConnectState, MediaConnectStateConnected);
    EXPECT_EQ(states[1].RxLinkSpeed, 100000000u);
    EXPECT_EQ(states[1].SupportedPauseFunctions, NetAdapterPauseFunctionTypeSendAndReceive);
    EXPECT_EQ(states[1].AutoNegotiationFlags, 0xF);

    // A stopped adapter takes capabilities again (a later prepare hardware sets them anew).
    NetAdapterStop(client.adapter);
    // A second stop of an already stopped adapter must pass quietly; a verifier stop here would
    // end this non-death test.
    NetAdapterStop(client.adapter);
    NetAdapterSetLinkLayerMtuSize(client.adapter, 9000);
    EXPECT_EQ(platform::netadapter::GetCapabilities(client.adapter).mtuSize, 9000u);
    // Stopping does not delete: the device still lists exactly this one adapter.
    EXPECT_EQ(platform::netadapter::Adapters(client.device), std::vector<NETADAPTER>{client.adapter});
}

// Each EXPECT_DEATH runs its block in a child process, so the raised level of the first block and
// the start in the second do not carry over to the parent.
TEST_F(NetAdapterDeathTest, CapabilitiesAreSetAtPassiveLevelBeforeTheAdapterStarts)
{
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
            NetAdapterSetLinkLayerMtuSize(client.adapter, 1500);
        },
        "VERIFIER STOP: NetAdapterSetLinkLayerMtuSize at level 2: it runs at PASSIVE_LEVEL");
    // Start is called inside the death block, so the rule is checked on a started adapter without
    // starting the parent's.
    EXPECT_DEATH(
        {
            (void)client.Start();
            NET_ADAPTER_LINK_LAYER_CAPABILITIES linkLayer;
            NET_ADAPTER_LINK_LAYER_CAPABILITIES_INIT(&linkLayer, 1, 1);
            NetAdapterSetLinkLayerCapabilities(client.adapter, &linkLayer);
        },
        "VERIFIER STOP: NetAdapterSetLinkLayerCapabilities on a started adapter: capabilities are set before "
        "NetAdapterStart");
}

// Each case copies capabilities that pass and breaks one field, so the stop can only come from
// that field.
TEST_F(NetAdapterDeathTest, DataPathCapabilitiesBreakingTheRulesStop)
{
    NET_ADAPTER_DMA_CAPABILITIES dma;
    NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, client.enabler);
    NET_ADAPTER_TX_CAPABILITIES tx;
    NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, 1);
    NET_ADAPTER_RX_CAPABILITIES rx;
    NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, 1514, 1, &dma);

    // The ring hint must be a power of two: 16, the client's default, passes; 12 lies between 8
    // and 16 and stops.
    NET_ADAPTER_TX_CAPABILITIES oddRing = tx;
    oddRing.FragmentRingNumberOfElementsHint = 12;
    EXPECT_DEATH(NetAdapterSetDataPathCapabilities(client.adapter, &oddRing, &rx),
                 "the transmit fragment ring size hint 12 is not a power of two");
    // System-managed DMA receive capabilities without DMA capabilities leave no enabler to map
    // fragments with.
    NET_ADAPTER_RX_CAPABILITIES noEnabler = rx;
    noEnabler.DmaCapabilities = nullptr;
    EXPECT_DEATH(NetAdapterSetDataPathCapabilities(client.adapter, &tx, &noEnabler),
                 "DMA-mapped receive fragments need DMA capabilities with a DMA enabler");
}

// Worked number: 2034 plus the 14-byte Ethernet header is exactly 2048, so the first start passes;
// 9000 plus 14 is far beyond 2048.
TEST_F(NetAdapterDeathTest, ReceiveFramesTooShortForTheMtuStopTheStart)
{
    // The client's data path takes frames of 2048 bytes.
    NetAdapterSetLinkLayerMtuSize(client.adapter, 2034);
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    // Stopping lets the MTU be set again; the frame size is checked at the next start, not when
    // the MTU is set.
    NetAdapterStop(client.adapter);
    NetAdapterSetLinkLayerMtuSize(client.adapter, 9000);
    EXPECT_DEATH((void)NetAdapterStart(client.adapter),
                 "NetAdapterStart: receive frames of 2048 bytes do not hold the MTU of 9000 bytes and its Ethernet "
                 "header");
}

// The class extension learns the media state from the client alone: an
// adapter started before any link state was reported would show none.
TEST_F(NetAdapterDeathTest, AStartBeforeAnyLinkStateStops)
{
    // The fixture's adapter has data-path capabilities but no link state yet, so this start is the
    // first call to break the rule.
    EXPECT_DEATH((void)NetAdapterStart(client.adapter),
                 "VERIFIER STOP: NetAdapterStart before any NetAdapterSetLinkState: the client reports the link "
                 "state once before it starts the adapter");
    // The failed start ran in the death test's child process; in this process the adapter was
    // never started.
    EXPECT_FALSE(platform::netadapter::IsStarted(client.adapter));
}

TEST_F(NetAdapterDeathTest, AnAdapterNeedsADeviceConfiguredForTheClassExtension)
{
    // A device made without NetDeviceInitConfig, unlike the one from
    // platform::netadapter::CreateDevice that the fixture uses.
    WDFDEVICE plain = nullptr;
    ASSERT_EQ(platform::device::Create(&plain), STATUS_SUCCESS);
    EXPECT_DEATH(NetAdapterInitAllocate(plain), "NetAdapterInitAllocate: the device's init record did not go through "
                                                "NetDeviceInitConfig");
    // The plain device is deleted here because TearDown deletes only client.device.
    platform::device::Delete(plain);
}

TEST_F(NetAdapterDeathTest, TheLinkStateIsReportedAtOrBelowDispatchLevel)
{
    NET_ADAPTER_LINK_STATE state;
    NET_ADAPTER_LINK_STATE_INIT(&state, 10000000, MediaConnectStateConnected, MediaDuplexStateHalf,
                                NetAdapterPauseFunctionTypeUnsupported, NetAdapterAutoNegotiationFlagNone);
    // DEVICE_LEVEL lies above DISPATCH_LEVEL, so the report is refused.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel isr(DEVICE_LEVEL);
            NetAdapterSetLinkState(client.adapter, &state);
        },
        "VERIFIER STOP: NetAdapterSetLinkState at level 5: it runs at or below DISPATCH_LEVEL");
}

TEST_F(NetAdapterTest, TheDataPathComesUpWithEveryQueueCreatedBeforeAnyStarts)
{
    // The queue counts are read when CreateAdapter sets the capabilities, so SetUp's adapter,
    // built with one receive queue, is dropped with its device and CreateAndStart builds a new one
    // with two.
    client.rxQueueCount = 2;
    platform::device::Delete(client.device);
    // Clears whatever was recorded so far, so the check below sees only the new data path.
    client.calls.clear();
    ASSERT_EQ(client.CreateAndStart(), STATUS_SUCCESS);
    ASSERT_EQ(platform::netadapter::CreateDataPath(client.adapter), STATUS_SUCCESS);
    // Every queue is created, transmit first, before any is started.
    EXPECT_EQ(client.calls, (Strings{"create tx0", "create rx0", "create rx1", "start tx0", "start rx0", "start rx1"}));
    EXPECT_TRUE(platform::netadapter::IsDataPathUp(client.adapter));
    ASSERT_NE(client.Rx(1), nullptr);
    // Two receive queues get ids 0 and 1, so id 2 finds none.
    EXPECT_EQ(platform::netadapter::RxQueue(client.adapter, 2), nullptr);
    // The queue's context holds the id the class extension gave it through
    // NetRxQueueInitGetQueueId.
    EXPECT_EQ(netadapter_test::GetTestQueueContext(client.Rx(1))->queueId, 1u);
    client.calls.clear();
    // Creating a data path that is already up returns success and calls nothing.
    EXPECT_EQ(platform::netadapter::CreateDataPath(client.adapter), STATUS_SUCCESS);  // up already
    EXPECT_TRUE(client.calls.empty());
}

TEST_F(NetAdapterTest, TheDataPathGoesDownCancelledThenStoppedThenDeleted)
{
    // StartDataPath clears the calls, so the list below holds only the teardown.
    StartDataPath();
    NETPACKETQUEUE tx = client.Tx();
    platform::netadapter::DestroyDataPath(client.adapter);
    // Each queue is cancelled and then stopped before the next, transmit before receive, and no
    // queue is destroyed until all are stopped.
    EXPECT_EQ(client.calls, (Strings{"cancel tx0", "stop tx0", "cancel rx0", "stop rx0", "destroy tx0", "destroy rx0"}));
    EXPECT_FALSE(platform::netadapter::IsDataPathUp(client.adapter));
    // The transmit handle saved before teardown is no longer a live object, and the adapter
    // returns none for id 0.
    EXPECT_FALSE(platform::wdf::IsLive(tx));
    EXPECT_EQ(client.Tx(), nullptr);
    client.calls.clear();
    // Taking down a data path that is already down calls nothing.
    platform::netadapter::DestroyDataPath(client.adapter);  // down already
    EXPECT_TRUE(client.calls.empty());
}

TEST_F(NetAdapterTest, ATransmitQueueIsAdvancedAfterCancelUntilItHandsEverythingBack)
{
    StartDataPath();
    // Replacing onCancel drops the default's transmit branch, so cancel returns no transmit packet
    // and the queue must be advanced; receive still ignores everything as the default does.
    client.onCancel = [](NETPACKETQUEUE queue, bool transmit) {
        if (!transmit) {
            netadapter_test::IgnoreEverything(queue);
        }
    };
    // One packet back per advance.
    client.onAdvance = [](NETPACKETQUEUE queue, bool) {
        NET_RING* packets = netadapter_test::PacketRing(queue, true);
        NET_RING* fragments = netadapter_test::FragmentRing(queue, true);
        // Both next indexes move to the end, so the client has taken every posted element; only
        // the first packet and its fragments are returned below.
        packets->NextIndex = packets->EndIndex;
        fragments->NextIndex = fragments->EndIndex;
        const NET_PACKET* packet = NetRingGetPacketAtIndex(packets, packets->BeginIndex);
        // The fragment ring's start moves past the first packet's fragments, masked to wrap: a
        // packet at fragment 15 with one fragment in a 16-element ring gives (15 + 1) & 15 = 0.
        fragments->BeginIndex = (packet->FragmentIndex + packet->FragmentCount) & fragments->ElementIndexMask;
        packets->BeginIndex = NetRingIncrementIndex(packets, packets->BeginIndex);
    };
    platform::netadapter::TxPacket packet;
    packet.fragments = {{1, 2, 3}};
    // Three packets of one fragment each, so three advances return them one at a time.
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(platform::netadapter::PostTxPacket(client.Tx(), packet), 0u);
    }
    platform::netadapter::DestroyDataPath(client.adapter);
    // The advances fall between cancel and stop, one per held packet, and stop follows only once
    // none is held.
    EXPECT_EQ(client.calls, (Strings{"cancel tx0", "advance tx0", "advance tx0", "advance tx0", "stop tx0", "cancel rx0",
                                     "stop rx0", "destroy tx0", "destroy rx0"}));
}

TEST_F(NetAdapterDeathTest, ATransmitQueueKeepingPacketsAfterCancelStopsTheSystemAtStop)
{
    StartDataPath();
    // Neither callback returns anything, so the posted packet with its one fragment is still held
    // when the queue is stopped.
    client.onCancel = [](NETPACKETQUEUE, bool) {};
    client.onAdvance = [](NETPACKETQUEUE, bool) {};
    platform::netadapter::TxPacket packet;
    packet.fragments = {{1}};
    ASSERT_NE(platform::netadapter::PostTxPacket(client.Tx(), packet), 0u);
    EXPECT_DEATH(platform::netadapter::DestroyDataPath(client.adapter),
                 "VERIFIER STOP: EvtStop of transmit queue 0 while the client holds 1 packets and 1 fragments: a queue "
                 "stops only once every packet came back");
}

TEST_F(NetAdapterTest, AFailedCreateCallbackTakesTheQueuesAlreadyMadeDownAgain)
{
    // The adapter is started but its data path is not yet up, so CreateDataPath below runs the
    // create callbacks.
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    client.createRx = [](NETADAPTER, NETRXQUEUE_INIT* init) {
        const NTSTATUS status = TestClient::CreateQueue(init, false);
        // The receive queue is really created, so "create rx0" is recorded, and success is then
        // turned into STATUS_INSUFFICIENT_RESOURCES; a failed create keeps its own status.
        return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
    };
    EXPECT_EQ(platform::netadapter::CreateDataPath(client.adapter), STATUS_INSUFFICIENT_RESOURCES);
    // No queue is started; both created queues are destroyed in creation order and the failing
    // status is returned as is.
    EXPECT_EQ(client.calls, (Strings{"create tx0", "create rx0", "destroy tx0", "destroy rx0"}));
    EXPECT_FALSE(platform::netadapter::IsDataPathUp(client.adapter));
    EXPECT_EQ(client.Tx(), nullptr);
}

TEST_F(NetAdapterTest, AStartedAdapterGetsItsDataPathAtTheEndOfEachPowerUp)
{
    const auto resources = platform::device::RegisterWindowAndInterrupt(0xF0000000, 0x20000, 10);
    // Hardware is prepared and the adapter started, yet the data path still waits for a power-up.
    ASSERT_EQ(platform::device::PrepareHardware(client.device, resources), STATUS_SUCCESS);
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    EXPECT_FALSE(platform::netadapter::IsDataPathUp(client.adapter));  // not powered up yet

    // Two cycles show the data path is built on each entry to D0 and taken down on each exit, not
    // only the first.
    for (int cycle = 0; cycle < 2; ++cycle) {
        client.calls.clear();
        ASSERT_EQ(platform::device::EnterD0(client.device), STATUS_SUCCESS);
        EXPECT_EQ(client.calls, (Strings{"create tx0", "create rx0", "start tx0", "start rx0"}));
        ASSERT_EQ(platform::device::ExitD0(client.device, WdfPowerDeviceD3), STATUS_SUCCESS);
        EXPECT_FALSE(platform::netadapter::IsDataPathUp(client.adapter));
        // The teardown ends with the receive queue's destroy, as in
        // TheDataPathGoesDownCancelledThenStoppedThenDeleted.
        EXPECT_EQ(client.calls.back(), "destroy rx0");
    }

    // Started while powered up: at once; stopped: gone again.
    ASSERT_EQ(platform::device::EnterD0(client.device), STATUS_SUCCESS);
    // Stopping a powered-up adapter takes its data path down at once, without a power change.
    NetAdapterStop(client.adapter);
    EXPECT_FALSE(platform::netadapter::IsDataPathUp(client.adapter));
    client.calls.clear();
    // Starting while already in D0 builds the data path at once rather than at the next power-up.
    ASSERT_EQ(NetAdapterStart(client.adapter), STATUS_SUCCESS);
    EXPECT_EQ(client.calls, (Strings{"create tx0", "create rx0", "start tx0", "start rx0"}));
    platform::device::Remove(client.device);
    // The device is gone after Remove, so it is cleared and TearDown does not delete it again.
    client.device = nullptr;
    EXPECT_EQ(client.calls.back(), "destroy rx0");
}

TEST_F(NetAdapterDeathTest, DeletingAnAdapterWithItsDataPathUpStops)
{
    StartDataPath();
    // Deleting the adapter while its queues are started is a verifier stop; the data path must be
    // taken down first.
    EXPECT_DEATH(WdfObjectDelete(client.adapter),
                 "VERIFIER STOP: receive queue 0 was deleted while started: the class extension stops its queues "
                 "before their adapter goes");
}

}  // namespace
