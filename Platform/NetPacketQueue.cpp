// Packet queues: creation inside the create-queue callbacks, their rings and
// extensions, and the two notifications.
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Internal/Dma.h"
#include "Platform/Internal/NetAdapter.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Verifier.h"

namespace platform::netadapter {
namespace {

using wdf::Get;
using wdf::Lock;

// Ring sizes when the client gives no hint.
constexpr UINT32 kDefaultRingSize = 128;
// Strides are larger than the records, so that a client stepping by the
// record's size instead of the stride reads the wrong element.
constexpr size_t kStridePadding = 8;

// Rounds the entry size up to a multiple of 8 and adds kStridePadding. A 1-byte checksum, a 2-byte
// 802.1Q entry and an 8-byte logical address all get a stride of 16.
size_t StrideOf(size_t entrySize) { return (entrySize + 7) / 8 * 8 + kStridePadding; }

// The class extension's own storage of queues gone, for the queues made
// next: a data path made again (at each power-up) would otherwise grow its
// fragment buffers anew for large sends, an allocation a buffer, and allocate
// its bookkeeping and the image of its rings again. Only what the client
// never sees is kept: the rings and extensions it reaches are fresh blocks,
// so that a client holding on to a ring of a queue gone still reaches freed
// memory.
template <typename Storage>
class Spares {
public:
    // One pool exists per storage type. It is created on first use and never deleted, so queues
    // destroyed late at exit still find it.
    static Spares& Of()
    {
        static auto* spares = new Spares;
        return *spares;
    }
    // Uses its own mutex, separate from the object lock, so a queue's destructor can give storage
    // back without holding the object lock.
    void Give(Storage&& storage)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_storage.push_back(std::move(storage));
    }
    // Hands back the storage given most recently. When the pool is empty, storage keeps whatever
    // it already holds.
    void Take(Storage& storage)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_storage.empty()) {
            storage = std::move(m_storage.back());
            m_storage.pop_back();
        }
    }

private:
    std::mutex m_lock;
    std::vector<Storage> m_storage;
};
using SpareBufferMemory = Spares<std::vector<uint8_t>>;

// A null pointer on either side gives false, even when both are null. Otherwise the result is true
// only when both texts have equal units and end at the same place.
bool SameText(PCWSTR left, PCWSTR right)
{
    if (left == nullptr || right == nullptr) {
        return false;
    }
    for (; *left != 0 && *left == *right; ++left, ++right) {
    }
    return *left == *right;
}

// Fails when a transmit function is given a receive queue, or the other way round.
QueueBody& GetQueue(NETPACKETQUEUE queue, bool transmit, const char* caller)
{
    QueueBody& body = Get<QueueBody>(queue, caller);
    if (body.transmit != transmit) {
        platform::verifier::Fail("%s on %s queue %u", caller, body.Direction(), body.queueId);
    }
    return body;
}

// Notification is one-shot. A delivered notification clears notificationEnabled and requests an
// advance. Any notification that arrives before re-enabling, or on a queue not started, is only
// counted.
void Notify(NETPACKETQUEUE queue, bool transmit, const char* caller)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = GetQueue(queue, transmit, caller);
    if (body.state != QueueState::Started || !body.notificationEnabled) {
        ++body.notifications.whileDisabled;
        return;
    }
    ++body.notifications.delivered;
    body.notificationEnabled = false;
    body.advanceRequested = true;
}

void GetExtension(NETPACKETQUEUE queue, bool transmit, const NET_EXTENSION_QUERY* query, NET_EXTENSION* extension,
                  const char* caller)
{
    // The query is checked before the object lock is taken.
    if (query == nullptr || query->Size != sizeof(NET_EXTENSION_QUERY) || extension == nullptr) {
        platform::verifier::Fail("%s: the query was not initialised", caller);
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = GetQueue(queue, transmit, caller);
    *extension = NET_EXTENSION{};
    if (query->Version != 1) {
        return;
    }
    ExtensionStorage* found = nullptr;
    // The logical address is found only under the fragment type, and the other three only under
    // the packet type. The right name with the wrong type finds nothing.
    if (query->Type == NetExtensionTypeFragment && SameText(query->Name, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME)) {
        found = &body.logicalAddress;
    } else if (query->Type == NetExtensionTypePacket) {
        if (SameText(query->Name, NET_PACKET_EXTENSION_CHECKSUM_NAME)) {
            found = &body.checksum;
        } else if (SameText(query->Name, NET_PACKET_EXTENSION_GSO_NAME)) {
            found = &body.segmentation;
        } else if (SameText(query->Name, NET_PACKET_EXTENSION_IEEE8021Q_NAME)) {
            found = &body.ieee8021q;
        }
    }
    // An extension that is found but not enabled still describes as empty, because Describe hides
    // it.
    if (found != nullptr) {
        *extension = found->Describe();
    }
}

}  // namespace

