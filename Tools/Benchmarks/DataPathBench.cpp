/*
 * Drives the adapter's transmit and receive queues through the class extension's advance callback
 * while playing the controller by hand in plain memory. Beside them it runs a floor: a minimal
 * data path of its own on ring 1's registers, which posts and completes descriptors for the same
 * ring entries. SetUp builds the window, the configuration store, the product hardware, the
 * adapter and the queues, in that order. ReadQueues then takes the rings, extensions and
 * descriptor memory that the later steps use. A case calls PrepareTransmit or PrepareReceive once,
 * then the batch methods of the queue and of the floor on each iteration, and the WasClean checks
 * at the end; TearDown hands everything back and releases it. The queue-creation callbacks find
 * the bench through a file-level pointer that SetUp sets and TearDown clears, so only one bench
 * can be set up at a time.
 */
#include "DataPathBench.h"

#include <cstdio>
#include <cstring>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/RegisterWindows.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "StandardLibrary/Move.h"
#include "Platform/Wdf.h"
#include "Support/AdapterStart.h"

namespace benchmarks {

namespace {

// A 128 KiB window. SetUp adds plain memory at this bus address, and BuildHardware maps the
// register accessor at the same address and length.
constexpr ULONG sc_windowLength = 0x20000;
constexpr uint64_t sc_windowBusAddress = 0xF0100000;
// The registers of transmit ring 0 and receive ring 0, from the controller's
// register table; the floors use those of ring 1, which nothing else touches.
constexpr ULONG sc_txHead = 0x3810;
constexpr ULONG sc_txTail = 0x3818;
constexpr ULONG sc_floorTxHead = 0x3910;
constexpr ULONG sc_floorTxTail = 0x3918;
// The length register of receive ring 0. TearDown zeroes it before it destroys the data path.
constexpr ULONG sc_rxLength = 0x2808;
constexpr ULONG sc_rxHead = 0x2810;
constexpr ULONG sc_rxTail = 0x2818;
constexpr ULONG sc_floorRxHead = 0x2910;
constexpr ULONG sc_floorRxTail = 0x2918;

// Every descriptor is 16 bytes, whether data, context or posted receive. StoreDescriptor asserts
// this for each type it writes.
constexpr ULONG sc_descriptorSize = 16;
// Transmit descriptor, dword 2: "report status"; byte 12: the status, bit 0 done.
constexpr ULONG sc_txReportStatus = 0x08000000;
constexpr ULONG sc_txStatusOffset = 12;
constexpr UCHAR sc_txDone = 0x01;
// Data descriptor command of a frame's only or last descriptor, and of the
// first of two; packet options: IP and TCP/UDP checksums.
constexpr ULONG sc_txDataLast = 0x2B100000;
constexpr ULONG sc_txDataFirst = 0x22100000;
constexpr UCHAR sc_txChecksumOptions = 0x03;
// Transmit data descriptor command: insert the VLAN tag of the special field.
constexpr ULONG sc_txInsertTag = 0x40000000;
// Transmit context descriptor command: extended, TCP, segmentation.
constexpr ULONG sc_txContext = 0x20000000;
constexpr ULONG sc_txContextTcp = 0x01000000;
constexpr ULONG sc_txContextSegment = 0x04000000;
// Receive write-back: status word at byte 8 (done, end of packet, TCP/UDP and
// IPv4 checksummed, packet type 1: IPv4), length at 12, VLAN tag at 14.
constexpr ULONG sc_rxWriteBackStatus = 0x1 | 0x2 | 0x20 | 0x40 | (1u << 16);
// The same for UDP (bit 4 beside bit 5), for TCP/IPv6 (no IPv4 checksum,
// packet type 5), a frame whose tag was stripped (bit 3) and one whose TCP
// checksum is wrong (bit 29).
constexpr ULONG sc_rxStatusUdp = 0x10;
constexpr ULONG sc_rxWriteBackStatusIpv6 = 0x1 | 0x2 | 0x20 | (5u << 16);
constexpr ULONG sc_rxStatusTagStripped = 0x08;
constexpr ULONG sc_rxStatusLayer4ChecksumError = 1u << 29;
// Only the varied receive floor reads this bit, where it turns the IPv4 result from valid to
// invalid.
constexpr ULONG sc_rxStatusIpv4ChecksumError = 1u << 30;
constexpr ULONG sc_rxStatusOffset = 8;
constexpr ULONG sc_rxLengthOffset = 12;
// The buffer size that the adapter's receive capabilities ask for, and the capacity given to every
// receive fragment and to every floor fragment.
constexpr ULONG sc_rxBufferSize = 2048;

// SetUp writes this to the configuration store as the first-descriptor keyword, and the floor uses
// it to split a large send: the first data descriptor carries this many bytes and the second
// carries the rest.
constexpr USHORT sc_lsoFirstDescriptorLength = 256;
// The logical address of entry 0's buffer. Entry i's buffer is this plus i times 64 KiB, and the
// queues' rings and the floors use the same addresses.
constexpr UINT64 sc_bufferBase = 0x100000000ull;

// Set by SetUp and cleared by TearDown. CreateTxQueue and CreateRxQueue are static callbacks with
// no context of their own, so they reach the bench through this pointer.
DataPathBench* g_current = nullptr;

// Reports a failed call with its status in hex and returns whether the call succeeded, so that
// set-up steps can be chained with || on its negation.
bool Check(NTSTATUS status, const char* what)
{
    if (status != STATUS_SUCCESS) {
        std::fprintf(stderr, "DataPathBench: %s failed with status 0x%08X\n", what, static_cast<unsigned>(status));
        return false;
    }
    return true;
}

// The overload for objects that may not have been made, such as a null shared pointer converted to
// bool.
bool Check(bool made, const char* what)
{
    if (!made) {
        std::fprintf(stderr, "DataPathBench: %s could not be made\n", what);
    }
    return made;
}

// The query asks for version 1 of the named extension. The result starts zeroed, and ReadQueues
// goes on only if every extension it takes is Enabled.
NET_EXTENSION TxExtension(NETPACKETQUEUE queue, PCWSTR name, NET_EXTENSION_TYPE type)
{
    NET_EXTENSION_QUERY query;
    NET_EXTENSION_QUERY_INIT(&query, name, 1, type);
    NET_EXTENSION extension{};
    NetTxQueueGetExtension(queue, &query, &extension);
    return extension;
}

NET_EXTENSION RxExtension(NETPACKETQUEUE queue, PCWSTR name, NET_EXTENSION_TYPE type)
{
    NET_EXTENSION_QUERY query;
    NET_EXTENSION_QUERY_INIT(&query, name, 1, type);
    NET_EXTENSION extension{};
    NetRxQueueGetExtension(queue, &query, &extension);
    return extension;
}

// The layout the non-varied receive floor gives a TCP frame: Ethernet 14, IPv4 without options 20
// and TCP 20 bytes of header.
NET_PACKET_LAYOUT TcpIpv4Layout()
{
    NET_PACKET_LAYOUT layout{};
    layout.Layer2Type = NetPacketLayer2TypeEthernet;
    layout.Layer3Type = NetPacketLayer3TypeIPv4NoOptions;
    layout.Layer4Type = NetPacketLayer4TypeTcp;
    layout.Layer2HeaderLength = 14;
    layout.Layer3HeaderLength = 20;
    layout.Layer4HeaderLength = 20;
    return layout;
}

// The same headers, with an 8-byte UDP header in place of the TCP header.
NET_PACKET_LAYOUT UdpIpv4Layout()
{
    NET_PACKET_LAYOUT layout = TcpIpv4Layout();
    layout.Layer4Type = NetPacketLayer4TypeUdp;
    layout.Layer4HeaderLength = 8;
    return layout;
}

// The mixes: a rotation or a random draw per entry, which the floors copy
// entry by entry too; so does the receive floor of tagged frames, for their tags.
bool IsVaried(FrameKind kind)
{
    // Only the fixed kinds return false. Every listed varied kind breaks out to true, and so does
    // any value outside the listed ones.
    switch (kind) {
    case FrameKind::Frame64:
    case FrameKind::Frame1514:
    case FrameKind::Lso:
    case FrameKind::Mixed64:
    case FrameKind::Idle:
        return false;
    case FrameKind::Rotation:
    case FrameKind::Random:
    case FrameKind::Pair:
    case FrameKind::LargeSendPair:
    case FrameKind::Four:
    case FrameKind::Five:
    case FrameKind::Eight:
    case FrameKind::Nine:
    case FrameKind::LsoLengths:
    case FrameKind::Mix32:
    case FrameKind::Mix64:
    case FrameKind::Mix64Zipf:
    case FrameKind::NoRepeat:
    case FrameKind::Fresh:
    case FrameKind::Tagged:
        break;
    }
    return true;
}

// The 802.1Q tag as the descriptors carry it.
USHORT TagWord(const NET_PACKET_IEEE8021Q& tag)
{
    // The priority goes in the top three bits, above a 12-bit VLAN: priority 5 on VLAN 100 gives
    // 0xA064. A zero word, which is priority 0 on VLAN 0, makes the floor insert no tag.
    return static_cast<USHORT>((tag.PriorityCodePoint << 13) | tag.VlanIdentifier);
}

// What the controller writes back for a frame: the status word.
ULONG WriteBackStatus(RxFrame frame)
{
    // Each frame adds its own bit to the TCP/IPv4 word. TCP/IPv6 has a word of its own without the
    // IPv4 checksum bit, and any unlisted value gets the plain TCP/IPv4 word.
    switch (frame) {
    case RxFrame::TcpIpv4:
        return sc_rxWriteBackStatus;
    case RxFrame::UdpIpv4:
        return sc_rxWriteBackStatus | sc_rxStatusUdp;
    case RxFrame::TcpIpv6:
        return sc_rxWriteBackStatusIpv6;
    case RxFrame::TaggedTcpIpv4:
        return sc_rxWriteBackStatus | sc_rxStatusTagStripped;
    case RxFrame::BadChecksumTcpIpv4:
        return sc_rxWriteBackStatus | sc_rxStatusLayer4ChecksumError;
    }
    return sc_rxWriteBackStatus;
}

bool IsIpv4Type(UINT32 layer3Type)
{
    return layer3Type == NetPacketLayer3TypeIPv4UnspecifiedOptions ||
           layer3Type == NetPacketLayer3TypeIPv4WithOptions || layer3Type == NetPacketLayer3TypeIPv4NoOptions;
}

bool IsIpv6Type(UINT32 layer3Type)
{
    return layer3Type == NetPacketLayer3TypeIPv6UnspecifiedExtensions ||
           layer3Type == NetPacketLayer3TypeIPv6WithExtensions || layer3Type == NetPacketLayer3TypeIPv6NoExtensions;
}

// Whether a received packet is what the controller wrote back for `frame`.
bool IndicatedAs(RxFrame frame, const NET_PACKET& packet, const NET_PACKET_CHECKSUM& checksum,
                 const NET_PACKET_IEEE8021Q& tag)
{
    // An IPv6 frame expects layer 3 as not checked, because its write-back has no IPv4 checksum
    // bit. Only the bad-checksum frame expects layer 4 to be invalid, and only UDP expects a UDP
    // layout.
    const bool ipv6 = frame == RxFrame::TcpIpv6;
    const UINT32 layer4 = frame == RxFrame::UdpIpv4 ? NetPacketLayer4TypeUdp : NetPacketLayer4TypeTcp;
    const UINT32 layer3Result = ipv6 ? NetPacketRxChecksumEvaluationNotChecked : NetPacketRxChecksumEvaluationValid;
    const UINT32 layer4Result = frame == RxFrame::BadChecksumTcpIpv4 ? NetPacketRxChecksumEvaluationInvalid
                                                                     : NetPacketRxChecksumEvaluationValid;
    // Any of the three IPv4 types, or any of the three IPv6 types, passes, so the check holds
    // whether or not the layout states options.
    if ((ipv6 ? !IsIpv6Type(packet.Layout.Layer3Type) : !IsIpv4Type(packet.Layout.Layer3Type)) ||
        packet.Layout.Layer4Type != layer4 || checksum.Layer3 != layer3Result || checksum.Layer4 != layer4Result) {
        return false;
    }
    // The tag is compared only for the tagged frame. Other frames pass whatever tag the extension
    // holds.
    return frame != RxFrame::TaggedTcpIpv4 ||
           (tag.PriorityCodePoint == sc_tagPriority && tag.VlanIdentifier == sc_tagVlan);
}

// The ring length for two batches in flight (one handed back while the next is posted).
UINT32 RingElementsFor(UINT32 batch)
{
    // Doubles until the ring holds four batches: a batch of 100 needs at least 400 entries.
    // Indices wrap with m_ringElements - 1 as a mask, which works only if sc_ringElements is a
    // power of two; doubling keeps it one.
    UINT32 elements = DataPathBench::sc_ringElements;
    while (elements < 4 * batch) {
        elements <<= 1;
    }
    return elements;
}

template <typename T>
void StoreDescriptor(UCHAR* descriptors, UINT32 slot, const T& value)
{
    static_assert(sizeof(T) == sc_descriptorSize, "descriptors are 16 bytes");
    // The descriptor is copied in with memcpy, so the packed structures need no alignment within
    // the ring's memory.
    std::memcpy(descriptors + SIZE_T(slot) * sc_descriptorSize, &value, sizeof(value));
}

#pragma pack(push, 1)
// Packed so that the 8-byte address, the command dword, the status and options bytes and the
// 16-bit special field fill exactly 16 bytes. FinishTransmit relies on this order to find the
// command at byte 8 and the status at byte 12.
struct TxDataDescriptor {
    UINT64 address;
    ULONG command;
    UCHAR status;
    UCHAR options;
    USHORT special;
};
#pragma pack(pop)

// A free receive buffer as posted. The 8 bytes after the address are later overwritten by the
// write-back, with the status at byte 8 and the length and tag at byte 12.
struct RxPostedDescriptor {
    UINT64 address;
    UINT64 reserved;
};

#pragma pack(push, 1)
// Checksum start, offset and end for IP (the ipcs fields) and for TCP/UDP (the tucs fields), then
// the command, status, total header length and MSS, packed into 16 bytes.
struct TxContextDescriptor {
    UCHAR ipcss;
    UCHAR ipcso;
    USHORT ipcse;
    UCHAR tucss;
    UCHAR tucso;
    USHORT tucse;
    ULONG command;
    UCHAR status;
    UCHAR headerLength;
    USHORT mss;
};
#pragma pack(pop)

// The context descriptors of a checksummed TCP/IPv4 and UDP/IPv4 frame
// (headers 14 + 20): extended, TCP bit for TCP, the checksum offsets.
constexpr TxContextDescriptor sc_floorContexts[2] = {
    {14, 24, 33, 34, 50, 0, 0x21000000, 0, 0, 0},
    {14, 24, 33, 34, 40, 0, 0x20000000, 0, 0, 0},
};

}  // namespace

// The adapter's part when the class extension destroys a queue.
class DataPathBench::DropQueue final : public net_adapter::NetAdapterQueue::OwnerCallback {
public:
    // Holds the bench by plain pointer. QueueCommon gives each queue one of these.
    explicit DropQueue(DataPathBench* bench) : m_bench(bench) {}
    void Invoke(net_adapter::NetAdapterQueue* queue) override
    {
        // The destroyed queue is matched by address against the queues the bench stored. A match
        // is uninitialized and released; any other queue is left alone.
        if (queue == m_bench->m_txQueue.Get()) {
            m_bench->m_txQueue->Uninitialize();
            m_bench->m_txQueue.Reset();
        } else if (queue == m_bench->m_rxQueue.Get()) {
            m_bench->m_rxQueue->Uninitialize();
            m_bench->m_rxQueue.Reset();
        }
    }

private:
    DataPathBench* m_bench;
};

bool DataPathBench::SetUp(UINT32 batch)
{
    g_current = this;
    // A batch of 0 takes the default sc_batch. The ring length follows from the batch, so both
    // must be fixed before BuildAdapter sets the adapter's capabilities.
    m_batch = batch == 0 ? sc_batch : batch;
    m_ringElements = RingElementsFor(m_batch);
    // What an earlier set-up left.
    m_rxPrimed = false;
    // Emptying the floors and the rings lets a second SetUp on the same bench start from position
    // 0, as the class extension's rings do.
    m_txFloor = FloorRings{};
    m_rxFloor = FloorRings{};
    m_txRing = Ring{};
    m_rxRing = Ring{};
    // Plain memory stands in for the register window, at the bus address BuildHardware maps.
    m_window = static_cast<PUCHAR>(platform::registers::AddMemoryWindow(sc_windowLength, sc_windowBusAddress));
    m_lockFactory = kstd::SharedPointer<LockFactory>(kstd::MakeShared<NoLockFactory>(sc_benchTag));
    m_store = kstd::MakeShared<AttributesStore>(sc_benchTag, kstd::SharedPointer<LockFactory>(m_lockFactory));
    // The keyword is written into the store before the root that carries the store, and the
    // product over it, are made.
    if (!Check(m_lockFactory && m_store, "the configuration store") ||
        !Check(m_store->AddOrUpdateUInt32Attribute(kstd::WString(u"LsoWorkaroundFirstDescriptorLength"),
                                                   sc_lsoFirstDescriptorLength, AccessMode::WR, 0),
               "the first-descriptor keyword")) {
        return false;
    }
    m_root = kstd::MakeShared<BenchRoot>(sc_benchTag, kstd::SharedPointer<AttributesStore>(m_store));
    if (!Check(bool(m_root), "the root")) {
        return false;
    }
    m_osServices = kstd::MakeShared<BenchOsServices>(sc_benchTag, m_root.Get());
    // Each step runs only if the one before it succeeded. The hardware must exist before the
    // adapter's queue callbacks take its rings, and the queues must exist before ReadQueues reads
    // them.
    return Check(bool(m_osServices), "the OS services") && BuildHardware() && BuildAdapter() && ReadQueues();
}

bool DataPathBench::BuildHardware()
{
    // This accessor is what BenchRegisterWindows hands the product as its BAR 0 window.
    m_accessor =
        kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(sc_benchTag, kstd::WString(u"BAR 0"), m_root.Get());
    if (!Check(bool(m_accessor), "the register accessor")) {
        return false;
    }
    PHYSICAL_ADDRESS bus;
    bus.QuadPart = static_cast<LONGLONG>(sc_windowBusAddress);
    // Mapped at the bus address of SetUp's memory window, over its full length.
    if (!Check(m_accessor->Map(bus, sc_windowLength), "mapping the register window") ||
        !Check(platform::netadapter::CreateDevice(&m_device), "the device")) {
        return false;
    }
    // The common-buffer factory gets a DMA enabler of its own on the device. It then serves the OS
    // resources as both the DMA enabler and the buffer factory.
    auto buffers = kstd::MakeShared<os_resources::CommonBufferFactory>(sc_benchTag, m_root.Get());
    if (!Check(bool(buffers), "the common-buffer factory") ||
        !Check(buffers->CreateDmaEnabler(m_device, WdfDmaProfileScatterGather64, 0x100000), "the DMA enabler")) {
        return false;
    }
    // The pool gets a lock but is never filled, because the benchmark plays the hardware without
    // interrupts.
    auto interrupts = kstd::MakeShared<os_resources::OsInterruptsPool>(sc_benchTag, m_root.Get());
    if (!Check(bool(interrupts), "the interrupts pool") ||
        !Check(interrupts->Initialize(kstd::SharedPointer<LockFactory>(m_lockFactory)), "the interrupts pool's lock")) {
        return false;
    }
    auto windows = kstd::MakeShared<BenchRegisterWindows>(sc_benchTag, m_accessor);
    auto resources = kstd::MakeShared<BenchOsResources>(
        sc_benchTag, kstd::SharedPointer<os_resources::MemoryMappedIoAccessorsProviderInterface>(windows),
        kstd::move(buffers), kstd::SharedPointer<os_resources::OsInterruptsPoolInterface>(interrupts));
    // Bind takes the hardware configuration before Assemble builds the product over the bench's
    // services and resources. Both rings that are created are ring 0.
    m_hardware = kstd::MakeShared<product_vask::ProductVaskHardwareAbstraction>(sc_benchTag, m_root.Get());
    kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface> txRing;
    kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> rxRing;
    if (!Check(windows && resources && m_hardware, "the product hardware") ||
        !Check(m_hardware->Bind(hardware_abstraction::MakeHardwareConfiguration()), "binding the configuration") ||
        !Check(m_hardware->Assemble(kstd::SharedPointer<os_services::OsServices>(m_osServices),
                                    kstd::SharedPointer<os_resources::OsResourcesInterface>(resources)),
               "assembling the product") ||
        !Check(m_hardware->CreateTxQueue(0, txRing), "the transmit ring") ||
        !Check(m_hardware->CreateRxQueue(0, rxRing), "the receive ring")) {
        return false;
    }
    // Its traffic report falls due once a second of the platform's clock,
    // which stands still here: once, at the first advance.
    m_hardwareTx = m_hardware->GetTxQueue(0);
    m_hardwareRx = m_hardware->GetRxQueue(0);
    // The offload objects are made and initialized here, but they are configured only in
    // BuildAdapter, once the queues exist.
    m_checksumOffload = kstd::MakeShared<net_adapter::NetAdapterChecksumOffload>(sc_benchTag, m_root.Get());
    m_segmentationOffload = kstd::MakeShared<net_adapter::NetAdapterSegmentationOffload>(sc_benchTag, m_root.Get());
    const kstd::SharedPointer<os_services::OsServices> services(m_osServices);
    if (!Check(m_checksumOffload && m_segmentationOffload, "the offload objects") ||
        !Check(m_checksumOffload->Initialize(services), "the checksum offload") ||
        !Check(m_segmentationOffload->Initialize(services), "the segmentation offload")) {
        return false;
    }
    return true;
}

bool DataPathBench::BuildAdapter()
{
    NETADAPTER_INIT* init = NetAdapterInitAllocate(m_device);
    NET_ADAPTER_DATAPATH_CALLBACKS datapath;
    // The class extension calls these static callbacks when the data path is created, and they
    // reach the bench through g_current.
    NET_ADAPTER_DATAPATH_CALLBACKS_INIT(&datapath, CreateTxQueue, CreateRxQueue);
    NetAdapterInitSetDatapathCallbacks(init, &datapath);
    const NTSTATUS status = NetAdapterCreate(init, nullptr, &m_adapter);
    // The init is freed whether or not NetAdapterCreate succeeded.
    NetAdapterInitFree(init);
    if (!Check(status, "NetAdapterCreate")) {
        return false;
    }
    WDF_DMA_ENABLER_CONFIG dmaConfig;
    // A second DMA enabler, made for the adapter's capabilities, with a maximum transfer of 64
    // KiB.
    WDF_DMA_ENABLER_CONFIG_INIT(&dmaConfig, WdfDmaProfileScatterGather64, 0x10000);
    if (!Check(WdfDmaEnablerCreate(m_device, &dmaConfig, nullptr, &m_enabler), "WdfDmaEnablerCreate")) {
        return false;
    }
    NET_ADAPTER_DMA_CAPABILITIES dma;
    NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, m_enabler);
    NET_ADAPTER_TX_CAPABILITIES tx;
    NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, 1);
    // Both fragment rings are asked for m_ringElements entries, the length that the floors and the
    // per-entry write-back tables are sized to.
    tx.FragmentRingNumberOfElementsHint = m_ringElements;
    NET_ADAPTER_RX_CAPABILITIES rx;
    NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, sc_rxBufferSize, 1, &dma);
    rx.FragmentRingNumberOfElementsHint = m_ringElements;
    NetAdapterSetDataPathCapabilities(m_adapter, &tx, &rx);
    // CreateDataPath is where the queue callbacks run. m_txQueue and m_rxQueue are set only by
    // StoreTxQueue and StoreRxQueue, so the check after it shows whether both queues came back.
    if (!Check(testing_support::StartAdapter(m_adapter), "NetAdapterStart") ||
        !Check(platform::netadapter::CreateDataPath(m_adapter), "the data path") ||
        !Check(m_txQueue && m_rxQueue, "the adapter's queues")) {
        return false;
    }
    // Everything the packets ask for is granted, to the queues that now exist.
    m_checksumOffload->SetTxConfiguration({true, true, true});
    m_checksumOffload->SetRxConfiguration({true, true, true});
    net_adapter::SegmentationOffloadConfiguration segmentation{};
    segmentation.lsoIpv4 = true;
    segmentation.lsoIpv6 = true;
    m_segmentationOffload->SetConfiguration(segmentation);
    return true;
}

