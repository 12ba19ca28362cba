// The product transmit ring: its descriptors byte for byte as the controller
// reads them, the context descriptor written only when it changes, the
// first-descriptor split, the scan for the newest finished packet and the
// ring's room. The controller's engine stays off here (the transmitter is not
// enabled); tests set heads and done bits themselves.
#include "ProductVask/ProductVaskHardwareTxQueue.h"

#include <cstring>
#include <functional>
#include <vector>

#include "ObjectTree/AttributesStore.h"
#include "Platform/Testing/Dma.h"
#include "Support/AllocationSweep.h"
#include "Support/CountingLock.h"
#include "Support/QueueTest.h"

using namespace testing_support;

namespace {

using product_vask::ProductVaskHardwareTxQueue;

// A root whose tree has a configuration store, for the first-descriptor setting.
class StoreRoot final : public ObjectTreeNode {
public:
    explicit StoreRoot(kstd::SharedPointer<AttributesStore> store)
        : ObjectTreeNode(kstd::WString(u"Root"), kstd::MakeShared<NoOpLock>(sc_testTag),
                         kstd::MakeShared<UidGenerator>(sc_testTag), kstd::move(store), kstd::WString(u"Instance"),
                         false, 1000)
    {
    }
};

struct Bytes16 {
    uint8_t b[16];
};

class ProductVaskHardwareTxQueueTest : public QueueTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(QueueTest::SetUp());
        store = kstd::MakeShared<AttributesStore>(sc_testTag, kstd::MakeShared<CountingLockFactory>(sc_testTag));
        ASSERT_TRUE(store);
        storeRoot = kstd::MakeShared<StoreRoot>(sc_testTag, store);
        ASSERT_TRUE(storeRoot);
        storeRoot->SetLogSink(log);
    }
    void TearDown() override
    {
        queue.Reset();
        storeRoot.Reset();
        store.Reset();
        QueueTest::TearDown();
    }

    // Ring 0 (or `n`) of `length` descriptors, the split set to `firstDescriptorLength` (0: no setting).
    void MakeQueue(ULONG length = 64, ULONG firstDescriptorLength = 0, ULONG n = 0)
    {
        if (firstDescriptorLength != 0) {
            ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"LsoWorkaroundFirstDescriptorLength"),
                                                        firstDescriptorLength, AccessMode::WR, 0),
                      STATUS_SUCCESS);
        }
        queue = kstd::MakeShared<ProductVaskHardwareTxQueue>(sc_testTag, storeRoot.Get(), n);
        ASSERT_TRUE(queue);
        ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
        ASSERT_EQ(queue->Configure(length, Callback()), STATUS_SUCCESS);
    }

    static TxFragmentDescriptor Record(USHORT length, ULONG fragmentIndex, ULONG l3 = TxLayer3TypeIpv4,
                                       ULONG l4 = TxLayer4TypeTcp)
    {
        TxFragmentDescriptor record{};
        record.baseAddress = 0x12345678000ull + fragmentIndex * 0x1000;
        record.fragmentIndex = fragmentIndex;
        record.Length = length;
        record.layer2HeaderLength = 14;
        record.layer3HeaderLength = l3 == TxLayer3TypeIpv6 ? 40 : 20;
        record.layer4HeaderLength = l4 == TxLayer4TypeUdp ? 8 : 20;
        record.EndOfPacket = 1;
        record.l3Type = l3;
        record.l4Type = l4;
        return record;
    }
    static TxFragmentDescriptor Segmented(USHORT length, ULONG fragmentIndex, ULONG mss,
                                          ULONG type = TxSegmentationTypeLsoIpv4)
    {
        TxFragmentDescriptor record = Record(length, fragmentIndex,
                                             type == TxSegmentationTypeLsoIpv6 || type == TxSegmentationTypeUsoIpv6
                                                 ? TxLayer3TypeIpv6
                                                 : TxLayer3TypeIpv4,
                                             type >= TxSegmentationTypeUsoIpv4 ? TxLayer4TypeUdp : TxLayer4TypeTcp);
        record.segmentationRequirements.segmentationType = type;
        record.segmentationRequirements.maximumSegmentSize = mss;
        return record;
    }

    uint8_t* Slot(ULONG slot) { return static_cast<uint8_t*>(queue->GetHardwareDescriptors()) + 16 * slot; }
    Bytes16 Descriptor(ULONG slot)
    {
        Bytes16 bytes;
        std::memcpy(bytes.b, Slot(slot), 16);
        return bytes;
    }
    static uint32_t Dword(const Bytes16& d, int i)
    {
        return uint32_t(d.b[4 * i]) | uint32_t(d.b[4 * i + 1]) << 8 | uint32_t(d.b[4 * i + 2]) << 16 |
               uint32_t(d.b[4 * i + 3]) << 24;
    }
    static uint64_t Address(const Bytes16& d) { return uint64_t(Dword(d, 1)) << 32 | Dword(d, 0); }

    // The controller finished `slot` (done bit) and its head is at `head`.
    void Finish(ULONG slot) { Slot(slot)[12] |= 1; }
    void SetHead(ULONG head) { TxRing(0).SetHead(head); }
    ULONG Counter(const char16_t* name)
    {
        CounterRecorder sink;
        queue->ExportAttributes(sink);
        return static_cast<ULONG>(sink.Of(name));
    }

    kstd::SharedPointer<AttributesStore> store;
    kstd::SharedPointer<StoreRoot> storeRoot;
    kstd::SharedPointer<ProductVaskHardwareTxQueue> queue;
};

