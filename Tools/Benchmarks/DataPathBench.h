#pragma once
// The driver's transmit and receive data paths, set up as the adapter sets
// them up, over a register window of plain memory, for benchmarks that time
// them batch by batch.
//
// The product hardware abstraction is assembled over OS resources that hand
// out that window (it is not prepared: nothing in it answers as the
// controller would). The class extension's stand-in creates one transmit and
// one receive queue (the adapter's queues over the rings of the product's
// ring creation, made by the adapter's queue-making step); after that the
// benchmark plays both neighbours itself, straight in the shared memory and
// without the stand-in's checks: the class extension by moving the rings'
// EndIndex over entries written once, the controller by setting done bits and
// writing back descriptors in descriptor memory and moving the head register.
// Neither costs more than a store or two per packet, and the floors do the
// same. No device model is in the process. The driver is entered where the
// class extension enters it: the queues' advance callbacks, with the queue
// handle.
//
// A floor copies what the driver copies, the same descriptors and ring
// entries, with plain stores into rings of its own, beside the same hardware
// side: the least any driver must do per packet.
#include <cstdint>
#include <vector>

#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterQueueKeeper.h"
#include "NetAdapter/NetAdapterQueueMaker.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/NetAdapterCx.h"
#include "ProductVask/ProductVaskHardwareAbstraction.h"
#include "ProductVask/ProductVaskHardwareRxQueue.h"
#include "ProductVask/ProductVaskHardwareTxQueue.h"
#include "StandardLibrary/SharedPointer.h"

#include "BenchmarkDoubles.h"
#include "FrameMix.h"
#include "TransmitFrame.h"

namespace benchmarks {

class DataPathBench final : private net_adapter::NetAdapterQueueKeeper {
public:
    static constexpr UINT32 sc_batch = 64;
    static constexpr UINT32 sc_ringElements = 256;

    // Packets per advance `batch` (rings of sc_ringElements, or larger when
    // two batches do not fit). False when anything could not be made (printed).
    bool SetUp(UINT32 batch = sc_batch);
    void TearDown();

    // Every packet-ring entry becomes a packet of `kind`; what the driver
    // still held is handed back first. False when a packet could not be
    // built as its kind claims (printed).
    bool PrepareTransmit(FrameKind kind);
    // The class extension hands over a batch, the driver's advance posts it
    // and returns the batch before, the hardware finishes the new batch.
    void TransmitBatch();
    void TransmitFloorBatch();

    // The hardware writes back frames of `kind`.
    void PrepareReceive(FrameKind kind);
    // The hardware writes back the batch posted, the class extension hands
    // over a batch of free buffers, the driver's advance indicates the
    // received and posts the free.
    void ReceiveBatch();
    void ReceiveFloorBatch();

    // Whether every packet of the ring went the way the case meant: each
    // transmit packet sent (none refused), each received one of the last
    // batch indicated as the hardware wrote it back (length, layer 3 and 4,
    // checksum results, a bad checksum as bad, the tag). Printed when not.
    bool TransmitWasClean() const;
    bool ReceiveWasClean() const;

    UINT32 GetBatch() const { return m_batch; }
    // The adapter's queues, for the interrupt path's callbacks.
    net_adapter::NetAdapterTxQueue& GetTxQueue() const { return *m_txQueue; }
    net_adapter::NetAdapterRxQueue& GetRxQueue() const { return *m_rxQueue; }
    // The class extension's handles of the two queues.
    NETPACKETQUEUE GetTxHandle() const { return m_txHandle; }
    NETPACKETQUEUE GetRxHandle() const { return m_rxHandle; }

private:
    // A descriptor ring as the hardware side sees it.
    struct Ring {
        UCHAR* descriptors = nullptr;
        UINT32 mask = 0;
        ULONG headRegister = 0;
        ULONG tailRegister = 0;
        UINT32 head = 0;
    };
    // The floor's copy of one side's rings and extensions.
    struct FloorRings {
        std::vector<uint8_t> descriptors;
        std::vector<NET_PACKET> packets;
        std::vector<NET_FRAGMENT> fragments;
        std::vector<UINT64> addresses;
        std::vector<NET_PACKET_CHECKSUM> checksums;
        std::vector<UINT32> mss;
        std::vector<NET_PACKET_IEEE8021Q> tags;
        // Transmit: the last descriptor of each packet posted (the mixes).
        std::vector<UINT32> lastSlots;
        // Transmit: what the last context descriptor was written for (the mixes).
        UINT64 contextLayout = ~0ull;
        UINT32 contextMss = 0;
        UINT8 contextChecksum = 0;
        UINT32 begin = 0;
        UINT32 next = 0;
        UINT32 end = 0;
        UINT32 position = 0;
        // The first descriptor of the oldest packet not yet handed back.
        UINT32 completed = 0;
    };
    class DropQueue;