NTSTATUS DataPathBench::CreateTxQueue(NETADAPTER, NETTXQUEUE_INIT* init)
{
    DataPathBench& bench = *g_current;
    net_adapter::NetAdapterQueueMaker::TxParts parts;
    // QueueCommon fails only when the owner callback cannot be made, which is why the status is
    // out of memory.
    if (!bench.QueueCommon(NetTxQueueInitGetQueueId(init), parts.common)) {
        return STATUS_NO_MEMORY;
    }
    // Ring 0 is used whatever queue id the init carries, because the hardware made only ring 0 in
    // each direction.
    parts.ring = kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>(bench.m_hardware->GetTxQueue(0));
    parts.checksumOffload = bench.m_checksumOffload;
    parts.segmentationOffload = bench.m_segmentationOffload;
    // 1514 bytes: an untagged Ethernet frame without its frame check sequence.
    parts.maxPacketLength = 1514;
    return net_adapter::NetAdapterQueueMaker::MakeTxQueue(init, kstd::move(parts), bench);
}

NTSTATUS DataPathBench::CreateRxQueue(NETADAPTER, NETRXQUEUE_INIT* init)
{
    DataPathBench& bench = *g_current;
    net_adapter::NetAdapterQueueMaker::RxParts parts;
    if (!bench.QueueCommon(NetRxQueueInitGetQueueId(init), parts.common)) {
        return STATUS_NO_MEMORY;
    }
    parts.ring = kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>(bench.m_hardware->GetRxQueue(0));
    parts.checksumOffload = bench.m_checksumOffload;
    return net_adapter::NetAdapterQueueMaker::MakeRxQueue(init, kstd::move(parts), bench);
}