void RingStorage::Allocate(UINT32 numberOfElements, USHORT elementStride, USHORT osReserved)
{
    // The size is the ring header followed by numberOfElements entries of elementStride bytes. The
    // block count is that size divided by 8 and rounded up, and the block is zero-filled.
    const size_t bytes = sizeof(NET_RING) + size_t(numberOfElements) * elementStride;
    m_block.assign((bytes + 7) / 8, 0);
    NET_RING* ring = Ring();
    // Receives the ring type that CreateQueue passes in.
    ring->OSReserved1 = osReserved;
    ring->ElementStride = elementStride;
    ring->NumberOfElements = numberOfElements;
    // The mask wraps an index onto the ring when numberOfElements is a power of two; the default
    // of 128 gives a mask of 127.
    ring->ElementIndexMask = numberOfElements - 1;
}

void ExtensionStorage::Allocate(UINT32 numberOfElements, size_t entrySize, bool enabled)
{
    m_stride = StrideOf(entrySize);
    // The block is allocated even for a disabled extension; only Describe keeps it from the
    // client.
    m_block.assign((size_t(numberOfElements) * m_stride + 7) / 8, 0);
    m_enabled = enabled;
}

NET_EXTENSION ExtensionStorage::Describe()
{
    if (!m_enabled) {
        return NET_EXTENSION{};
    }
    return NET_EXTENSION{m_block.data(), m_stride, TRUE};
}

// Buffer memory, the slot tables, the elements image and claimable all go to the spares for the
// next queue. The rings and extension blocks stay in the body and are freed with it.
QueueBody::~QueueBody()
{
    for (UINT32 index = 0; index < buffers.size(); ++index) {
        // Every mapping is undone before its memory is handed on.
        UnmapFragment(index);
        if (!buffers[index].memory.empty()) {
            SpareBufferMemory::Of().Give(std::move(buffers[index].memory));
        }
    }
    Spares<std::vector<PacketSlot>>::Of().Give(std::move(packetSlots));
    Spares<std::vector<FragmentSlot>>::Of().Give(std::move(fragmentSlots));
    Spares<ElementsImage>::Of().Give(std::move(elementsBefore));
    Spares<std::vector<bool>>::Of().Give(std::move(claimable));
}

void QueueBody::Dispose(WDFOBJECT self)
{
    (void)self;
    // Only deleting a queue in the Started state fails; any other state passes.
    if (state == QueueState::Started) {
        platform::verifier::Fail("%s queue %u was deleted while started: the class extension stops its queues "
                                 "before their adapter goes",
                                 Direction(), queueId);
    }
}

void QueueBody::MapFragment(UINT32 index, size_t length)
{
    // The old mapping is released first, so each index holds at most one mapping at a time.
    UnmapFragment(index);
    FragmentBuffer& buffer = buffers[index];
    // Memory is reused when it is already long enough: a 2048-byte buffer serves a 1514-byte
    // fragment, while a 4000-byte fragment grows it to 4000. A zero length still gets one byte so
    // data() points at a real block, but the mapping uses the length given.
    if (buffer.memory.size() < length || buffer.memory.empty()) {
        buffer.memory.resize(length == 0 ? 1 : length);
    }
    buffer.logical = platform::dma::MapHostMemory(buffer.memory.data(), length);
    // Stores the device address in the logical address extension entry with the same index as the
    // buffer.
    static_cast<NET_FRAGMENT_LOGICAL_ADDRESS*>(logicalAddress.At(index))->LogicalAddress = buffer.logical;
}

void QueueBody::UnmapFragment(UINT32 index)
{
    FragmentBuffer& buffer = buffers[index];
    // A logical address of 0 marks an unmapped buffer, so unmapping twice does nothing the second
    // time.
    if (buffer.logical != 0) {
        platform::dma::UnmapHostMemory(buffer.logical);
        buffer.logical = 0;
    }
}

