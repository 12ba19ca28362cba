#pragma once
// For the platform's own areas: the state of the class extension's objects,
// shared by the adapter calls, the queue calls, the class extension's own part
// and its ring checks. Everything here is guarded by the object table's lock
// (platform::wdf::Lock), which is never held while the client runs.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/Wake.h"
#include "Platform/Internal/NetReceiveSettings.h"
#include "Platform/NetAdapter.h"
#include "Platform/NetPacketQueue.h"
#include "Platform/Testing/NetAdapter.h"

struct NETADAPTER_INIT {
    WDFDEVICE device = nullptr;
    bool datapathSet = false;
    NET_ADAPTER_DATAPATH_CALLBACKS datapath{};
};

// Open only while the create-queue callback it was handed to runs.
struct NETTXQUEUE_INIT {
    NETADAPTER adapter = nullptr;
    ULONG queueId = 0;
    bool open = false;
    NETPACKETQUEUE created = nullptr;
};

struct NETRXQUEUE_INIT {
    NETADAPTER adapter = nullptr;
    ULONG queueId = 0;
    bool open = false;
    NETPACKETQUEUE created = nullptr;
};

namespace platform::netadapter {

// The adapter's protocol offloads (Platform/NetPowerOffload.cpp).
struct PowerOffloadState;

class AdapterBody : public wdf::ObjectBody {
public:
    static constexpr wdf::ObjectKind kKind = wdf::ObjectKind::NetAdapter;
    static constexpr const char* kKindName = "net adapter";
    wdf::ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    // Leaves the list of adapters (AdapterList) with its handle, so that a
    // look for a device's adapter goes over the live ones only, however many
    // devices came and went before.
    ~AdapterBody() override;

    // Its own handle, once created.
    NETADAPTER self = nullptr;
    WDFDEVICE device = nullptr;
    NET_ADAPTER_DATAPATH_CALLBACKS datapath{};
    bool started = false;
    Capabilities capabilities{};
    NET_ADAPTER_DMA_CAPABILITIES txDma{};
    NET_ADAPTER_DMA_CAPABILITIES rxDma{};
    std::vector<NET_ADAPTER_LINK_STATE> linkStates;
    // The wake capabilities and the sources armed.
    wake::AdapterWakeState wake;
    ReceiveScalingSettings receiveScaling;
    ReceiveFilterSettings receiveFilter;
    bool dataPathUp = false;
    // By queue id, while the data path is up (or being built).
    std::vector<NETPACKETQUEUE> txQueues;
    std::vector<NETPACKETQUEUE> rxQueues;
    // Every init record handed to a create-queue callback, kept (closed) for the
    // adapter's life so that a client keeping one is caught, not undefined.
    std::vector<std::unique_ptr<NETTXQUEUE_INIT>> txInits;
    std::vector<std::unique_ptr<NETRXQUEUE_INIT>> rxInits;
    // Made when first used.
    std::shared_ptr<PowerOffloadState> powerOffloads;
};

// One ring and its elements in one block, the element area right behind the header.
class RingStorage {
public:
    void Allocate(UINT32 numberOfElements, USHORT elementStride, USHORT osReserved);
    NET_RING* Ring() { return reinterpret_cast<NET_RING*>(m_block.data()); }
    const NET_RING* Ring() const { return reinterpret_cast<const NET_RING*>(m_block.data()); }

private:
    std::vector<uint64_t> m_block;
};

// The entries of one extension, one per ring element.
class ExtensionStorage {
public:
    void Allocate(UINT32 numberOfElements, size_t entrySize, bool enabled);
    NET_EXTENSION Describe();
    void* At(UINT32 index) { return reinterpret_cast<uint8_t*>(m_block.data()) + size_t(index) * m_stride; }
    bool Enabled() const { return m_enabled; }
    size_t Stride() const { return m_stride; }

private:
    std::vector<uint64_t> m_block;
    size_t m_stride = 0;
    bool m_enabled = false;
};

// The memory behind one fragment and its device address while mapped.
struct FragmentBuffer {
    std::vector<uint8_t> memory;
    uint64_t logical = 0;  // 0 when the device cannot reach it
};

// What the class extension remembers of a packet it handed out.
struct PacketSlot {
    bool held = false;
    uint64_t sequence = 0;
    UINT32 fragmentIndex = 0;
    UINT16 fragmentCount = 0;
};

struct FragmentSlot {
    bool held = false;
    UINT32 capacity = 0;
};

// The header fields of a ring as they were before a callback.
struct RingSnapshot {
    UINT32 begin;
    UINT32 next;
    UINT32 end;
    UINT32 numberOfElements;
    UINT32 mask;
    USHORT stride;
    USHORT osReserved;
};

enum class QueueState { Created, Started, Stopped };

// What a callback found of the rings' elements (TakeElementsImage).
using ElementsImage = std::vector<std::vector<uint8_t>>;

class QueueBody : public wdf::ObjectBody {
public:
    static constexpr wdf::ObjectKind kKind = wdf::ObjectKind::NetPacketQueue;
    static constexpr const char* kKindName = "packet queue";
    wdf::ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    ~QueueBody() override;
    void Dispose(WDFOBJECT self) override;