bool DataPathBench::QueueCommon(UINT32 queueId, net_adapter::NetAdapterQueueMaker::Common& common)
{
    common.parent = m_root.Get();
    common.queueId = queueId;
    // Each queue gets its own DropQueue, through which the class extension's destruction of the
    // queue resets the bench's pointer to it.
    common.owner = kstd::MakeShared<DropQueue>(sc_benchTag, this);
    common.lockFactory = m_lockFactory;
    // The OS services are passed as the queue's adapter, held as a void shared pointer.
    common.adapter = kstd::SharedPointer<void>(m_osServices);
    return bool(common.owner);
}

NTSTATUS DataPathBench::StoreTxQueue(kstd::SharedPointer<net_adapter::NetAdapterTxQueue> queue)
{
    // A second queue in the same direction is refused, so a queue the bench still drives is never
    // replaced.
    if (m_txQueue) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    m_txQueue = kstd::move(queue);
    return STATUS_SUCCESS;
}

NTSTATUS DataPathBench::StoreRxQueue(kstd::SharedPointer<net_adapter::NetAdapterRxQueue> queue)
{
    if (m_rxQueue) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    m_rxQueue = kstd::move(queue);
    return STATUS_SUCCESS;
}

bool DataPathBench::ReadQueues()
{
    // Both queues are ring 0. The handles are what the advance callback is later called with.
    NETPACKETQUEUE tx = platform::netadapter::TxQueue(m_adapter, 0);
    NETPACKETQUEUE rx = platform::netadapter::RxQueue(m_adapter, 0);
    m_txHandle = tx;
    m_rxHandle = rx;
    const NET_RING_COLLECTION* txRings = NetTxQueueGetRingCollection(tx);
    const NET_RING_COLLECTION* rxRings = NetRxQueueGetRingCollection(rx);
    m_txPackets = NetRingCollectionGetPacketRing(txRings);
    m_txFragments = NetRingCollectionGetFragmentRing(txRings);
    m_rxPackets = NetRingCollectionGetPacketRing(rxRings);
    m_rxFragments = NetRingCollectionGetFragmentRing(rxRings);
    // Transmit needs logical addresses, checksums, segmentation and tags; receive needs addresses,
    // checksums and tags.
    m_txAddresses = TxExtension(tx, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME, NetExtensionTypeFragment);
    m_txChecksums = TxExtension(tx, NET_PACKET_EXTENSION_CHECKSUM_NAME, NetExtensionTypePacket);
    m_txGso = TxExtension(tx, NET_PACKET_EXTENSION_GSO_NAME, NetExtensionTypePacket);
    m_txTag = TxExtension(tx, NET_PACKET_EXTENSION_IEEE8021Q_NAME, NetExtensionTypePacket);
    m_rxAddresses = RxExtension(rx, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME, NetExtensionTypeFragment);
    m_rxChecksums = RxExtension(rx, NET_PACKET_EXTENSION_CHECKSUM_NAME, NetExtensionTypePacket);
    m_rxTag = RxExtension(rx, NET_PACKET_EXTENSION_IEEE8021Q_NAME, NetExtensionTypePacket);
    if (!Check(m_txAddresses.Enabled && m_txChecksums.Enabled && m_txGso.Enabled && m_txTag.Enabled &&
                   m_rxAddresses.Enabled && m_rxChecksums.Enabled && m_rxTag.Enabled,
               "the queues' extensions")) {
        return false;
    }
    // The real rings' descriptor memory belongs to the hardware queue, and the bench writes status
    // into it as the controller would.
    m_txRing.descriptors = static_cast<UCHAR*>(m_hardwareTx->GetHardwareDescriptors());
    m_txRing.mask = m_hardwareTx->GetQueueLengthMask();
    m_txRing.headRegister = sc_txHead;
    m_txRing.tailRegister = sc_txTail;
    m_rxRing.descriptors = static_cast<UCHAR*>(m_hardwareRx->GetHardwareDescriptors());
    m_rxRing.mask = m_hardwareRx->GetQueueLengthMask();
    m_rxRing.headRegister = sc_rxHead;
    m_rxRing.tailRegister = sc_rxTail;
    // A receive descriptor's entry is its slot within the fragment ring's
    // length: the two rings advance together from 0.
    if (!Check(((m_rxRing.mask + 1) % m_ringElements) == 0, "a receive ring of whole fragment rings")) {
        return false;
    }
    m_rxStatus.assign(m_ringElements, 0);
    m_rxLengthAndTag.assign(m_ringElements, 0);

    for (FloorRings* floor : {&m_txFloor, &m_rxFloor}) {
        // Both floors get per-entry tables as long as the fragment rings. The varied transmit
        // floor reads mss, tags and lastSlots, and the varied receive floor writes tags.
        floor->packets.assign(m_ringElements, NET_PACKET{});
        floor->fragments.assign(m_ringElements, NET_FRAGMENT{});
        floor->addresses.assign(m_ringElements, 0);
        floor->checksums.assign(m_ringElements, NET_PACKET_CHECKSUM{});
        floor->mss.assign(m_ringElements, 0);
        floor->tags.assign(m_ringElements, NET_PACKET_IEEE8021Q{});
        floor->lastSlots.assign(m_ringElements, 0);
        for (UINT32 index = 0; index < m_ringElements; ++index) {
            // These are the same addresses that PrepareTransmit and PrepareReceive give the
            // queues' fragments, 64 KiB apart.
            floor->addresses[index] = sc_bufferBase + UINT64(index) * 0x10000;
            floor->fragments[index].Capacity = sc_rxBufferSize;
        }
    }
    // The floors' descriptor rings live in ordinary memory and have as many slots as the hardware
    // rings. Their head and tail are ring 1's registers.
    m_txFloor.descriptors.assign(SIZE_T(m_txRing.mask + 1) * sc_descriptorSize, 0);
    m_rxFloor.descriptors.assign(SIZE_T(m_rxRing.mask + 1) * sc_descriptorSize, 0);
    // Each floor ring starts with its head at 0, as the real rings' head does after SetUp.
    m_txFloorRing = Ring{m_txFloor.descriptors.data(), m_txRing.mask, sc_floorTxHead, sc_floorTxTail, 0};
    m_rxFloorRing = Ring{m_rxFloor.descriptors.data(), m_rxRing.mask, sc_floorRxHead, sc_floorRxTail, 0};
    return true;
}