TEST_F(ProductVaskHardwareTxQueueTest, ASegmentedTcpIpv4PacketGetsTheContextAndDataDescriptorOfTheFormat)
{
    MakeQueue();
    queue->SendDispatch(Segmented(9014, 5, 1460));
    ASSERT_EQ(queue->GetRingPosition(), 2u);

    const Bytes16 context = Descriptor(0);
    EXPECT_EQ(context.b[0], 14);        // ipcss
    EXPECT_EQ(context.b[1], 24);        // ipcso: the IPv4 header checksum
    EXPECT_EQ(context.b[2] | context.b[3] << 8, 33);  // ipcse: last byte of the IP header
    EXPECT_EQ(context.b[4], 34);        // tucss
    EXPECT_EQ(context.b[5], 50);        // tucso: the TCP checksum
    EXPECT_EQ(context.b[6] | context.b[7] << 8, 0);   // tucse: to the end
    // TCP, IPv4, segmentation, extended; 8960 payload bytes.
    EXPECT_EQ(Dword(context, 2), 0x01000000u | 0x02000000u | 0x04000000u | 0x20000000u | 8960u);
    EXPECT_EQ(context.b[12], 0);
    EXPECT_EQ(context.b[13], 54);       // hdr_len
    EXPECT_EQ(context.b[14] | context.b[15] << 8, 1460);

    const Bytes16 data = Descriptor(1);
    EXPECT_EQ(Address(data), 0x12345678000ull + 5 * 0x1000);
    EXPECT_EQ(Dword(data, 2), 0x2B100000u | 0x04000000u | 9014u);
    EXPECT_EQ(data.b[12], 0);
    EXPECT_EQ(data.b[13], 3);           // IPv4 and TCP checksums
    EXPECT_EQ(data.b[14] | data.b[15] << 8, 0);

    const auto& current = queue->GetCurrentTxContextDescriptor();
    EXPECT_EQ(std::memcmp(&current.contextDescriptor, Slot(0), 16), 0);
    EXPECT_EQ(current.FragmentDescriptor().fragmentIndex, 5u);
}

