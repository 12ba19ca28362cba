// Packet queues of the class-extension stand-in: creation, rings and
// extensions, the order and levels of the callbacks, notifications, and
// packets and buffers going to the client and coming back.
#include <cstring>
#include <vector>

#include "NetAdapterTestClient.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Wdf.h"

namespace {

using netadapter_test::FragmentRing;
using netadapter_test::NetAdapterTest;
using netadapter_test::PacketRing;
using netadapter_test::TestClient;
using platform::netadapter::TxPacket;

using NetPacketQueueTest = NetAdapterTest;
using NetPacketQueueDeathTest = NetAdapterTest;

// Looks up the fragment logical-address extension on one direction's queue and returns the address
// the device uses for the fragment at fragmentIndex. The DMA read and write checks below go
// through this address. fragmentIndex is a fragment-ring index, not a packet index: the second
// transmit packet's only fragment is read at index 2.
UINT64 LogicalAddressOf(NETPACKETQUEUE queue, bool transmit, UINT32 fragmentIndex)
{
    NET_EXTENSION_QUERY query;
    NET_EXTENSION_QUERY_INIT(&query, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME,
                             NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_VERSION_1, NetExtensionTypeFragment);
    NET_EXTENSION extension;
    if (transmit) {
        NetTxQueueGetExtension(queue, &query, &extension);
    } else {
        NetRxQueueGetExtension(queue, &query, &extension);
    }
    return static_cast<NET_FRAGMENT_LOGICAL_ADDRESS*>(NetExtensionGetData(&extension, fragmentIndex))->LogicalAddress;
}

// Queries a packet extension by name at version 1 and hands back the NET_EXTENSION exactly as the
// queue's getter left it. Callers read entries from it with NetExtensionGetData using packet-ring
// indices.
NET_EXTENSION PacketExtension(NETPACKETQUEUE queue, bool transmit, PCWSTR name)
{
    NET_EXTENSION_QUERY query;
    NET_EXTENSION_QUERY_INIT(&query, name, 1, NetExtensionTypePacket);
    NET_EXTENSION extension;
    if (transmit) {
        NetTxQueueGetExtension(queue, &query, &extension);
    } else {
        NetRxQueueGetExtension(queue, &query, &extension);
    }
    return extension;
}

// After StartDataPath both queues exist, and each direction's rings are checked the same way. Each
// ring holds 16 elements with mask 15, and all three indices start at 0, so nothing is posted yet.
TEST_F(NetPacketQueueTest, QueuesStartWithEmptyPowerOfTwoRingsWhoseStridesExceedTheirRecords)
{
    StartDataPath();
    for (bool transmit : {true, false}) {
        NETPACKETQUEUE queue = transmit ? client.Tx() : client.Rx();
        const NET_RING_COLLECTION* rings = transmit ? NetTxQueueGetRingCollection(queue)
                                                    : NetRxQueueGetRingCollection(queue);
        // The collection's packet ring must be the very ring the PacketRing helper returns, since
        // the later tests reach the rings only through that helper.
        ASSERT_EQ(rings->Rings[NetRingTypePacket], PacketRing(queue, transmit));
        for (NET_RING* ring : {rings->Rings[NetRingTypePacket], rings->Rings[NetRingTypeFragment]}) {
            EXPECT_EQ(ring->NumberOfElements, 16u);
            // The mask is NumberOfElements − 1, 16 − 1 = 15, so index & mask wraps onto the ring;
            // this works only because the count is a power of two.
            EXPECT_EQ(ring->ElementIndexMask, 15u);
            EXPECT_EQ(ring->BeginIndex, 0u);
            EXPECT_EQ(ring->NextIndex, 0u);
            EXPECT_EQ(ring->EndIndex, 0u);
        }
        // The stride of each ring must exceed the bare record size, so elements are spaced wider
        // than NET_PACKET or NET_FRAGMENT alone.
        EXPECT_GT(rings->Rings[NetRingTypePacket]->ElementStride, sizeof(NET_PACKET));
        EXPECT_GT(rings->Rings[NetRingTypeFragment]->ElementStride, sizeof(NET_FRAGMENT));
        // Distinct OSReserved1 values show the two rings do not share that reserved field.
        EXPECT_NE(rings->Rings[NetRingTypePacket]->OSReserved1, rings->Rings[NetRingTypeFragment]->OSReserved1);
    }
}

TEST_F(NetPacketQueueTest, ExtensionsAreFoundByNameVersionAndKind)
{
    // Turned off before StartDataPath so the queues are created without it; the transmit IEEE
    // 802.1Q row then expects a disabled result.
    platform::netadapter::SetPacketExtensionAvailable(platform::netadapter::PacketExtension::Ieee8021q, false);
    StartDataPath();
    struct Case {
        bool transmit;
        PCWSTR name;
        ULONG version;
        NET_EXTENSION_TYPE type;
        bool enabled;
        size_t entrySize;
    };
    // Each row is one query and its outcome: either enabled with a stride of at least entrySize,
    // or disabled. The last three rows use a name that exists elsewhere with the wrong version (2)
    // or the wrong kind (checksum asked as a fragment extension), or an unknown name. All three
    // must fail.
    const Case cases[] = {
        {true, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME, 1, NetExtensionTypeFragment, true, 8},
        {false, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME, 1, NetExtensionTypeFragment, true, 8},
        {true, NET_PACKET_EXTENSION_CHECKSUM_NAME, 1, NetExtensionTypePacket, true, 1},
        {false, NET_PACKET_EXTENSION_CHECKSUM_NAME, 1, NetExtensionTypePacket, true, 1},
        {true, NET_PACKET_EXTENSION_GSO_NAME, 1, NetExtensionTypePacket, true, 4},
        {false, NET_PACKET_EXTENSION_GSO_NAME, 1, NetExtensionTypePacket, false, 0},  // no receive coalescing
        {true, NET_PACKET_EXTENSION_IEEE8021Q_NAME, 1, NetExtensionTypePacket, false, 0},  // made unavailable
        {true, NET_PACKET_EXTENSION_CHECKSUM_NAME, 2, NetExtensionTypePacket, false, 0},
        {true, NET_PACKET_EXTENSION_CHECKSUM_NAME, 1, NetExtensionTypeFragment, false, 0},
        {true, u"packet.unknown", 1, NetExtensionTypePacket, false, 0},
    };
    for (const Case& c : cases) {
        NET_EXTENSION_QUERY query;
        NET_EXTENSION_QUERY_INIT(&query, c.name, c.version, c.type);
        // Seeded with a non-null Base, Stride 1 and Enabled TRUE, so a failed lookup has to clear
        // Base and Enabled itself to pass the disabled rows.
        NET_EXTENSION extension{reinterpret_cast<PVOID>(1), 1, TRUE};
        if (c.transmit) {
            NetTxQueueGetExtension(client.Tx(), &query, &extension);
        } else {
            NetRxQueueGetExtension(client.Rx(), &query, &extension);
        }
        // The label tags each failure message with the row's direction, version and type.
        const std::string what = std::string(c.transmit ? "tx " : "rx ") + std::to_string(c.version) + " " +
                                 std::to_string(c.type);
        EXPECT_EQ(extension.Enabled != FALSE, c.enabled) << what;
        EXPECT_EQ(extension.Base != nullptr, c.enabled) << what;
        // For disabled rows entrySize is 0, so this check always holds there and only Enabled and
        // Base decide them.
        EXPECT_GE(extension.Stride, c.entrySize) << what;
    }
}

TEST_F(NetPacketQueueDeathTest, QueuesAreCreatedOnlyInsideTheirCreateCallbackOnceAndWithoutAParent)
{
    // Only the adapter is started here; each CreateDataPath below runs whichever createTx override
    // is current.
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    // Static so the captureless lambda can store into it without a capture. It keeps the init
    // pointer alive after its create callback has returned.
    static NETTXQUEUE_INIT* kept = nullptr;
    client.createTx = [](NETADAPTER, NETTXQUEUE_INIT* init) {
        kept = init;
        return TestClient::CreateQueue(init, true);
    };
    // This creation succeeds, so the death block then calls NetTxQueueCreate with an init whose
    // callback is already over.
    ASSERT_EQ(platform::netadapter::CreateDataPath(client.adapter), STATUS_SUCCESS);
    EXPECT_DEATH(
        {
            NET_PACKET_QUEUE_CONFIG config;
            NET_PACKET_QUEUE_CONFIG_INIT(&config, [](NETPACKETQUEUE) {}, [](NETPACKETQUEUE, BOOLEAN) {},
                                         [](NETPACKETQUEUE) {});
            NETPACKETQUEUE queue;
            (void)NetTxQueueCreate(kept, nullptr, &config, &queue);
        },
        "VERIFIER STOP: NetTxQueueCreate outside the create-queue callback it belongs to");
    // Torn down so each later CreateDataPath runs the transmit create callback afresh with the new
    // override.
    platform::netadapter::DestroyDataPath(client.adapter);

    client.createTx = [](NETADAPTER, NETTXQUEUE_INIT* init) {
        (void)TestClient::CreateQueue(init, true);
        // The second create on the same init is the one the verifier stops on.
        return TestClient::CreateQueue(init, true);
    };
    EXPECT_DEATH((void)platform::netadapter::CreateDataPath(client.adapter),
                 "VERIFIER STOP: NetTxQueueCreate: the create-queue callback made its queue already");

    // The adapter is passed as the parent in the attributes, which the verifier rejects even
    // though it is the queue's real parent.
    client.createTx = [](NETADAPTER adapter, NETTXQUEUE_INIT* init) { return TestClient::CreateQueue(init, true, adapter); };
    EXPECT_DEATH((void)platform::netadapter::CreateDataPath(client.adapter),
                 "VERIFIER STOP: NetTxQueueCreate: a queue's parent is its adapter: the attributes name none");

    // Returning success without calling CreateQueue leaves transmit queue 0 missing after the
    // callback.
    client.createTx = [](NETADAPTER, NETTXQUEUE_INIT*) { return STATUS_SUCCESS; };
    EXPECT_DEATH((void)platform::netadapter::CreateDataPath(client.adapter),
                 "VERIFIER STOP: EvtAdapterCreateTxQueue returned success without creating queue 0");
}

TEST_F(NetPacketQueueDeathTest, BeginAndNextIndexAreZeroWhenAQueueStarts)
{
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    // The receive queue is not in the adapter's table until its callback returned.
    client.createRx = [](NETADAPTER, NETRXQUEUE_INIT* init) {
        const NTSTATUS status = TestClient::CreateQueue(init, false);
        // The queue is fetched as the newest WDF object, the one CreateQueue just made. Its
        // fragment ring's NextIndex is moved to 3 before the callback returns, so the start check
        // sees (BeginIndex, NextIndex) = (0, 3).
        NETPACKETQUEUE queue = static_cast<NETPACKETQUEUE>(platform::wdf::NewestObject());
        NetRingCollectionGetFragmentRing(NetRxQueueGetRingCollection(queue))->NextIndex = 3;
        return status;
    };
    EXPECT_DEATH((void)platform::netadapter::CreateDataPath(client.adapter),
                 "VERIFIER STOP: receive queue 0: the client moved a ring's BeginIndex or NextIndex \\(0, 3\\) before "
                 "the queue started; at start both are 0");
}

TEST_F(NetPacketQueueDeathTest, OneQueuesCallbacksComeOneAtATimeStartFirstAndNothingAfterStop)
{
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    client.createTx = [](NETADAPTER, NETTXQUEUE_INIT* init) {
        const NTSTATUS status = TestClient::CreateQueue(init, true);
        // Advancing from inside the create callback reaches EvtAdvance before the class extension
        // has called EvtStart.
        platform::netadapter::Advance(static_cast<NETPACKETQUEUE>(platform::wdf::NewestObject()));
        return status;
    };
    EXPECT_DEATH((void)platform::netadapter::CreateDataPath(client.adapter),
                 "VERIFIER STOP: EvtAdvance of transmit queue 0 before its EvtStart: start comes first");
    // With the override cleared, CreateDataPath succeeds, and the queues started here serve the
    // remaining checks.
    client.createTx = nullptr;
    ASSERT_EQ(platform::netadapter::CreateDataPath(client.adapter), STATUS_SUCCESS);

    // The advance handler cancels its own queue, so EvtCancel would begin while EvtAdvance is
    // still running.
    client.onAdvance = [](NETPACKETQUEUE queue, bool) { platform::netadapter::Cancel(queue); };
    EXPECT_DEATH(platform::netadapter::Advance(client.Tx(), PASSIVE_LEVEL),
                 "VERIFIER STOP: EvtCancel of transmit queue 0 while its EvtAdvance runs: one queue's callbacks never "
                 "overlap");
    // EXPECT_DEATH runs its statement in a child process, so the stop in this block leaves the
    // parent's queues running for the next block. Cancel then Stop is the legal ending; any
    // callback after it is the failure.
    EXPECT_DEATH(
        {
            platform::netadapter::Cancel(client.Tx());
            platform::netadapter::Stop(client.Tx());
            platform::netadapter::SetNotificationEnabled(client.Tx(), true);
        },
        "VERIFIER STOP: EvtSetNotificationEnabled of transmit queue 0 after its EvtStop: nothing follows stop");
    EXPECT_DEATH(
        {
            platform::netadapter::Cancel(client.Rx());
            platform::netadapter::Stop(client.Rx());
            platform::netadapter::Advance(client.Rx());
        },
        "VERIFIER STOP: EvtAdvance of receive queue 0 after its EvtStop: nothing follows stop");
}

TEST_F(NetPacketQueueTest, AdvanceRunsAtTheLevelAskedForAndTheOthersAtPassiveLevel)
{
    StartDataPath();
    std::vector<KIRQL> levels;
    // Each handler records the level it runs at, so the vector lists the levels in call order.
    client.onAdvance = [&](NETPACKETQUEUE, bool) { levels.push_back(KeGetCurrentIrql()); };
    client.onCancel = [&](NETPACKETQUEUE, bool) { levels.push_back(KeGetCurrentIrql()); };
    client.onSetNotificationEnabled = [&](NETPACKETQUEUE, bool) { levels.push_back(KeGetCurrentIrql()); };
    // Advance with no level given runs at DISPATCH_LEVEL, the first recorded entry. The second
    // call asks for PASSIVE_LEVEL explicitly.
    platform::netadapter::Advance(client.Tx());
    platform::netadapter::Advance(client.Tx(), PASSIVE_LEVEL);
    platform::netadapter::SetNotificationEnabled(client.Tx(), true);
    platform::netadapter::Cancel(client.Tx());
    EXPECT_EQ(levels, (std::vector<KIRQL>{DISPATCH_LEVEL, PASSIVE_LEVEL, PASSIVE_LEVEL, PASSIVE_LEVEL}));
    // The caller is back at PASSIVE_LEVEL after all four callbacks.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(NetPacketQueueDeathTest, CallbacksRunAtTheirLevelsAndReturnThere)
{
    StartDataPath();
    // DEVICE_LEVEL is above the DISPATCH_LEVEL ceiling for advance.
    EXPECT_DEATH(platform::netadapter::Advance(client.Tx(), DEVICE_LEVEL),
                 "VERIFIER STOP: EvtAdvance at level 5: the class extension calls advance at or below DISPATCH_LEVEL");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
            platform::netadapter::Cancel(client.Rx());
        },
        "VERIFIER STOP: EvtCancel at level 2: the class extension does this at PASSIVE_LEVEL");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
            platform::netadapter::SetNotificationEnabled(client.Rx(), true);
        },
        "VERIFIER STOP: EvtSetNotificationEnabled at level 2: the class extension does this at PASSIVE_LEVEL");
    // The handler raises the level and never lowers it, so EvtAdvance returns at a different level
    // than it was entered at.
    client.onAdvance = [](NETPACKETQUEUE, bool) {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    };
    EXPECT_DEATH(platform::netadapter::Advance(client.Tx(), PASSIVE_LEVEL),
                 "VERIFIER STOP: EvtAdvance returned at level 2, entered at 0");
}