void DataPathBench::TearDown()
{
    // Only a running data path is handed back and destroyed. A set-up that failed earlier goes
    // straight to releasing what it made.
    if (m_adapter != nullptr && platform::netadapter::IsDataPathUp(m_adapter)) {
        if (m_txQueue && m_rxQueue) {
            HandBackEverything();
        }
        // The hardware's side of the receive DMA reset that the stop asks for.
        *Register(sc_rxLength) = 0;
        platform::netadapter::DestroyDataPath(m_adapter);
    }
    // References are dropped from the queues down to the hardware, then the register accessor is
    // unmapped and the device deleted. The memory window is removed last.
    m_txQueue.Reset();
    m_rxQueue.Reset();
    m_hardwareTx.Reset();
    m_hardwareRx.Reset();
    m_checksumOffload.Reset();
    m_segmentationOffload.Reset();
    m_hardware.Reset();
    if (m_accessor) {
        m_accessor->Unmap();
    }
    m_accessor.Reset();
    if (m_device != nullptr) {
        platform::device::Delete(m_device);
        m_device = nullptr;
    }
    m_adapter = nullptr;
    m_osServices.Reset();
    m_root.Reset();
    m_store.Reset();
    m_lockFactory.Reset();
    if (m_window != nullptr) {
        platform::registers::RemoveMemoryWindow(m_window);
        m_window = nullptr;
    }
    // Cleared only after the data path, whose creation calls the queue callbacks, is gone.
    g_current = nullptr;
}