TEST_F(ProductVaskHardwareTxQueueTest, DescriptorsOfChecksumAndVlanRequestsAsTheFormatGivesThem)
{
    struct Case {
        const char* name;
        TxFragmentDescriptor record;
        uint32_t contextDword2;
        uint8_t ipcso, tucso;
        uint32_t dataDword2;
        uint8_t options;
        uint16_t vlan;
    };
    TxFragmentDescriptor ipv4Tcp = Record(100, 1);
    ipv4Tcp.checksumRequirements = {1, 0, 1};
    TxFragmentDescriptor ipv6UdpVlan = Record(200, 2, TxLayer3TypeIpv6, TxLayer4TypeUdp);
    ipv6UdpVlan.checksumRequirements = {0, 1, 0};
    ipv6UdpVlan.vlanPresent = 1;
    ipv6UdpVlan.vlanId = 0x123;
    ipv6UdpVlan.priority = 5;
    TxFragmentDescriptor plain = Record(60, 3, TxLayer3TypeUnspecified, TxLayer4TypeUnspecified);
    TxFragmentDescriptor segmentedIpv6Vlan = Segmented(3000, 4, 1440, TxSegmentationTypeLsoIpv6);
    segmentedIpv6Vlan.vlanPresent = 1;
    segmentedIpv6Vlan.vlanId = 7;
    TxFragmentDescriptor uso = Segmented(3000, 5, 1000, TxSegmentationTypeUsoIpv4);
    const Case cases[] = {
        {"IPv4 with TCP", ipv4Tcp, 0x21000000, 24, 50, 0x2B100000 | 100, 3, 0},
        {"IPv6 with UDP and a tag", ipv6UdpVlan, 0x20000000, 0, 60, 0x6B100000 | 200, 2, 5 << 13 | 0x123},
        {"no offload", plain, 0x20000000, 0, 34, 0x2B100000 | 60, 0, 0},
        {"segmented IPv6 with a tag", segmentedIpv6Vlan, 0x25000000 | (3000 - 74), 0, 70,
         0x6F100000 | 3000, 2, 7},
        {"segmented UDP over IPv4", uso, 0x26000000 | (3000 - 42), 24, 40, 0x2F100000 | 3000, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue.Reset();
        MakeQueue();
        queue->SendDispatch(c.record);
        ASSERT_EQ(queue->GetRingPosition(), 2u);
        const Bytes16 context = Descriptor(0);
        const Bytes16 data = Descriptor(1);
        EXPECT_EQ(Dword(context, 2), c.contextDword2);
        EXPECT_EQ(context.b[1], c.ipcso);
        EXPECT_EQ(context.b[5], c.tucso);
        EXPECT_EQ(Dword(data, 2), c.dataDword2);
        EXPECT_EQ(data.b[13], c.options);
        EXPECT_EQ(data.b[14] | data.b[15] << 8, c.vlan);
    }
}

TEST_F(ProductVaskHardwareTxQueueTest, AContextDescriptorIsWrittenOnlyWhenItChanges)
{
    MakeQueue();
    TxFragmentDescriptor first = Record(100, 1);
    first.checksumRequirements = {1, 0, 1};
    queue->SendDispatch(first);  // the first packet always writes one
    EXPECT_EQ(Counter(u"Context Descriptor Changed Count"), 1u);
    TxFragmentDescriptor like = first;
    like.fragmentIndex = 2;
    like.Length = 300;
    queue->SendDispatch(like);
    EXPECT_EQ(queue->GetRingPosition(), 3u);
    EXPECT_EQ(Counter(u"Context Descriptor Changed Count"), 1u);
    // Another layout with no checksum request still needs its own context.
    TxFragmentDescriptor plain = Record(100, 3, TxLayer3TypeIpv6, TxLayer4TypeUdp);
    queue->SendDispatch(plain);
    EXPECT_EQ(queue->GetRingPosition(), 5u);
    EXPECT_EQ(Counter(u"Context Descriptor Changed Count"), 2u);
    EXPECT_EQ(Descriptor(4).b[13], 0);
    EXPECT_EQ(Counter(u"Fragment Count"), 3u);
}

// A record after one it differs from in a single field gets the data
// descriptors (and context descriptor) a ring that never saw the first would
// give it: only a record like the last one but for its buffer, fragment and,
// unsegmented, length takes the last one's descriptors.
TEST_F(ProductVaskHardwareTxQueueTest, ARecordUnlikeTheLastInOneFieldGetsItsOwnDescriptors)
{
    TxFragmentDescriptor base = Segmented(9014, 1, 1460);
    base.vlanPresent = 1;
    base.vlanId = 10;
    const struct {
        const char* name;
        std::function<void(TxFragmentDescriptor&)> change;
    } cases[] = {
        {"only its buffer, fragment and length", [](TxFragmentDescriptor& r) {
             r.baseAddress += 0x40000;
             r.fragmentIndex = 2;
         }},
        {"another segmented length", [](TxFragmentDescriptor& r) { r.Length = 3000; }},
        {"another MSS", [](TxFragmentDescriptor& r) { r.segmentationRequirements.maximumSegmentSize = 1000; }},
        {"not segmented", [](TxFragmentDescriptor& r) {
             r.segmentationRequirements = {};
             r.Length = 1000;
             r.checksumRequirements = {1, 0, 1};
         }},
        {"another VLAN id", [](TxFragmentDescriptor& r) { r.vlanId = 11; }},
        {"no VLAN tag", [](TxFragmentDescriptor& r) { r.vlanPresent = 0, r.vlanId = 0; }},
        {"IPv6", [](TxFragmentDescriptor& r) { r.l3Type = TxLayer3TypeIpv6, r.layer3HeaderLength = 40; }},
        {"another layer-4 header", [](TxFragmentDescriptor& r) { r.layer4HeaderLength = 32; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TxFragmentDescriptor changed = base;
        c.change(changed);
        // What a ring that only ever saw the changed record writes.
        queue.Reset();
        MakeQueue(64, 256);
        queue->SendDispatch(changed);
        const ULONG alone = queue->GetRingPosition();
        std::vector<Bytes16> expected;
        for (ULONG slot = 0; slot < alone; ++slot) {
            expected.push_back(Descriptor(slot));
        }
        queue.Reset();
        MakeQueue(64, 256);
        queue->SendDispatch(base);
        const ULONG first = queue->GetRingPosition();
        queue->SendDispatch(changed);
        // The context descriptor is written again only when it differs.
        const bool sameContext = std::memcmp(Slot(0), expected[0].b, 16) == 0;
        ASSERT_EQ(queue->GetRingPosition() - first, alone - (sameContext ? 1 : 0));
        for (ULONG slot = first, k = sameContext ? 1 : 0; slot < queue->GetRingPosition(); ++slot, ++k) {
            EXPECT_EQ(std::memcmp(Slot(slot), expected[k].b, 16), 0) << slot;
        }
        // The first record once more: its own context descriptor again when
        // the other's differs, then its data descriptors.
        const ULONG again = queue->GetRingPosition();
        queue->SendDispatch(base);
        ASSERT_EQ(queue->GetRingPosition() - again, first - (sameContext ? 1 : 0));
        for (ULONG slot = again, k = sameContext ? 1 : 0; slot < queue->GetRingPosition(); ++slot, ++k) {
            EXPECT_EQ(std::memcmp(Slot(slot), Slot(k), 16), 0) << slot;
        }
    }
}

TEST_F(ProductVaskHardwareTxQueueTest, AHeaderSumOfZeroModulo256EndsTheIpHeaderAt0xFFFF)
{
    MakeQueue();
    TxFragmentDescriptor record = Record(600, 1);
    record.layer2HeaderLength = 0;
    record.layer3HeaderLength = 256;
    queue->SendDispatch(record);
    const Bytes16 context = Descriptor(0);
    EXPECT_EQ(context.b[2] | context.b[3] << 8, 0xFFFF);
    EXPECT_EQ(context.b[4], 0);
}

TEST_F(ProductVaskHardwareTxQueueTest, ASegmentedPacketLongerThanTheFirstDescriptorLengthIsSplit)
{
    MakeQueue(64, 256);
    EXPECT_TRUE(queue->IsLsoWorkaroundEnabled());
    queue->SendDispatch(Segmented(256, 1, 100));  // as long as the first descriptor: not split
    EXPECT_EQ(queue->GetRingPosition(), 2u);
    queue->SendDispatch(Segmented(257, 2, 100));
    ASSERT_EQ(queue->GetRingPosition(), 5u);  // its own context (another payload length), two data descriptors
    const Bytes16 first = Descriptor(3);
    const Bytes16 second = Descriptor(4);
    EXPECT_EQ(Dword(first, 2), 0x22100000u | 0x04000000u | 256u);
    EXPECT_EQ(Address(first), 0x12345678000ull + 2 * 0x1000);
    EXPECT_EQ(first.b[13], 3);
    EXPECT_EQ(Dword(second, 2), 0x2B100000u | 0x04000000u | 1u);
    EXPECT_EQ(Address(second), 0x12345678000ull + 2 * 0x1000 + 256);
    EXPECT_EQ(second.b[13], 3);
    // A packet that is not segmented is never split.
    queue->SendDispatch(Record(1000, 3));
    EXPECT_EQ(queue->GetRingPosition(), 7u);
}

// The setting was read by a copy of its name: with no memory for texts while
// the queue was made at a D0 entry, it read as absent and large sends went
// out unsplit although the controller needs the split.
TEST_F(ProductVaskHardwareTxQueueTest, TheSplitSettingIsReadWhenNoTextCanBeCopied)
{
    ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"LsoWorkaroundFirstDescriptorLength"), 256,
                                                AccessMode::WR, 0),
              STATUS_SUCCESS);
    queue = kstd::MakeShared<ProductVaskHardwareTxQueue>(sc_testTag, storeRoot.Get(), 0);
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    platform::pool::FailTag(kstd::sc_stringPoolTag);
    const NTSTATUS configured = queue->Configure(64, Callback());
    platform::pool::ClearFailures();
    ASSERT_EQ(configured, STATUS_SUCCESS);
    EXPECT_TRUE(queue->IsLsoWorkaroundEnabled());
}