TEST_F(NetPacketQueueTest, ANotificationCountsOnlyWhileEnabledAndEndsTheEnabling)
{
    StartDataPath();
    struct Direction {
        NETPACKETQUEUE queue;
        void (*notify)(NETPACKETQUEUE);
    };
    for (const Direction& d : {Direction{client.Tx(), NetTxQueueNotifyMoreCompletedPacketsAvailable},
                               Direction{client.Rx(), NetRxQueueNotifyMoreReceivedPacketsAvailable}}) {
        // This notify arrives while disabled and is counted in whileDisabled, which becomes 1.
        d.notify(d.queue);  // before any enabling: ignored
        EXPECT_FALSE(platform::netadapter::TakeAdvanceRequest(d.queue));
        platform::netadapter::SetNotificationEnabled(d.queue, true);
        EXPECT_TRUE(platform::netadapter::IsNotificationEnabled(d.queue));
        {
            // The scope shows notifications are accepted at HIGH_LEVEL.
            platform::irql::ScopedLevel high(HIGH_LEVEL);  // any level
            d.notify(d.queue);
            // Only the first notify after enabling is delivered; it clears the enabling, so this
            // second one also counts as whileDisabled, now 2.
            d.notify(d.queue);  // the enabling is used up
        }
        EXPECT_FALSE(platform::netadapter::IsNotificationEnabled(d.queue));
        // The delivered notification leaves exactly one advance request, and taking it clears the
        // request.
        EXPECT_TRUE(platform::netadapter::TakeAdvanceRequest(d.queue));
        EXPECT_FALSE(platform::netadapter::TakeAdvanceRequest(d.queue));
        platform::netadapter::SetNotificationEnabled(d.queue, true);
        // Enabling and then disabling with no notify in between leaves nothing pending. The notify
        // that follows therefore counts as whileDisabled, now 3.
        platform::netadapter::SetNotificationEnabled(d.queue, false);
        d.notify(d.queue);
        // Per direction: one notify delivered, at the first call inside the high-level scope, and
        // three while disabled.
        const auto counts = platform::netadapter::GetNotifications(d.queue);
        EXPECT_EQ(counts.delivered, 1u);
        EXPECT_EQ(counts.whileDisabled, 3u);
    }

    // A client may notify from inside the enabling itself.
    client.onSetNotificationEnabled = [](NETPACKETQUEUE queue, bool enabled) {
        if (enabled) {
            NetTxQueueNotifyMoreCompletedPacketsAvailable(queue);
        }
    };
    // Transmit already has 1 delivered from the loop. The notify made from inside the enabling
    // callback is delivered too, making 2, and leaves a fresh advance request.
    platform::netadapter::SetNotificationEnabled(client.Tx(), true);
    EXPECT_EQ(platform::netadapter::GetNotifications(client.Tx()).delivered, 2u);
    EXPECT_TRUE(platform::netadapter::TakeAdvanceRequest(client.Tx()));
}