void DataPathBench::AdvanceTransmit() const { net_adapter::NetAdapterQueue::EvtPacketQueueAdvance(m_txHandle); }

void DataPathBench::AdvanceReceive() const { net_adapter::NetAdapterQueue::EvtPacketQueueAdvance(m_rxHandle); }

void DataPathBench::HandBackEverything()
{
    // The hardware finishes what it holds, the driver hands it all back.
    FinishTransmit(m_txRing);
    AdvanceTransmit();
    WriteBackReceive(m_rxRing);
    AdvanceReceive();
    // The class extension saw the rings last when it started the queues,
    // empty at 0: they are empty again, and put where it left them.
    for (NET_RING* ring : {m_txPackets, m_txFragments, m_rxPackets, m_rxFragments}) {
        ring->BeginIndex = 0;
        ring->NextIndex = 0;
        ring->EndIndex = 0;
    }
}

// ---- The neighbours' side ---------------------------------------------------------

void DataPathBench::HandOver(NET_RING* ring, UINT32 count)
{
    // The OS side gives the driver count more entries by moving EndIndex: with a mask of 255, an
    // EndIndex of 250 plus 10 wraps to 4.
    ring->EndIndex = (ring->EndIndex + count) & ring->ElementIndexMask;
}

void DataPathBench::FinishTransmit(Ring& ring)
{
    // Plays the controller: everything from the last head up to the tail the driver wrote is
    // consumed at once. Only descriptors whose command asks for status get the done bit.
    const UINT32 tail = *Register(ring.tailRegister);
    for (UINT32 slot = ring.head; slot != tail; slot = (slot + 1) & ring.mask) {
        UCHAR* descriptor = ring.descriptors + SIZE_T(slot) * sc_descriptorSize;
        ULONG command;
        std::memcpy(&command, descriptor + 8, sizeof(command));
        if ((command & sc_txReportStatus) != 0) {
            descriptor[sc_txStatusOffset] |= sc_txDone;
        }
    }
    // The head follows the tail both in the bench's copy and in the head register that the driver
    // and the floor read.
    ring.head = tail;
    *Register(ring.headRegister) = tail;
}

void DataPathBench::WriteBackReceive(Ring& ring)
{
    // Every posted slot from head to tail gets the frame prepared for its entry, where the entry
    // is the slot masked to the fragment ring's length.
    const UINT32 tail = *Register(ring.tailRegister);
    const UINT32 entryMask = m_ringElements - 1;
    for (UINT32 slot = ring.head; slot != tail; slot = (slot + 1) & ring.mask) {
        UCHAR* descriptor = ring.descriptors + SIZE_T(slot) * sc_descriptorSize;
        // The length and tag are written before the status word that holds the done bit.
        std::memcpy(descriptor + sc_rxLengthOffset, &m_rxLengthAndTag[slot & entryMask], sizeof(ULONG));
        std::memcpy(descriptor + sc_rxStatusOffset, &m_rxStatus[slot & entryMask], sizeof(ULONG));
    }
    ring.head = tail;
    *Register(ring.headRegister) = tail;
}

// ---- Transmit ---------------------------------------------------------------------

bool DataPathBench::PrepareTransmit(FrameKind kind)
{
    // The hardware finishes what it holds; the driver hands it back.
    FinishTransmit(m_txRing);
    AdvanceTransmit();
    // The floor's outstanding packets are dropped, not completed: begin and next jump to end, and
    // completed jumps to the posting position, so the case starts with an empty floor.
    FinishTransmit(m_txFloorRing);
    m_txFloor.begin = m_txFloor.next = m_txFloor.end;
    m_txFloor.completed = m_txFloor.position;
    // All ones stands for no context yet, so the first varied packet's layout differs from it and
    // gets a context descriptor.
    m_txFloor.contextLayout = ~0ull;

    m_txKind = kind;
    // The kinds the case sends, each built once.
    bool built[sc_txCaseKinds] = {};
    // Each frame kind the case uses is built once, the first time an entry needs it. An unknown
    // kind or a failed build ends the preparation with false.
    for (UINT32 index = 0; index < m_ringElements; ++index) {
        const UINT32 which = TxFrameAt(kind, index);
        testing_support::TxKind txKind;
        if (!built[which] &&
            (!TxKindOf(kind, which, txKind) || !m_txFrames[which].Build(txKind, TxFrameLength(kind, which)))) {
            return false;
        }
        built[which] = true;
    }
    // Every entry of the rings is filled, not just one batch, so later batches hand over entries
    // as they stand without rewriting them.
    for (UINT32 index = 0; index < m_ringElements; ++index) {
        const TransmitFrame& frame = m_txFrames[TxFrameAt(kind, index)];
        const ULONG length = static_cast<ULONG>(frame.GetBytes().size());
        NET_PACKET* packet = NetRingGetPacketAtIndex(m_txPackets, index);
        *packet = NET_PACKET{};
        packet->Layout = frame.GetLayout();
        // Packet i always owns fragment i, so the packet ring and the fragment ring move in step.
        packet->FragmentIndex = index;
        packet->FragmentCount = 1;
        NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(m_txFragments, index);
        *fragment = NET_FRAGMENT{};
        fragment->ValidLength = length;
        fragment->Capacity = length;
        static_cast<NET_FRAGMENT_LOGICAL_ADDRESS*>(NetExtensionGetData(&m_txAddresses, index))->LogicalAddress =
            sc_bufferBase + UINT64(index) * 0x10000;
        auto* checksum = static_cast<NET_PACKET_CHECKSUM*>(NetExtensionGetData(&m_txChecksums, index));
        *checksum = frame.GetChecksum();
        auto* gso = static_cast<NET_PACKET_GSO*>(NetExtensionGetData(&m_txGso, index));
        *gso = NET_PACKET_GSO{};
        gso->Mss = frame.GetMss();
        *static_cast<NET_PACKET_IEEE8021Q*>(NetExtensionGetData(&m_txTag, index)) = frame.GetTag();

        // The floor keeps its own copy of each entry and reads it from its own tables, not from
        // the class extension's rings.
        m_txFloor.packets[index] = *packet;
        m_txFloor.fragments[index] = *fragment;
        m_txFloor.checksums[index] = *checksum;
        m_txFloor.mss[index] = frame.GetMss();
        m_txFloor.tags[index] = frame.GetTag();
    }
    return true;
}