    const char* Direction() const { return transmit ? "transmit" : "receive"; }
    NET_RING* PacketRing() { return packets.Ring(); }
    NET_RING* FragmentRing() { return fragments.Ring(); }
    // Lets the device reach the fragment's buffer at a new logical address, or no longer.
    void MapFragment(UINT32 index, size_t length);
    void UnmapFragment(UINT32 index);

    NETADAPTER adapter = nullptr;
    bool transmit = true;
    ULONG queueId = 0;
    NET_PACKET_QUEUE_CONFIG config{};
    QueueState state = QueueState::Created;
    bool cancelled = false;
    // The callback under way, or null.
    const char* running = nullptr;

    RingStorage packets;
    RingStorage fragments;
    NET_RING_COLLECTION collection{};
    ExtensionStorage logicalAddress;
    ExtensionStorage checksum;
    ExtensionStorage segmentation;
    ExtensionStorage ieee8021q;
    std::vector<FragmentBuffer> buffers;
    std::vector<PacketSlot> packetSlots;
    std::vector<FragmentSlot> fragmentSlots;
    uint32_t rxBufferSize = 0;
    uint64_t nextSequence = 1;

    // The rings as the last callback (or post) left them: the client moves its
    // indexes inside its callbacks only.
    RingSnapshot lastPackets{};
    RingSnapshot lastFragments{};

    bool notificationEnabled = false;
    bool advanceRequested = false;
    Notifications notifications{};

    std::vector<CompletedTxPacket> completed;
    std::vector<ReceivedPacket> received;

    // The elements as the callback under way found them: one queue's
    // callbacks never overlap, and a copy kept from one to the next costs
    // no allocation per callback.
    ElementsImage elementsBefore;
    // The fragments a receive callback handed back that a packet may still
    // name, kept from callback to callback for its storage.
    std::vector<bool> claimable;
};

// ---- Between the areas ------------------------------------------------------------------
// Every adapter made since reset whose record is still there (one being deleted
// included: check its state with wdf::Find), in creation order.
std::vector<NETADAPTER>& AdapterList();
bool& ExtensionAvailable(PacketExtension extension);

// The power-up and power-down steps of the PnP sequence: the data path of
// every started adapter of the device comes up at the end of the power-up and
// goes before the power-down; a deleted device loses it first too.
NTSTATUS OnDevicePoweredUp(WDFDEVICE device);
void OnDevicePoweringDown(WDFDEVICE device);

// Creates the queue object for a create-queue callback (NetTxQueueCreate, NetRxQueueCreate).
NTSTATUS CreateQueue(bool transmit, NETADAPTER adapter, ULONG queueId, PWDF_OBJECT_ATTRIBUTES attributes,
                     NET_PACKET_QUEUE_CONFIG* configuration, NETPACKETQUEUE* queue, const char* caller);

// The ring checks after a callback (NetRingVerifier.cpp): every header field
// but BeginIndex and NextIndex as it was, Begin <= Next <= End in ring order,
// and NextIndex never behind where it was.
RingSnapshot TakeSnapshot(const NET_RING& ring);
void CheckRingAfterCallback(const QueueBody& queue, const char* ringName, const char* callback,
                            const RingSnapshot& before, const NET_RING& after);
// Takes into `image` the element areas of both rings and their enabled
// extensions as they are before a callback, one copy per area in the order
// the check walks them, in the storage the image already has.
void TakeElementsImage(QueueBody& queue, ElementsImage& image);
// Every element outside [BeginIndex, EndIndex) as the callback found it, with
// its extension entries: the client writes only what it owns.
void CheckUnownedElementsUnwritten(QueueBody& queue, const char* callback, const RingSnapshot& packetsBefore,
                                   const RingSnapshot& fragmentsBefore, const ElementsImage& before);
// Takes what the client handed back during the callback and checks that each
// packet came with its fragments (transmit) or names valid fragments (receive).
void TakeReturnedElements(QueueBody& queue, const char* callback, const RingSnapshot& packetsBefore,
                          const RingSnapshot& fragmentsBefore);

}  // namespace platform::netadapter