TEST_F(NetPacketQueueTest, TransmitPacketsReachTheDeviceThroughTheDmaMapUntilTheyComeBack)
{
    StartDataPath();
    NETPACKETQUEUE queue = client.Tx();
    // The first packet has two fragments of 3 and 2 bytes, each placed after a 4-byte offset, plus
    // layout, checksum, GSO and VLAN data. The second packet carries one byte and no extras.
    TxPacket first;
    first.fragments = {{0x11, 0x12, 0x13}, {0x21, 0x22}};
    first.offset = 4;
    first.layout.Layer2Type = NetPacketLayer2TypeEthernet;
    first.layout.Layer3Type = NetPacketLayer3TypeIPv4NoOptions;
    first.layout.Layer2HeaderLength = 14;
    first.layout.Layer3HeaderLength = 20;
    first.layout.Layer4HeaderLength = 20;
    first.checksum.Layer4 = NetPacketTxChecksumActionRequired;
    first.mss = 1448;
    first.tag.VlanIdentifier = 100;
    first.tag.PriorityCodePoint = 5;
    TxPacket second;
    second.fragments = {{0x31}};
    // PostTxPacket returns a running sequence number per queue, starting at 1; the ring-full test
    // below shows 0 means not posted.
    EXPECT_EQ(platform::netadapter::PostTxPacket(queue, first), 1u);
    EXPECT_EQ(platform::netadapter::PostTxPacket(queue, second), 2u);

    NET_RING* packets = PacketRing(queue, true);
    NET_RING* fragments = FragmentRing(queue, true);
    EXPECT_EQ(packets->EndIndex, 2u);
    // The first packet takes fragments 0 and 1 and the second takes fragment 2, so the fragment
    // EndIndex is 3 and the second packet's FragmentIndex is 2.
    EXPECT_EQ(fragments->EndIndex, 3u);
    const NET_PACKET* packet = NetRingGetPacketAtIndex(packets, 0);
    EXPECT_EQ(packet->FragmentIndex, 0u);
    EXPECT_EQ(packet->FragmentCount, 2u);
    EXPECT_EQ(packet->Layout.Layer3Type, NetPacketLayer3TypeIPv4NoOptions);
    EXPECT_EQ(packet->Layout.Layer4HeaderLength, 20u);
    EXPECT_EQ(NetRingGetPacketAtIndex(packets, 1)->FragmentIndex, 2u);
    const NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(fragments, 1);
    EXPECT_EQ(fragment->ValidLength, 2u);
    EXPECT_EQ(fragment->Offset, 4u);
    // Fragment 1 has 2 valid bytes after offset 4, so its capacity is 4 + 2 = 6. The buffer spans
    // exactly offset plus data.
    EXPECT_EQ(fragment->Capacity, 6u);
    NET_EXTENSION checksum = PacketExtension(queue, true, NET_PACKET_EXTENSION_CHECKSUM_NAME);
    EXPECT_EQ(static_cast<NET_PACKET_CHECKSUM*>(NetExtensionGetData(&checksum, 0))->Layer4, 2u);
    NET_EXTENSION gso = PacketExtension(queue, true, NET_PACKET_EXTENSION_GSO_NAME);
    EXPECT_EQ(static_cast<NET_PACKET_GSO*>(NetExtensionGetData(&gso, 0))->Mss, 1448u);
    NET_EXTENSION tag = PacketExtension(queue, true, NET_PACKET_EXTENSION_IEEE8021Q_NAME);
    EXPECT_EQ(static_cast<NET_PACKET_IEEE8021Q*>(NetExtensionGetData(&tag, 0))->VlanIdentifier, 100u);
    // The second packet set no tag, so its entry at packet index 1 reads VLAN 0.
    EXPECT_EQ(static_cast<NET_PACKET_IEEE8021Q*>(NetExtensionGetData(&tag, 1))->VlanIdentifier, 0u);

    uint8_t bytes[3] = {};
    const UINT64 firstFragment = LogicalAddressOf(queue, true, 0);
    // The data of fragment 0 starts 4 bytes into its buffer, so a read at +4 of 3 bytes ends with
    // 0x13. If fragment 0 follows the same offset-plus-length rule as fragment 1, its buffer is 4
    // + 3 = 7 bytes, and a read of 3 at +5 runs one byte past it.
    ASSERT_TRUE(platform::dma::DeviceRead(firstFragment + 4, bytes, 3));
    EXPECT_EQ(bytes[2], 0x13);
    EXPECT_FALSE(platform::dma::DeviceRead(firstFragment + 5, bytes, 3));  // past the fragment's buffer

    // The client sends the first packet only, marking it, and keeps the second.
    client.onAdvance = [](NETPACKETQUEUE q, bool) {
        NET_RING* p = PacketRing(q, true);
        NET_RING* f = FragmentRing(q, true);
        // The client marks everything as seen by moving NextIndex to EndIndex. It returns only the
        // first packet and its two fragments by moving BeginIndex to 1 and 2, so packet 1 and
        // fragment 2 stay with the client.
        p->NextIndex = p->EndIndex;
        f->NextIndex = f->EndIndex;
        NetRingGetPacketAtIndex(p, 0)->Scratch = 1;
        p->BeginIndex = 1;
        f->BeginIndex = 2;
    };
    platform::netadapter::Advance(queue);
    // Only sequence 1 comes back, and the Scratch mark the client set shows up as scratch.
    const auto completed = platform::netadapter::TakeCompletedTxPackets(queue);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].sequence, 1u);
    EXPECT_TRUE(completed[0].scratch);
    EXPECT_EQ(platform::netadapter::HeldPacketCount(queue), 1u);
    EXPECT_EQ(platform::netadapter::HeldFragmentCount(queue), 1u);
    // What came back is no longer the device's to read; what is held still is.
    platform::dma::ClearFaults();
    // The returned fragment's address no longer reaches its buffer. Fragment 2, still held,
    // remains readable and holds the second packet's byte.
    EXPECT_FALSE(platform::dma::DeviceRead(firstFragment + 4, bytes, 1));
    EXPECT_TRUE(platform::dma::DeviceRead(LogicalAddressOf(queue, true, 2), bytes, 1));
    EXPECT_EQ(bytes[0], 0x31);
    platform::dma::ClearFaults();
}