void DataPathBench::TransmitBatch()
{
    // Advances with nothing to do are handed nothing.
    const UINT32 count = m_txKind == FrameKind::Idle ? 0 : m_batch;
    if (m_txKind == FrameKind::NoRepeat) {
        // Each packet on the next VLAN: a kind and its tag come again only
        // after 4094 packets. The decisions are of the kind, whatever its tag,
        // so they are found as in the mix of 64: the case shows that a tag of
        // its own costs a packet nothing more.
        const UINT32 mask = m_ringElements - 1;
        // The tags rewritten are those of the next entries to be handed over, starting at
        // EndIndex.
        for (UINT32 k = 0, index = m_txPackets->EndIndex; k < count; ++k, index = (index + 1) & mask) {
            auto* tag = static_cast<NET_PACKET_IEEE8021Q*>(NetExtensionGetData(&m_txTag, index));
            tag->VlanIdentifier = static_cast<UINT16>(1 + m_txNextVlan);
            // The VLAN runs from 1 to 4094 and then starts again: when m_txNextVlan is 4093 the
            // tag is 4094, and the next packet's tag is 1.
            m_txNextVlan = (m_txNextVlan + 1) % 4094;
        }
    }
    HandOver(m_txPackets, count);
    HandOver(m_txFragments, count);
    // After the driver posts, the controller consumes everything at once; the next batch's advance
    // finds the completions.
    AdvanceTransmit();
    FinishTransmit(m_txRing);
}

void DataPathBench::TransmitFloorBatch()
{
    FloorRings& floor = m_txFloor;
    const UINT32 mask = m_ringElements - 1;
    // end moves by a batch, just as EndIndex does for the queue, and every entry from next to end
    // is posted.
    floor.end = (floor.end + m_batch) & mask;
    // Post: one or two data descriptors per packet, built from its ring
    // entries; mixed traffic needs a context descriptor before each.
    const bool split = m_txKind == FrameKind::Lso;
    const bool mixed = m_txKind == FrameKind::Mixed64;
    const bool varied = IsVaried(m_txKind);
    for (; floor.next != floor.end; floor.next = (floor.next + 1) & mask) {
        if (varied) {
            PostVariedFloorPacket(floor.next);
            continue;
        }
        const NET_PACKET& packet = floor.packets[floor.next];
        const NET_FRAGMENT& fragment = floor.fragments[packet.FragmentIndex];
        const NET_PACKET_CHECKSUM& checksum = floor.checksums[floor.next];
        // The descriptor address is the entry's buffer plus the fragment's offset, which
        // PrepareTransmit set to 0.
        const UINT64 address = floor.addresses[packet.FragmentIndex] + fragment.Offset;
        const ULONG length = static_cast<ULONG>(fragment.ValidLength);
        // Asking for either checksum sets both the IP and the TCP/UDP option.
        const UCHAR options = (checksum.Layer3 | checksum.Layer4) != 0 ? sc_txChecksumOptions : 0;
        if (mixed) {
            StoreDescriptor(floor.descriptors.data(), floor.position,
                            sc_floorContexts[packet.Layout.Layer4Type == NetPacketLayer4TypeUdp ? 1 : 0]);
            floor.position = (floor.position + 1) & m_txFloorRing.mask;
        }
        if (split) {
            // A large send goes out as 256 bytes and then the rest: a 4000-byte frame posts 256
            // bytes at address and 3744 bytes at address + 256.
            StoreDescriptor(floor.descriptors.data(), floor.position,
                            TxDataDescriptor{address, sc_txDataFirst | sc_lsoFirstDescriptorLength, 0, options, 0});
            floor.position = (floor.position + 1) & m_txFloorRing.mask;
            StoreDescriptor(floor.descriptors.data(), floor.position,
                            TxDataDescriptor{address + sc_lsoFirstDescriptorLength,
                                             sc_txDataLast | (length - sc_lsoFirstDescriptorLength), 0, options, 0});
        } else {
            StoreDescriptor(floor.descriptors.data(), floor.position,
                            TxDataDescriptor{address, sc_txDataLast | length, 0, options, 0});
        }
        floor.position = (floor.position + 1) & m_txFloorRing.mask;
    }
    // One tail write covers the whole batch, followed by a barrier before the head is read.
    WRITE_REGISTER_ULONG(Register(sc_floorTxTail), floor.position);
    KeMemoryBarrier();
    // Complete: in ring order, every packet whose last descriptor the head
    // has passed and the hardware marked done.
    const UINT32 head = READ_REGISTER_ULONG(Register(sc_floorTxHead));
    // A packet takes two slots when it is split or has a context descriptor before it. From
    // completed 10, slot 11 must be done, and completed then moves to 12.
    const UINT32 perPacket = split || mixed ? 2 : 1;
    while (varied && floor.begin != floor.next) {
        const UINT32 last = floor.lastSlots[floor.begin];
        // Varied packets take differing numbers of slots, so each packet's last slot comes from
        // lastSlots, not from arithmetic.
        if ((floor.descriptors[SIZE_T(last) * sc_descriptorSize + sc_txStatusOffset] & sc_txDone) == 0) {
            break;
        }
        floor.begin = (floor.begin + 1) & mask;
    }
    // Completion stops at the first packet not yet done, or at the head. The done bits checked
    // here were set by the previous batch's FinishTransmit, as are the queue's completions.
    while (!varied && floor.begin != floor.next && floor.completed != head) {
        const UINT32 last = (floor.completed + perPacket - 1) & m_txFloorRing.mask;
        if ((floor.descriptors[SIZE_T(last) * sc_descriptorSize + sc_txStatusOffset] & sc_txDone) == 0) {
            break;
        }
        floor.completed = (last + 1) & m_txFloorRing.mask;
        floor.begin = (floor.begin + 1) & mask;
    }
    // The controller consumes this batch now, and the next call sees its completions.
    FinishTransmit(m_txFloorRing);
}