TEST_F(ProductVaskHardwareTxQueueTest, WithoutTheSettingNoPacketIsSplit)
{
    MakeQueue();
    EXPECT_FALSE(queue->IsLsoWorkaroundEnabled());
    queue->SendDispatch(Segmented(9000, 1, 1460));
    EXPECT_EQ(queue->GetRingPosition(), 2u);
}

TEST_F(ProductVaskHardwareTxQueueTest, StartTellsTheControllerTheRingAndStopTakesItAway)
{
    queue = kstd::MakeShared<ProductVaskHardwareTxQueue>(sc_testTag, storeRoot.Get(), 1);
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    EXPECT_EQ(queue->Start(), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(queue->Configure(128, Callback()), STATUS_SUCCESS);
    TxRing(1).SetHead(9);
    ASSERT_EQ(queue->Start(), STATUS_SUCCESS);
    EXPECT_EQ(TxRing(1).DescriptorCount(), 128u);
    EXPECT_EQ(TxRing(1).Head(), 0u);
    EXPECT_EQ(TxRing(1).Tail(), 0u);
    std::vector<uint8_t> ring(128 * 16);
    EXPECT_TRUE(platform::dma::DeviceRead(TxRing(1).BaseAddress(), ring.data(), ring.size()));
    queue->Stop();
    EXPECT_EQ(TxRing(1).DescriptorCount(), 0u);
}

// A started ring whose transmitter nobody switched on never sends: the ring
// holds the transmitter through the gate while it is started.
TEST_F(ProductVaskHardwareTxQueueTest, AStartedRingHoldsTheTransmitterOnUntilItStops)
{
    queue = kstd::MakeShared<ProductVaskHardwareTxQueue>(sc_testTag, storeRoot.Get(), 1);
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    ASSERT_EQ(queue->Configure(128, Callback()), STATUS_SUCCESS);
    ASSERT_EQ(queue->Start(), STATUS_SUCCESS);
    EXPECT_EQ(gate->calls, std::vector<std::u16string>{u"Enable Hardware Tx Queue 1"});
    queue->Stop();
    EXPECT_EQ(gate->calls, (std::vector<std::u16string>{u"Enable Hardware Tx Queue 1", u"Disable Hardware Tx Queue 1"}));

    gate->calls.clear();
    gate->status = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(queue->Start(), STATUS_DEVICE_NOT_READY);
}

TEST_F(ProductVaskHardwareTxQueueTest, AScanOfARingWithNothingWrittenFails)
{
    MakeQueue();
    ULONG index = 99;
    EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(index, 99u);
    EXPECT_EQ(Counter(u"Get Last Transmitted Called While Queue Empty Counter"), 1u);
}

TEST_F(ProductVaskHardwareTxQueueTest, TheScanFindsTheNewestFinishedPacketBehindTheHead)
{
    MakeQueue();
    queue->SendDispatch(Record(100, 10));  // slots 0 (context) and 1
    queue->SendDispatch(Record(100, 11));  // slot 2
    queue->SendDispatch(Record(100, 12));  // slot 3
    queue->UpdateTail();
    ULONG index = 0;
    // The head at the tail and the slot before it finished.
    Finish(1);
    Finish(2);
    Finish(3);
    SetHead(4);
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 12u);
    EXPECT_EQ(queue->GetHwHead(), 4u);
}