NTSTATUS CreateQueue(bool transmit, NETADAPTER adapter, ULONG queueId, PWDF_OBJECT_ATTRIBUTES attributes,
                     NET_PACKET_QUEUE_CONFIG* configuration, NETPACKETQUEUE* queue, const char* caller)
{
    if (configuration == nullptr || configuration->Size != sizeof(NET_PACKET_QUEUE_CONFIG)) {
        platform::verifier::Fail("%s: the queue configuration was not initialised", caller);
    }
    // The advance, set-notification-enabled and cancel callbacks are all required.
    if (configuration->EvtAdvance == nullptr || configuration->EvtSetNotificationEnabled == nullptr ||
        configuration->EvtCancel == nullptr) {
        platform::verifier::Fail("%s: advance, set-notification-enabled and cancel callbacks are required", caller);
    }
    if (attributes != nullptr && attributes->Size == sizeof(WDF_OBJECT_ATTRIBUTES) &&
        attributes->ParentObject != nullptr) {
        platform::verifier::Fail("%s: a queue's parent is its adapter: the attributes name none", caller);
    }
    // The body is built before the lock is taken. Everything that reads adapter capabilities or
    // the spares is filled in under the lock.
    auto body = std::make_unique<QueueBody>();
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        const Capabilities& capabilities = Get<AdapterBody>(adapter, caller).capabilities;
        const SIZE_T hint = transmit ? capabilities.tx.FragmentRingNumberOfElementsHint
                                     : capabilities.rx.FragmentRingNumberOfElementsHint;
        // Both rings, every extension and the buffer table share one size, taken from the
        // adapter's fragment ring hint for this direction. A hint of 0 gives 128.
        const UINT32 size = hint == 0 ? kDefaultRingSize : static_cast<UINT32>(hint);
        body->adapter = adapter;
        body->transmit = transmit;
        body->queueId = queueId;
        body->config = *configuration;
        body->packets.Allocate(size, static_cast<USHORT>(StrideOf(sizeof(NET_PACKET))), NetRingTypePacket);
        body->fragments.Allocate(size, static_cast<USHORT>(StrideOf(sizeof(NET_FRAGMENT))), NetRingTypeFragment);
        body->collection.Rings[NetRingTypePacket] = body->PacketRing();
        body->collection.Rings[NetRingTypeFragment] = body->FragmentRing();
        body->logicalAddress.Allocate(size, sizeof(NET_FRAGMENT_LOGICAL_ADDRESS), true);
        body->checksum.Allocate(size, sizeof(NET_PACKET_CHECKSUM), ExtensionAvailable(PacketExtension::Checksum));
        // Segmentation is offered on transmit queues only. Checksum and 802.1Q are offered in both
        // directions whenever ExtensionAvailable allows them.
        body->segmentation.Allocate(size, sizeof(NET_PACKET_GSO),
                                    transmit && ExtensionAvailable(PacketExtension::Segmentation));
        body->ieee8021q.Allocate(size, sizeof(NET_PACKET_IEEE8021Q), ExtensionAvailable(PacketExtension::Ieee8021q));
        body->buffers.resize(size);
        // Each buffer takes a spare block while any remain. The rest start empty, and MapFragment
        // gives them memory when first needed.
        for (FragmentBuffer& buffer : body->buffers) {
            SpareBufferMemory::Of().Take(buffer.memory);
        }
        Spares<std::vector<PacketSlot>>::Of().Take(body->packetSlots);
        // Taking spare storage and then assigning keeps a reused table's capacity but resets every
        // slot. elementsBefore and claimable are taken as they were given back and are not reset
        // here.
        body->packetSlots.assign(size, PacketSlot{});
        Spares<std::vector<FragmentSlot>>::Of().Take(body->fragmentSlots);
        body->fragmentSlots.assign(size, FragmentSlot{});
        Spares<ElementsImage>::Of().Take(body->elementsBefore);
        Spares<std::vector<bool>>::Of().Take(body->claimable);
        // Receive queues record the adapter's maximum frame size; transmit queues record 0.
        body->rxBufferSize = transmit ? 0 : static_cast<uint32_t>(capabilities.rx.MaximumFrameSize);
    }
    wdf::CreateOptions options;
    options.defaultParent = adapter;
    // Unlike the configuration's options, queue options clear driverMayDelete. The adapter becomes
    // the default parent, matching the parent check above.
    options.driverMayDelete = false;
    WDFOBJECT handle = nullptr;
    const NTSTATUS status = wdf::CreateObject(std::move(body), attributes, caller, options, &handle);
    *queue = static_cast<NETPACKETQUEUE>(handle);
    return status;
}

}  // namespace platform::netadapter

using namespace platform::netadapter;
using platform::wdf::Get;
using platform::wdf::Lock;