void DataPathBench::PostVariedFloorPacket(UINT32 index)
{
    FloorRings& floor = m_txFloor;
    const UINT32 slotMask = m_txFloorRing.mask;
    const NET_PACKET& packet = floor.packets[index];
    const NET_FRAGMENT& fragment = floor.fragments[packet.FragmentIndex];
    const NET_PACKET_CHECKSUM checksum = floor.checksums[index];
    const UINT32 mss = floor.mss[index];
    const UINT64 address = floor.addresses[packet.FragmentIndex] + fragment.Offset;
    const ULONG length = static_cast<ULONG>(fragment.ValidLength);
    UINT64 layout;
    // The layout's 8 bytes and the first byte of the checksum structure are compared as plain
    // numbers with those of the last context.
    std::memcpy(&layout, &packet.Layout, sizeof(layout));
    UINT8 checksumByte;
    std::memcpy(&checksumByte, &checksum, sizeof(checksumByte));
    // A context descriptor only where the offloads differ from the last one's.
    if (layout != floor.contextLayout || mss != floor.contextMss || checksumByte != floor.contextChecksum) {
        // Offsets come from the layout: with headers of 14, 20 and 20 bytes, layer 3 starts at 14,
        // layer 4 starts at 34, and the headers take 54 bytes.
        const ULONG layer3Start = packet.Layout.Layer2HeaderLength;
        const ULONG layer4Start = layer3Start + packet.Layout.Layer3HeaderLength;
        const ULONG headers = layer4Start + packet.Layout.Layer4HeaderLength;
        const bool udp = packet.Layout.Layer4Type == NetPacketLayer4TypeUdp;
        TxContextDescriptor context{};
        if (IsIpv4Type(packet.Layout.Layer3Type)) {
            // For IPv4 the checksum sits 10 bytes into the header, and the range ends at the byte
            // before layer 4: 14, 24 and 33 for a 20-byte header. Other layer 3 types leave the IP
            // fields at 0.
            context.ipcss = static_cast<UCHAR>(layer3Start);
            context.ipcso = static_cast<UCHAR>(layer3Start + 10);
            context.ipcse = static_cast<USHORT>(layer4Start - 1);
        }
        context.tucss = static_cast<UCHAR>(layer4Start);
        // The TCP checksum is 16 bytes in and the UDP checksum 6 bytes in, giving 50 or 40 when
        // layer 4 starts at 34.
        context.tucso = static_cast<UCHAR>(layer4Start + (udp ? 6 : 16));
        // With an MSS the command also carries the payload length: a 9054-byte frame with 54 bytes
        // of headers gives 9000.
        context.command = sc_txContext | (udp ? 0 : sc_txContextTcp) |
                          (mss != 0 ? sc_txContextSegment | (length - headers) : 0);
        context.headerLength = static_cast<UCHAR>(headers);
        context.mss = static_cast<USHORT>(mss);
        StoreDescriptor(floor.descriptors.data(), floor.position, context);
        floor.position = (floor.position + 1) & slotMask;
        floor.contextLayout = layout;
        floor.contextMss = mss;
        floor.contextChecksum = checksumByte;
    }
    const UCHAR options = (checksum.Layer3 | checksum.Layer4) != 0 ? sc_txChecksumOptions : 0;
    const USHORT special = TagWord(floor.tags[index]);
    // A non-zero tag word sets the insert bit in each of the packet's data descriptors.
    const ULONG insert = special != 0 ? sc_txInsertTag : 0;
    if (mss != 0) {
        StoreDescriptor(
            floor.descriptors.data(), floor.position,
            TxDataDescriptor{address, sc_txDataFirst | insert | sc_lsoFirstDescriptorLength, 0, options, special});
        floor.position = (floor.position + 1) & slotMask;
        StoreDescriptor(floor.descriptors.data(), floor.position,
                        TxDataDescriptor{address + sc_lsoFirstDescriptorLength,
                                         sc_txDataLast | insert | (length - sc_lsoFirstDescriptorLength), 0, options,
                                         special});
    } else {
        StoreDescriptor(floor.descriptors.data(), floor.position,
                        TxDataDescriptor{address, sc_txDataLast | insert | length, 0, options, special});
    }
    // TransmitFloorBatch reads this slot's done bit to complete the packet.
    floor.lastSlots[index] = floor.position;
    floor.position = (floor.position + 1) & slotMask;
}

bool DataPathBench::TransmitWasClean() const
{
    UINT32 refused = 0;
    for (UINT32 index = 0; index < m_ringElements; ++index) {
        // Any non-zero Scratch in any entry of the whole ring is added to the refused count that
        // is reported.
        refused += NetRingGetPacketAtIndex(m_txPackets, index)->Scratch;
    }
    if (refused != 0) {
        std::fprintf(stderr, "DataPathBench: the transmit queue refused %u packets\n", refused);
    }
    return refused == 0;
}

// ---- Receive ----------------------------------------------------------------------

void DataPathBench::PrepareReceive(FrameKind kind)
{
    m_rxKind = kind;
    for (UINT32 index = 0; index < m_ringElements; ++index) {
        const RxFrame frame = RxFrameAt(kind, index);
        // A tagged frame's tag word, with the priority above the VLAN, goes into the high half of
        // the length-and-tag dword; the frame length goes into the low half.
        const ULONG tag = frame == RxFrame::TaggedTcpIpv4 ? (ULONG{sc_tagPriority} << 13) | sc_tagVlan : 0;
        m_rxStatus[index] = WriteBackStatus(frame);
        m_rxLengthAndTag[index] = (tag << 16) | RxFrameLength(kind, frame);
    }
    // Priming happens once per SetUp. A later case only changes what the controller writes back.
    if (m_rxPrimed) {
        return;
    }
    m_rxPrimed = true;
    for (UINT32 index = 0; index < m_ringElements; ++index) {
        // Every receive fragment gets the full buffer capacity and its address, spaced 64 KiB
        // apart, before any fragment is handed over.
        NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(m_rxFragments, index);
        *fragment = NET_FRAGMENT{};
        fragment->Capacity = sc_rxBufferSize;
        static_cast<NET_FRAGMENT_LOGICAL_ADDRESS*>(NetExtensionGetData(&m_rxAddresses, index))->LogicalAddress =
            sc_bufferBase + UINT64(index) * 0x10000;
    }
    // The first batch of free buffers goes to the hardware, as after start.
    HandOver(m_rxPackets, m_batch);
    HandOver(m_rxFragments, m_batch);
    AdvanceReceive();
    // The floor's rings likewise.
    FloorRings& floor = m_rxFloor;
    for (UINT32 k = 0; k < m_batch; ++k) {
        // One descriptor is posted for each free buffer from next, moving next and position
        // together; end then marks where the posted buffers stop.
        StoreDescriptor(floor.descriptors.data(), floor.position, RxPostedDescriptor{floor.addresses[floor.next], 0});
        floor.position = (floor.position + 1) & m_rxFloorRing.mask;
        floor.next = (floor.next + 1) & (m_ringElements - 1);
    }
    floor.end = floor.next;
    WRITE_REGISTER_ULONG(Register(sc_floorRxTail), floor.position);
    KeMemoryBarrier();
}

void DataPathBench::ReceiveBatch()
{
    // The controller fills everything posted so far, then the OS side gives the driver a batch
    // more buffers, and the advance indicates what was filled and reposts.
    WriteBackReceive(m_rxRing);
    HandOver(m_rxPackets, m_batch);
    HandOver(m_rxFragments, m_batch);
    AdvanceReceive();
}

bool DataPathBench::IdleReceiveAdvances(unsigned advances)
{
    // Copies of both rings are taken before the advances, so that their indices can be compared
    // afterwards.
    const NET_RING packets = *m_rxPackets;
    const NET_RING fragments = *m_rxFragments;
    for (unsigned advance = 0; advance < advances; ++advance) {
        AdvanceReceive();
    }
    // Only BeginIndex and NextIndex, the driver's indices, are compared. EndIndex belongs to the
    // OS side, and no HandOver runs here.
    const bool moved = m_rxPackets->BeginIndex != packets.BeginIndex || m_rxPackets->NextIndex != packets.NextIndex ||
                       m_rxFragments->BeginIndex != fragments.BeginIndex ||
                       m_rxFragments->NextIndex != fragments.NextIndex;
    if (moved) {
        std::fprintf(stderr, "DataPathBench: an advance with nothing received or handed over moved the rings\n");
    }
    return !moved;
}