TEST_F(ProductVaskHardwareTxQueueTest, ADoneBitNotYetWrittenIsPassedForAnOlderFinishedPacket)
{
    MakeQueue();
    queue->SendDispatch(Record(100, 10));
    queue->SendDispatch(Record(100, 11));
    queue->SendDispatch(Record(100, 12));
    queue->UpdateTail();
    Finish(1);
    SetHead(4);  // slots 2 and 3 fetched, their done bits still to come
    ULONG index = 0;
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 10u);
    Finish(3);
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 12u);
}

TEST_F(ProductVaskHardwareTxQueueTest, AScanNeverReportsASlotTwice)
{
    MakeQueue();
    queue->SendDispatch(Record(100, 10));
    queue->UpdateTail();
    Finish(1);
    SetHead(2);
    ULONG index = 0;
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 10u);
    // Nothing new: the same finished slot is not reported again.
    index = 0;
    EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(index, 0u);
    queue->SendDispatch(Record(100, 11));
    queue->UpdateTail();
    EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL);
    Finish(2);
    SetHead(3);
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 11u);
}

TEST_F(ProductVaskHardwareTxQueueTest, AHeadOutsideTheHandedOverSlotsReportsNothing)
{
    MakeQueue(16);
    for (ULONG i = 0; i < 12; ++i) {
        queue->SendDispatch(Record(100, i));  // slots 0 to 12
    }
    queue->UpdateTail();
    for (ULONG slot = 1; slot <= 12; ++slot) {
        Finish(slot);
    }
    SetHead(6);
    ULONG index = 0;
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 4u);
    // Slots 13 to 15 are stale, and a removed device reads all ones: neither is a head.
    for (ULONG head : {14u, 0xFFFFFFFFu, 5u}) {
        SetHead(head);
        EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL) << head;
    }
    SetHead(13);
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 11u);
}