namespace {

// The checks common to both directions; the record is open while its callback runs.
template <typename Init>
Init& OpenInit(Init* init, NETPACKETQUEUE* queue, const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: it runs at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
    if (queue == nullptr) {
        platform::verifier::Fail("%s: no place for the new handle", caller);
    }
    *queue = nullptr;
    // An init record is usable only while its create-queue callback runs.
    if (init == nullptr || !init->open) {
        platform::verifier::Fail("%s outside the create-queue callback it belongs to", caller);
    }
    // Only one queue may be created per create-queue callback.
    if (init->created != nullptr) {
        platform::verifier::Fail("%s: the create-queue callback made its queue already", caller);
    }
    return *init;
}

template <typename Init>
NTSTATUS CreateFromInit(bool transmit, Init* init, PWDF_OBJECT_ATTRIBUTES attributes,
                        NET_PACKET_QUEUE_CONFIG* configuration, NETPACKETQUEUE* queue, const char* caller)
{
    Init& record = OpenInit(init, queue, caller);
    const NTSTATUS status =
        CreateQueue(transmit, record.adapter, record.queueId, attributes, configuration, queue, caller);
    // The record is marked only on success, so a failed create leaves the callback free to try
    // again.
    if (NT_SUCCESS(status)) {
        record.created = *queue;
    }
    return status;
}

template <typename Init>
ULONG QueueIdOf(Init* init, const char* caller)
{
    // Makes the same open check as OpenInit but has no IRQL check.
    if (init == nullptr || !init->open) {
        platform::verifier::Fail("%s outside the create-queue callback it belongs to", caller);
    }
    return init->queueId;
}

const NET_RING_COLLECTION* RingsOf(NETPACKETQUEUE queue, bool transmit, const char* caller)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = Get<QueueBody>(queue, caller);
    if (body.transmit != transmit) {
        platform::verifier::Fail("%s on %s queue %u", caller, body.Direction(), body.queueId);
    }
    // Points into the queue body, so the collection stays valid only while the queue lives.
    return &body.collection;
}

}  // namespace

ULONG NetTxQueueInitGetQueueId(NETTXQUEUE_INIT* TxQueueInit)
{
    return QueueIdOf(TxQueueInit, "NetTxQueueInitGetQueueId");
}

ULONG NetRxQueueInitGetQueueId(NETRXQUEUE_INIT* RxQueueInit)
{
    return QueueIdOf(RxQueueInit, "NetRxQueueInitGetQueueId");
}

NTSTATUS NetTxQueueCreate(NETTXQUEUE_INIT* TxQueueInit, PWDF_OBJECT_ATTRIBUTES TxQueueAttributes,
                          NET_PACKET_QUEUE_CONFIG* Configuration, NETPACKETQUEUE* TxQueue)
{
    return CreateFromInit(true, TxQueueInit, TxQueueAttributes, Configuration, TxQueue, "NetTxQueueCreate");
}

NTSTATUS NetRxQueueCreate(NETRXQUEUE_INIT* RxQueueInit, PWDF_OBJECT_ATTRIBUTES RxQueueAttributes,
                          NET_PACKET_QUEUE_CONFIG* Configuration, NETPACKETQUEUE* RxQueue)
{
    return CreateFromInit(false, RxQueueInit, RxQueueAttributes, Configuration, RxQueue, "NetRxQueueCreate");
}

const NET_RING_COLLECTION* NetTxQueueGetRingCollection(NETPACKETQUEUE TxQueue)
{
    return RingsOf(TxQueue, true, "NetTxQueueGetRingCollection");
}

const NET_RING_COLLECTION* NetRxQueueGetRingCollection(NETPACKETQUEUE RxQueue)
{
    return RingsOf(RxQueue, false, "NetRxQueueGetRingCollection");
}

void NetTxQueueGetExtension(NETPACKETQUEUE TxQueue, const NET_EXTENSION_QUERY* Query, NET_EXTENSION* Extension)
{
    GetExtension(TxQueue, true, Query, Extension, "NetTxQueueGetExtension");
}

void NetRxQueueGetExtension(NETPACKETQUEUE RxQueue, const NET_EXTENSION_QUERY* Query, NET_EXTENSION* Extension)
{
    GetExtension(RxQueue, false, Query, Extension, "NetRxQueueGetExtension");
}

void NetTxQueueNotifyMoreCompletedPacketsAvailable(NETPACKETQUEUE TxQueue)
{
    // Calls Notify, which is one-shot: only a started queue with notification enabled records the
    // notification and requests an advance.
    Notify(TxQueue, true, "NetTxQueueNotifyMoreCompletedPacketsAvailable");
}

void NetRxQueueNotifyMoreReceivedPacketsAvailable(NETPACKETQUEUE RxQueue)
{
    Notify(RxQueue, false, "NetRxQueueNotifyMoreReceivedPacketsAvailable");
}