void DataPathBench::ReceiveFloorBatch()
{
    WriteBackReceive(m_rxFloorRing);
    FloorRings& floor = m_rxFloor;
    const UINT32 mask = m_ringElements - 1;
    // end moves by a batch of buffers given back by the OS side, which the repost loop below
    // posts.
    floor.end = (floor.end + m_batch) & mask;
    // Indicate: each written-back descriptor becomes its packet's one fragment.
    const bool varied = IsVaried(m_rxKind);
    // The first descriptor not yet indicated lies as many slots behind position as there are
    // posted buffers: position 40 with 8 buffers posted gives slot 32.
    UINT32 slot = (floor.position - (floor.next - floor.begin)) & m_rxFloorRing.mask;
    for (; floor.begin != floor.next; floor.begin = (floor.begin + 1) & mask) {
        const UCHAR* descriptor = floor.descriptors.data() + SIZE_T(slot) * sc_descriptorSize;
        ULONG status;
        std::memcpy(&status, descriptor + sc_rxStatusOffset, sizeof(status));
        // The loop stops at the first descriptor without the done bit; those after it wait for a
        // later batch.
        if ((status & 1) == 0) {
            break;
        }
        if (varied) {
            ULONG lengthAndTag;
            std::memcpy(&lengthAndTag, descriptor + sc_rxLengthOffset, sizeof(lengthAndTag));
            IndicateVariedFloorPacket(floor.begin, status, lengthAndTag);
            slot = (slot + 1) & m_rxFloorRing.mask;
            continue;
        }
        USHORT length;
        // Only the low 16 bits, the length, are read here, because the non-varied kinds carry no
        // tag.
        std::memcpy(&length, descriptor + sc_rxLengthOffset, sizeof(length));
        NET_FRAGMENT& fragment = floor.fragments[floor.begin];
        fragment.ValidLength = length;
        fragment.Offset = 0;
        NET_PACKET& packet = floor.packets[floor.begin];
        // Bit 4 marks UDP. The layout and the checksum results are fixed, either TCP or UDP over
        // IPv4.
        packet.Layout = (status & 0x10) != 0 ? UdpIpv4Layout() : TcpIpv4Layout();
        packet.FragmentIndex = floor.begin;
        packet.FragmentCount = 1;
        packet.Ignore = 0;
        NET_PACKET_CHECKSUM& checksum = floor.checksums[floor.begin];
        checksum.Layer2 = NetPacketRxChecksumEvaluationValid;
        checksum.Layer3 = NetPacketRxChecksumEvaluationValid;
        checksum.Layer4 = NetPacketRxChecksumEvaluationValid;
        slot = (slot + 1) & m_rxFloorRing.mask;
    }
    // Repost every free buffer, one tail write.
    for (; floor.next != floor.end; floor.next = (floor.next + 1) & mask) {
        StoreDescriptor(floor.descriptors.data(), floor.position, RxPostedDescriptor{floor.addresses[floor.next], 0});
        floor.position = (floor.position + 1) & m_rxFloorRing.mask;
    }
    // The repost reaches the controller in one tail write, followed by a barrier.
    WRITE_REGISTER_ULONG(Register(sc_floorRxTail), floor.position);
    KeMemoryBarrier();
}

void DataPathBench::IndicateVariedFloorPacket(UINT32 index, ULONG status, ULONG lengthAndTag)
{
    // Layer 3 by the packet type, layer 4 by the UDP and checksummed bits, the
    // results by the error bits, the tag when it was stripped.
    static constexpr UINT8 sc_layer3OfType[16] = {0, 1, 1, 0, 0, 4, 4, 1, 1, 0, 0, 4, 4, 0, 0, 0};
    static constexpr UINT8 sc_results[4] = {
        NetPacketRxChecksumEvaluationNotChecked, NetPacketRxChecksumEvaluationNotChecked,
        NetPacketRxChecksumEvaluationValid, NetPacketRxChecksumEvaluationInvalid};
    FloorRings& floor = m_rxFloor;
    NET_FRAGMENT& fragment = floor.fragments[index];
    // The low 16 bits are the length; the high 16 bits are the tag word as PrepareReceive made it.
    fragment.ValidLength = lengthAndTag & 0xFFFF;
    fragment.Offset = 0;
    NET_PACKET& packet = floor.packets[index];
    packet.Layout = NET_PACKET_LAYOUT{};
    packet.Layout.Layer2Type = NetPacketLayer2TypeEthernet;
    packet.Layout.Layer3Type = sc_layer3OfType[(status >> 16) & 0xF];
    const bool layer4Checksummed = (status & 0x20) != 0;
    // UDP comes first; without the UDP bit, a checksummed layer 4 is TCP, and otherwise it is
    // unspecified.
    packet.Layout.Layer4Type = (status & sc_rxStatusUdp) != 0 ? NetPacketLayer4TypeUdp
                               : layer4Checksummed             ? NetPacketLayer4TypeTcp
                                                               : NetPacketLayer4TypeUnspecified;
    packet.FragmentIndex = index;
    packet.FragmentCount = 1;
    packet.Ignore = 0;
    NET_PACKET_CHECKSUM& checksum = floor.checksums[index];
    checksum.Layer2 = NetPacketRxChecksumEvaluationValid;
    // The index is 2 when the layer's checksummed bit is set (bit 6 for IPv4, bit 5 for TCP/UDP),
    // plus 1 for its error bit. The TCP/IPv4 word gives Valid for both layers, and adding bit 29
    // makes layer 4 Invalid.
    checksum.Layer3 = sc_results[((status >> 5) & 2) | ((status & sc_rxStatusIpv4ChecksumError) != 0 ? 1 : 0)];
    checksum.Layer4 = sc_results[((status >> 4) & 2) | ((status & sc_rxStatusLayer4ChecksumError) != 0 ? 1 : 0)];
    if ((status & sc_rxStatusTagStripped) != 0) {
        // The priority is the top three bits of the dword and the VLAN the 12 bits from bit 16. A
        // frame without the stripped bit keeps whatever tag the entry last held.
        floor.tags[index].PriorityCodePoint = static_cast<UINT16>(lengthAndTag >> 29);
        floor.tags[index].VlanIdentifier = static_cast<UINT16>((lengthAndTag >> 16) & 0xFFF);
    }
}

bool DataPathBench::ReceiveWasClean() const
{
    UINT32 wrong = 0;
    // The packets of the last batch indicated, just before BeginIndex.
    for (UINT32 k = 1; k <= m_batch; ++k) {
        // With a BeginIndex of 5, a batch of 8 and a mask of 255, the entries checked are 4 down
        // to 0 and then 255 down to 253.
        const UINT32 index = (m_rxPackets->BeginIndex - k) & m_rxPackets->ElementIndexMask;
        const NET_PACKET* packet = NetRingGetPacketAtIndex(m_rxPackets, index);
        const NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(m_rxFragments, packet->FragmentIndex);
        // The buffer's entry is the descriptor's, whose write-back says what the frame is.
        const RxFrame frame = RxFrameAt(m_rxKind, packet->FragmentIndex);
        const auto* checksum = static_cast<const NET_PACKET_CHECKSUM*>(NetExtensionGetData(&m_rxChecksums, index));
        const auto* tag = static_cast<const NET_PACKET_IEEE8021Q*>(NetExtensionGetData(&m_rxTag, index));
        // A packet counts as wrong if it is ignored, has more than one fragment, has a length
        // other than its frame's, or has a layout, checksum or tag that does not match its
        // write-back.
        if (packet->Ignore != 0 || packet->FragmentCount != 1 ||
            fragment->ValidLength != RxFrameLength(m_rxKind, frame) || !IndicatedAs(frame, *packet, *checksum, *tag)) {
            ++wrong;
        }
    }
    if (wrong != 0) {
        std::fprintf(stderr, "DataPathBench: %u packets of the last receive batch were not indicated as written back\n",
                     wrong);
    }
    return wrong == 0;
}

}  // namespace benchmarks