    static NTSTATUS CreateTxQueue(NETADAPTER adapter, NETTXQUEUE_INIT* init);
    static NTSTATUS CreateRxQueue(NETADAPTER adapter, NETRXQUEUE_INIT* init);
    // The parts of either queue's making; false when its owner could not be made.
    bool QueueCommon(UINT32 queueId, net_adapter::NetAdapterQueueMaker::Common& common);
    // The made queues, kept until the class extension destroys them.
    NTSTATUS StoreTxQueue(kstd::SharedPointer<net_adapter::NetAdapterTxQueue> queue) override;
    NTSTATUS StoreRxQueue(kstd::SharedPointer<net_adapter::NetAdapterRxQueue> queue) override;
    bool BuildHardware();
    bool BuildAdapter();
    bool ReadQueues();
    void HandBackEverything();
    // The class extension's advance of either queue: the driver's entry.
    void AdvanceTransmit() const;
    void AdvanceReceive() const;
    // The mixes' floor: posting the packet at `index` of m_txFloor.
    void PostVariedFloorPacket(UINT32 index);
    // The mixes' floor: indicating one written-back descriptor.
    void IndicateVariedFloorPacket(UINT32 index, ULONG status, ULONG lengthAndTag);

    volatile ULONG* Register(ULONG offset) const { return reinterpret_cast<volatile ULONG*>(m_window + offset); }
    // The hardware's side: every descriptor that asks for status from the
    // head up to the tail is done, and the head moves to the tail.
    void FinishTransmit(Ring& ring);
    // Every posted descriptor from the head up to the tail holds a frame.
    void WriteBackReceive(Ring& ring);
    void HandOver(NET_RING* ring, UINT32 count);

    UINT32 m_batch = sc_batch;
    UINT32 m_ringElements = sc_ringElements;
    PUCHAR m_window = nullptr;
    kstd::SharedPointer<AttributesStore> m_store;
    kstd::SharedPointer<BenchRoot> m_root;
    kstd::SharedPointer<BenchOsServices> m_osServices;
    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> m_accessor;
    kstd::SharedPointer<product_vask::ProductVaskHardwareAbstraction> m_hardware;
    kstd::SharedPointer<product_vask::ProductVaskHardwareTxQueue> m_hardwareTx;
    kstd::SharedPointer<product_vask::ProductVaskHardwareRxQueue> m_hardwareRx;
    kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload> m_checksumOffload;
    kstd::SharedPointer<net_adapter::NetAdapterSegmentationOffload> m_segmentationOffload;
    kstd::SharedPointer<net_adapter::NetAdapterTxQueue> m_txQueue;
    kstd::SharedPointer<net_adapter::NetAdapterRxQueue> m_rxQueue;
    WDFDEVICE m_device = nullptr;
    WDFDMAENABLER m_enabler = nullptr;
    NETADAPTER m_adapter = nullptr;
    NETPACKETQUEUE m_txHandle = nullptr;
    NETPACKETQUEUE m_rxHandle = nullptr;

    NET_RING* m_txPackets = nullptr;
    NET_RING* m_txFragments = nullptr;
    NET_EXTENSION m_txAddresses{};
    NET_EXTENSION m_txChecksums{};
    NET_EXTENSION m_txGso{};
    NET_EXTENSION m_txTag{};
    NET_RING* m_rxPackets = nullptr;
    NET_RING* m_rxFragments = nullptr;
    NET_EXTENSION m_rxAddresses{};
    NET_EXTENSION m_rxChecksums{};
    NET_EXTENSION m_rxTag{};
    Ring m_txRing;
    Ring m_rxRing;
    FrameKind m_txKind = FrameKind::Frame64;
    FrameKind m_rxKind = FrameKind::Frame64;
    // One packet of each kind of the transmit case, which the packets of that kind point at.
    TransmitFrame m_txFrames[sc_txCaseKinds];
    // The stream without repeats: the VLAN of the next packet, less 1.
    UINT32 m_txNextVlan = 0;
    // What the hardware writes back for each ring entry: the status word,
    // then the length and tag word.
    std::vector<ULONG> m_rxStatus;
    std::vector<ULONG> m_rxLengthAndTag;
    bool m_rxPrimed = false;

    FloorRings m_txFloor;
    Ring m_txFloorRing;
    FloorRings m_rxFloor;
    Ring m_rxFloorRing;
};

}  // namespace benchmarks