TEST_F(ProductVaskHardwareTxQueueTest, TheFreeSlotsAreWhatTheControllerHasFinishedLessOne)
{
    MakeQueue(16);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 15u);
    queue->SendDispatch(Record(100, 1));
    queue->SendDispatch(Record(100, 2));
    queue->UpdateTail();
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 12u);
    // Fetched is not finished: the done bit may still be written into the slot.
    SetHead(3);
    ULONG index = 0;
    EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 12u);
    Finish(1);
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 14u);
    Finish(2);
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 15u);
}

TEST_F(ProductVaskHardwareTxQueueTest, AfterACancelNothingHeldIsReportedAndItsSlotsFreeOnceTheHeadPasses)
{
    MakeQueue(16);
    for (ULONG i = 0; i < 4; ++i) {
        queue->SendDispatch(Record(100, i));  // slots 0 to 4
    }
    queue->UpdateTail();
    queue->SendDispatch(Record(100, 9));  // written, never handed over
    SetHead(2);
    queue->Cancel();
    EXPECT_EQ(queue->GetRingPosition(), 5u);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 10u);
    Finish(1);
    Finish(4);
    ULONG index = 0;
    EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 12u);
    SetHead(5);
    EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 15u);
    // The next packet writes its context again and is reported as usual.
    queue->SendDispatch(Record(100, 20));
    EXPECT_EQ(queue->GetRingPosition(), 7u);
    queue->UpdateTail();
    Finish(6);
    SetHead(7);
    ASSERT_EQ(queue->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 20u);
}

TEST_F(ProductVaskHardwareTxQueueTest, TheContextDescriptorIsWrittenAgainAfterTheRingIsConfiguredAgain)
{
    MakeQueue();
    TxFragmentDescriptor record = Record(100, 1);
    record.checksumRequirements = {1, 0, 1};
    queue->SendDispatch(record);
    queue->Deconfigure();
    const auto& current = queue->GetCurrentTxContextDescriptor();
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(&current.contextDescriptor, zero, 16), 0);
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SendDispatch(record);
    ASSERT_EQ(queue->GetRingPosition(), 2u);
    EXPECT_EQ(Dword(Descriptor(0), 2), 0x21000000u);
    EXPECT_EQ(Descriptor(1).b[13], 3);
    EXPECT_EQ(Counter(u"Context Descriptor Changed Count"), 2u);

    // Configured again without a deconfigure in between: the same.
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SendDispatch(record);
    EXPECT_EQ(queue->GetRingPosition(), 2u);
    EXPECT_EQ(Counter(u"Context Descriptor Changed Count"), 3u);
    ULONG index = 0;
    EXPECT_EQ(queue->LastTransmittedScan(index), STATUS_UNSUCCESSFUL);
}