// A fragment's buffer outlives its packet and takes the next packet posted in
// its place: that packet's bytes must be all the device finds there, the
// bytes before its offset cleared, and none of the earlier, longer packet's
// within the device's reach.
TEST_F(NetPacketQueueTest, ABufferUsedAgainHoldsOnlyTheNewPacketAndTheDeviceReachesNoFurther)
{
    StartDataPath();
    NETPACKETQUEUE queue = client.Tx();
    // Every advance returns all it is given, so each send leaves both rings empty again.
    client.onAdvance = [](NETPACKETQUEUE q, bool) {
        for (NET_RING* ring : {PacketRing(q, true), FragmentRing(q, true)}) {
            ring->NextIndex = ring->EndIndex;
            ring->BeginIndex = ring->EndIndex;
        }
    };
    // Each send posts, advances and discards the completion, so a packet's buffer is back with the
    // class extension before the next post reuses the ring.
    auto send = [queue](const TxPacket& packet) {
        ASSERT_NE(platform::netadapter::PostTxPacket(queue, packet), 0u);
        platform::netadapter::Advance(queue);
        (void)platform::netadapter::TakeCompletedTxPackets(queue);
    };
    TxPacket large;
    // One 3000-byte fragment, placed at fragment index 0.
    large.fragments = {std::vector<uint8_t>(3000, 0xEE)};
    send(large);
    // Round the ring until the large packet's place comes next.
    TxPacket small;
    small.fragments = {{0x44}};
    // Each small packet moves the fragment EndIndex by one. The large packet took index 0, and 15
    // small ones bring EndIndex to 16 & 15 = 0, so the next post lands on the large packet's old
    // element.
    while (FragmentRing(queue, true)->EndIndex != 0) {
        send(small);
    }
    TxPacket again;
    again.fragments = {{0x01, 0x02, 0x03}};
    again.offset = 2;
    ASSERT_NE(platform::netadapter::PostTxPacket(queue, again), 0u);
    const UINT64 buffer = LogicalAddressOf(queue, true, 0);
    uint8_t bytes[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(platform::dma::DeviceRead(buffer, bytes, sizeof(bytes)));
    // The 0xFF seed shows the read overwrote all 5 bytes: two zeroed offset bytes, then the three
    // data bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0, 0, 0x01, 0x02, 0x03}));
    // The device's reach ends at offset plus length, 2 + 3 = 5 bytes. The large packet's leftover
    // bytes from +5 on cannot be read, by themselves or as part of a 6-byte read.
    EXPECT_FALSE(platform::dma::DeviceRead(buffer + 5, bytes, 1));  // the earlier packet's bytes
    EXPECT_FALSE(platform::dma::DeviceRead(buffer, bytes, 6));
    platform::dma::ClearFaults();
    // The last advance returns the reposted packet, so nothing is left held.
    platform::netadapter::Advance(queue);
    (void)platform::netadapter::TakeCompletedTxPackets(queue);
}

TEST_F(NetPacketQueueTest, IgnoredPacketsHaveNoFragmentsAndPostingStopsWhenARingIsFull)
{
    StartDataPath();
    NETPACKETQUEUE queue = client.Tx();
    // The handler returns nothing, so every posted packet stays in the rings while they fill.
    client.onAdvance = [](NETPACKETQUEUE, bool) {};
    TxPacket ignored;
    ignored.ignore = true;
    EXPECT_EQ(platform::netadapter::PostTxPacket(queue, ignored), 1u);
    // The ignored packet takes a packet element but no fragment.
    EXPECT_EQ(NetRingGetPacketAtIndex(PacketRing(queue, true), 0)->FragmentCount, 0u);
    EXPECT_EQ(NetRingGetPacketAtIndex(PacketRing(queue, true), 0)->Ignore, 1u);
    TxPacket wide;
    wide.fragments.assign(8, std::vector<uint8_t>{1});
    EXPECT_EQ(platform::netadapter::PostTxPacket(queue, wide), 2u);
    EXPECT_EQ(platform::netadapter::PostTxPacket(queue, wide), 0u);  // 8 more fragments do not fit 16 - 1 - 8
    // A ring keeps one element free: 15 fragments fit, then 15 packets.
    TxPacket single;
    single.fragments = {{1}};
    // The fragment ring so far holds 0 (ignored) + 8 (wide) = 8 fragments. Seven singles,
    // sequences 3 to 9, bring it to 15, the most a 16-element ring holds, so the next single is
    // refused.
    for (uint64_t expected = 3; expected <= 9; ++expected) {
        EXPECT_EQ(platform::netadapter::PostTxPacket(queue, single), expected);
    }
    EXPECT_EQ(platform::netadapter::PostTxPacket(queue, single), 0u);
    EXPECT_EQ(platform::netadapter::HeldFragmentCount(queue), 15u);
    // Ignored packets need no fragment, so sequences 10 to 15 still fit. They bring the packet
    // ring to its own limit of 15: 1 + 1 + 7 + 6.
    for (uint64_t expected = 10; expected <= 15; ++expected) {
        EXPECT_EQ(platform::netadapter::PostTxPacket(queue, ignored), expected);
    }
    EXPECT_EQ(platform::netadapter::PostTxPacket(queue, ignored), 0u);
    EXPECT_EQ(platform::netadapter::HeldPacketCount(queue), 15u);
    // Everything comes back in posting order: index 0 is the first ignored packet, index 1 the
    // wide one, and index 14 carries sequence 15.
    client.onAdvance = [](NETPACKETQUEUE q, bool) { netadapter_test::ReturnEverything(q, true); };
    platform::netadapter::Advance(queue);
    const auto completed = platform::netadapter::TakeCompletedTxPackets(queue);
    ASSERT_EQ(completed.size(), 15u);
    EXPECT_TRUE(completed[0].ignore);
    EXPECT_FALSE(completed[1].ignore);
    EXPECT_EQ(completed[14].sequence, 15u);
}

TEST_F(NetPacketQueueTest, ReceiveBuffersCarryWhatTheDeviceWroteBackToTheClassExtension)
{
    StartDataPath();
    NETPACKETQUEUE queue = client.Rx();
    // Four receive buffers are posted, each with 2048 bytes of capacity and nothing valid until
    // the device writes.
    EXPECT_EQ(platform::netadapter::PostRxBuffers(queue, 4), 4u);
    NET_RING* fragments = FragmentRing(queue, false);
    EXPECT_EQ(fragments->EndIndex, 4u);
    EXPECT_EQ(NetRingGetFragmentAtIndex(fragments, 3)->Capacity, 2048u);
    EXPECT_EQ(NetRingGetFragmentAtIndex(fragments, 3)->ValidLength, 0u);

    std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(60, 0xA1), std::vector<uint8_t>(60, 0xB2)};
    for (UINT32 k = 0; k < 2; ++k) {
        // The device writes frame k into the buffer of fragment k, ahead of the client's advance.
        ASSERT_TRUE(platform::dma::DeviceWrite(LogicalAddressOf(queue, false, k), frames[k].data(), frames[k].size()));
    }
    const UINT64 firstBuffer = LogicalAddressOf(queue, false, 0);
    // Offset 2047 is the last byte of a 2048-byte buffer; 2048 is one past it.
    EXPECT_TRUE(platform::dma::DeviceWrite(firstBuffer + 2047, frames[0].data(), 1));
    EXPECT_FALSE(platform::dma::DeviceWrite(firstBuffer + 2048, frames[0].data(), 1));  // past the buffer
    platform::dma::ClearFaults();

    // Inside advance the client marks packet 1's layer-3 checksum invalid and gives packet 0 VLAN
    // 7, then indicates two 60-byte frames. Both values travel back with the received packets.
    client.onAdvance = [](NETPACKETQUEUE q, bool) {
        NET_EXTENSION checksum = PacketExtension(q, false, NET_PACKET_EXTENSION_CHECKSUM_NAME);
        static_cast<NET_PACKET_CHECKSUM*>(NetExtensionGetData(&checksum, 1))->Layer3 =
            NetPacketRxChecksumEvaluationInvalid;
        NET_EXTENSION tag = PacketExtension(q, false, NET_PACKET_EXTENSION_IEEE8021Q_NAME);
        static_cast<NET_PACKET_IEEE8021Q*>(NetExtensionGetData(&tag, 0))->VlanIdentifier = 7;
        netadapter_test::IndicateFrames(q, 2, 60);
    };
    platform::netadapter::Advance(queue);
    const auto received = platform::netadapter::TakeReceivedPackets(queue);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[0].ignore);
    EXPECT_EQ(received[0].fragmentCount, 1u);
    EXPECT_EQ(received[0].data, frames[0]);
    EXPECT_EQ(received[0].tag.VlanIdentifier, 7u);
    EXPECT_EQ(received[1].data, frames[1]);
    EXPECT_EQ(received[1].checksum.Layer3, NetPacketRxChecksumEvaluationInvalid);
    EXPECT_EQ(received[1].layout.Layer2Type, NetPacketLayer2TypeEthernet);
    EXPECT_EQ(platform::netadapter::HeldPacketCount(queue), 2u);
    // After the frames came back, the first buffer is no longer writable by the device.
    EXPECT_FALSE(platform::dma::DeviceWrite(firstBuffer, frames[0].data(), 1));  // back with the class extension
    platform::dma::ClearFaults();

    EXPECT_EQ(platform::netadapter::PostRxBuffers(queue, 100), 13u);  // 15 fit, 2 are held
    platform::netadapter::Cancel(queue);
    // After Cancel, 15 packets come back through TakeReceivedPackets, and the first is marked
    // ignore.
    const auto cancelled = platform::netadapter::TakeReceivedPackets(queue);
    EXPECT_EQ(cancelled.size(), 15u);
    EXPECT_TRUE(cancelled[0].ignore);
}

}  // namespace