TEST_F(ProductVaskHardwareTxQueueTest, AFailedConfigureIsReportedAndReadsNoSetting)
{
    queue = kstd::MakeShared<ProductVaskHardwareTxQueue>(sc_testTag, storeRoot.Get(), 0);
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    interrupts->refuse = true;
    EXPECT_EQ(queue->Configure(64, Callback()), STATUS_DEVICE_NOT_READY);
    bool reported = false;
    for (const std::u16string& message : log->Messages()) {
        reported |= message.find(u"__super::Configure(queueLength, kstd::move(txPacketsTransmittedCallback)) Failed "
                                 u"with status 0xC00000A3") != std::u16string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(queue->GetFreeDescriptorCount(), 0u);
    queue->Deconfigure();
}

TEST_F(ProductVaskHardwareTxQueueTest, TheDumpShowsTheContextDescriptorAndItsRecord)
{
    MakeQueue();
    queue->SendDispatch(Segmented(9014, 5, 1460));
    // The dump's copy follows with the batch's tail write.
    queue->UpdateTail();
    DumpRecorder dump;
    queue->Dump(dump);
    for (const char16_t* line :
         {u"Context Descriptor\n", u"&m_currentTxContextDescriptor.contextDescriptor->cmd_and_length = 0x27002300\n",
          u"&m_currentTxContextDescriptor.contextDescriptor.lower_setup.ip_fields->ipcso = 0x18\n",
          u"&m_currentTxContextDescriptor.contextDescriptor.tcp_seg_setup.fields->mss = 0x5B4\n", u"tucso = 0x32\n",
          u"Current Fragment Descriptor\n", u"fragmentIndex = 5\n", u"Segmentation offload Type: LSO IPv4\n"}) {
        EXPECT_NE(dump.text.find(line), std::u16string::npos) << dump.text.size();
    }
}

// What is worked out once for a kind of record and handed back with each like
// record: every like record (other lengths, addresses, fragments and tags,
// across a split and a payload length that changes the context) gets the
// descriptors and the context changes it gets on its own.
TEST_F(ProductVaskHardwareTxQueueTest, ARecordSentAsPreparedForALikeOneGetsTheDescriptorsItGetsOnItsOwn)
{
    auto tagged = [](TxFragmentDescriptor record, USHORT vlanId = 100, USHORT priority = 5) {
        record.vlanPresent = 1;
        record.vlanId = vlanId;
        record.priority = priority;
        return record;
    };
    auto checksummed = [](TxFragmentDescriptor record) {
        record.checksumRequirements.ipv4 = 1;
        record.checksumRequirements.tcp = 1;
        return record;
    };
    auto udp = [](TxFragmentDescriptor record) {
        record.checksumRequirements.udp = 1;
        return record;
    };
    const std::vector<std::vector<TxFragmentDescriptor>> kinds = {
        {checksummed(Record(64, 1)), checksummed(Record(1514, 2)), checksummed(Record(60, 3))},
        {udp(tagged(Record(128, 4, TxLayer3TypeIpv6, TxLayer4TypeUdp))),
         udp(tagged(Record(1000, 5, TxLayer3TypeIpv6, TxLayer4TypeUdp), 4094, 7))},
        // Runs of one length whose tags alone differ, one of them a priority
        // without a VLAN.
        {checksummed(tagged(Record(64, 15), 1, 0)), checksummed(tagged(Record(64, 16), 2, 0)),
         checksummed(tagged(Record(64, 17), 0, 3)), checksummed(tagged(Record(64, 18), 0xFFF, 7))},
        {tagged(Segmented(9000, 19, 1448), 10), tagged(Segmented(9000, 20, 1448), 11, 1),
         tagged(Segmented(9000, 21, 1448), 11, 1), tagged(Segmented(200, 22, 1448), 12, 2),
         tagged(Segmented(200, 23, 1448), 13, 2)},
        {Record(200, 6, TxLayer3TypeUnspecified, TxLayer4TypeUnspecified), Record(90, 7, TxLayer3TypeUnspecified,
                                                                                   TxLayer4TypeUnspecified)},
        {Segmented(64000, 8, 1448), Segmented(64000, 9, 1448), Segmented(9000, 10, 1448), Segmented(200, 11, 1448),
         Segmented(9000, 12, 1448)},
        {tagged(Segmented(30000, 13, 1200, TxSegmentationTypeUsoIpv6)),
         tagged(Segmented(257, 14, 1200, TxSegmentationTypeUsoIpv6))},
    };
    for (const ULONG firstDescriptorLength : {0u, 256u}) {
        SCOPED_TRACE(firstDescriptorLength);
        ASSERT_NO_FATAL_FAILURE(MakeQueue(256, firstDescriptorLength, 0));
        const kstd::SharedPointer<ProductVaskHardwareTxQueue> alone = queue;
        ASSERT_NO_FATAL_FAILURE(MakeQueue(256, firstDescriptorLength, 1));
        const kstd::SharedPointer<ProductVaskHardwareTxQueue> prepared = queue;
        // Each kind twice in turn, so that the held context differs when a
        // kind comes back: first each kind's records handed over in one call,
        // then every kind's in one call, and last each record on its own.
        std::vector<TxPreparedDispatch> works(kinds.size());
        for (size_t k = 0; k < kinds.size(); ++k) {
            prepared->PrepareDispatch(TxRecordKind::Of(kinds[k][0]), works[k]);
        }
        auto sendOf = [&works](size_t kind, const TxFragmentDescriptor& record) {
            return TxPreparedSend::Of(works[kind], record);
        };
        for (int round = 0; round < 3; ++round) {
            std::vector<TxPreparedSend> all;
            for (size_t k = 0; k < kinds.size(); ++k) {
                std::vector<TxPreparedSend> sends;
                for (const TxFragmentDescriptor& record : kinds[k]) {
                    alone->SendDispatch(record);
                    sends.push_back(sendOf(k, record));
                }
                if (round == 0) {
                    prepared->SendPrepared(sends.data(), static_cast<ULONG>(sends.size()));
                } else if (round == 2) {
                    for (const TxPreparedSend& send : sends) {
                        prepared->SendPrepared(&send, 1);
                    }
                }
                all.insert(all.end(), sends.begin(), sends.end());
            }
            if (round == 1) {
                prepared->SendPrepared(all.data(), static_cast<ULONG>(all.size()));
            }
        }
        const ULONG written = alone->GetRingPosition();
        ASSERT_EQ(prepared->GetRingPosition(), written);
        const auto* aloneBytes = static_cast<const uint8_t*>(alone->GetHardwareDescriptors());
        const auto* preparedBytes = static_cast<const uint8_t*>(prepared->GetHardwareDescriptors());
        for (ULONG slot = 0; slot < written; ++slot) {
            EXPECT_EQ(std::memcmp(aloneBytes + 16 * slot, preparedBytes + 16 * slot, 16), 0) << slot;
        }
        queue = alone;
        const ULONG changes = Counter(u"Context Descriptor Changed Count");
        const ULONG fragments = Counter(u"Fragment Count");
        queue = prepared;
        EXPECT_EQ(Counter(u"Context Descriptor Changed Count"), changes);
        EXPECT_EQ(Counter(u"Fragment Count"), fragments);
        // The record the held context was written for, as the dump shows it.
        const auto& aloneHeld = alone->GetCurrentTxContextDescriptor();
        const auto& preparedHeld = prepared->GetCurrentTxContextDescriptor();
        EXPECT_EQ(std::memcmp(&aloneHeld.contextDescriptor, &preparedHeld.contextDescriptor,
                              sizeof(aloneHeld.contextDescriptor)),
                  0);
        EXPECT_EQ(aloneHeld.FragmentDescriptor().fragmentIndex, preparedHeld.FragmentDescriptor().fragmentIndex);
        EXPECT_EQ(aloneHeld.FragmentDescriptor().baseAddress, preparedHeld.FragmentDescriptor().baseAddress);
        EXPECT_EQ(aloneHeld.FragmentDescriptor().Length, preparedHeld.FragmentDescriptor().Length);
        EXPECT_EQ(aloneHeld.FragmentDescriptor().segmentationRequirements.segmentationType,
                  preparedHeld.FragmentDescriptor().segmentationRequirements.segmentationType);
        EXPECT_EQ(aloneHeld.FragmentDescriptor().vlanId, preparedHeld.FragmentDescriptor().vlanId);
        EXPECT_EQ(aloneHeld.FragmentDescriptor().priority, preparedHeld.FragmentDescriptor().priority);
    }
}

// A run of like records handed over at once that meets the ring's end goes
// on at its first slot: every descriptor as the records sent one by one
// leave it, and the scan finds the run's last record in the slot it wrapped to.
TEST_F(ProductVaskHardwareTxQueueTest, ARunOfLikeRecordsAcrossTheRingsEndGoesOnAtItsFirstSlot)
{
    ASSERT_NO_FATAL_FAILURE(MakeQueue(16, 0, 0));
    const kstd::SharedPointer<ProductVaskHardwareTxQueue> alone = queue;
    ASSERT_NO_FATAL_FAILURE(MakeQueue(16, 0, 1));
    const kstd::SharedPointer<ProductVaskHardwareTxQueue> prepared = queue;
    TxPreparedDispatch work;
    prepared->PrepareDispatch(TxRecordKind::Of(Record(100, 0)), work);
    // A context and eleven data descriptors: both rings at slot 12.
    for (ULONG fragment = 0; fragment < 12 - 1; ++fragment) {
        alone->SendDispatch(Record(100, fragment));
        prepared->SendDispatch(Record(100, fragment));
    }
    ASSERT_EQ(prepared->GetRingPosition(), 12u);
    std::vector<TxPreparedSend> run;
    for (ULONG fragment = 20; fragment < 27; ++fragment) {
        const TxFragmentDescriptor record = Record(static_cast<USHORT>(60 + fragment), fragment);
        alone->SendDispatch(record);
        run.push_back(TxPreparedSend::Of(work, record));
    }
    prepared->SendPrepared(run.data(), static_cast<ULONG>(run.size()));
    ASSERT_EQ(alone->GetRingPosition(), 3u);
    EXPECT_EQ(prepared->GetRingPosition(), 3u);
    const auto* aloneBytes = static_cast<const uint8_t*>(alone->GetHardwareDescriptors());
    const auto* preparedBytes = static_cast<const uint8_t*>(prepared->GetHardwareDescriptors());
    for (ULONG slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(std::memcmp(aloneBytes + 16 * slot, preparedBytes + 16 * slot, 16), 0) << slot;
    }
    prepared->UpdateTail();
    Finish(2);
    TxRing(1).SetHead(3);
    ULONG index = 0;
    ASSERT_EQ(prepared->LastTransmittedScan(index), STATUS_SUCCESS);
    EXPECT_EQ(index, 26u);
}

}  // namespace
