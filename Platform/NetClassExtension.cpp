// The class extension's own part: it builds and tears down a started
// adapter's data path, hands packets and buffers to the queues, and calls the
// queue callbacks one at a time in the platform's order, checking the rings
// after each.
#include <algorithm>
#include <cstring>

#include "Platform/Internal/NetAdapter.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Verifier.h"

namespace platform::netadapter {
namespace {

using wdf::Get;
using wdf::Lock;

// Fresh receive buffers hold this, so that bytes the device never wrote show.
constexpr uint8_t kUnwrittenReceiveByte = 0xCD;
// The largest value 26 bits hold, 67,108,863. PostTxPacket rejects any fragment whose offset plus
// payload exceeds it, and any offset above 1023.
constexpr uint32_t kMaximumFragmentLength = (1u << 26) - 1;
constexpr uint16_t kMaximumFragmentOffset = 1023;

// Counts the elements from BeginIndex to EndIndex, wrapping through the mask: with 8 elements
// (mask 7), Begin 6 and End 1 give (1 - 6) & 7 = 3, and Room then gives 7 - 3 = 4.
UINT32 Held(const NET_RING* ring) { return (ring->EndIndex - ring->BeginIndex) & ring->ElementIndexMask; }
// One element stays free, so that BeginIndex == EndIndex always means empty.
UINT32 Room(const NET_RING* ring) { return ring->ElementIndexMask - Held(ring); }

// When the thread is above PASSIVE_LEVEL, this reports to the verifier with the caller's name and
// the level it found.
void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: the class extension does this at PASSIVE_LEVEL", caller,
                                 KeGetCurrentIrql());
    }
}

// A driver callback the class extension makes from PASSIVE_LEVEL: it must come back there.
template <typename Call>
NTSTATUS CallAtPassive(const char* name, Call&& call)
{
    // The status is returned whether or not the level check fails, so the caller still sees what
    // the driver said.
    const NTSTATUS status = call();
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s returned at level %u, entered at PASSIVE_LEVEL", name, KeGetCurrentIrql());
    }
    return status;
}

// Compares the client-owned indices with the snapshot RememberRings took after the last callback
// or post. EndIndex, which the posts here move, is not compared.
void CheckUnmovedSinceLastCallback(const QueueBody& body, const char* caller)
{
    const RingSnapshot* last[] = {&body.lastPackets, &body.lastFragments};
    const NET_RING* rings[] = {body.packets.Ring(), body.fragments.Ring()};
    for (int k = 0; k < 2; ++k) {
        if (rings[k]->BeginIndex != last[k]->begin || rings[k]->NextIndex != last[k]->next) {
            platform::verifier::Fail("%s: the client moved the %s ring's BeginIndex or NextIndex of %s queue %u "
                                     "outside its queue callbacks",
                                     caller, k == 0 ? "packet" : "fragment", body.Direction(), body.queueId);
        }
    }
}

// Every change made on the class extension's side must end with this call, or the next check takes
// the change for the client's.
void RememberRings(QueueBody& body)
{
    body.lastPackets = TakeSnapshot(*body.PacketRing());
    body.lastFragments = TakeSnapshot(*body.FragmentRing());
}

// Runs one queue callback at `level` the way the class extension does: never
// two of one queue at once, start first, nothing after stop, the rings checked
// and what came back taken afterwards.
template <typename Call>
void RunQueueCallback(NETPACKETQUEUE queue, const char* name, KIRQL level, Call&& call)
{
    CheckPassive(name);
    RingSnapshot packetsBefore;
    RingSnapshot fragmentsBefore;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        QueueBody& body = Get<QueueBody>(queue, name);
        if (body.running != nullptr) {
            platform::verifier::Fail("%s of %s queue %u while its %s runs: one queue's callbacks never overlap", name,
                                     body.Direction(), body.queueId, body.running);
        }
        // Start is recognised by its name alone, so the caller must pass exactly "EvtStart".
        const bool start = std::strcmp(name, "EvtStart") == 0;
        if (start && body.state != QueueState::Created) {
            platform::verifier::Fail("EvtStart of %s queue %u a second time", body.Direction(), body.queueId);
        }
        if (!start && body.state == QueueState::Created) {
            platform::verifier::Fail("%s of %s queue %u before its EvtStart: start comes first", name,
                                     body.Direction(), body.queueId);
        }
        // A Stopped queue fails here too, so a second EvtStop is caught.
        if (body.state == QueueState::Stopped) {
            platform::verifier::Fail("%s of %s queue %u after its EvtStop: nothing follows stop", name,
                                     body.Direction(), body.queueId);
        }
        CheckUnmovedSinceLastCallback(body, name);
        // The flag is set before the lock is dropped. Another callback of this queue that enters,
        // from any thread, before this one ends therefore fails the overlap check above.
        body.running = name;
        // These before-images of both rings and their elements are what the checks after the call
        // measure the client's moves against.
        packetsBefore = TakeSnapshot(*body.PacketRing());
        fragmentsBefore = TakeSnapshot(*body.FragmentRing());
        TakeElementsImage(body, body.elementsBefore);
    }
    KIRQL previous = PASSIVE_LEVEL;
    // The client runs with the lock released and at the requested level; previous keeps the level
    // to return to.
    KeRaiseIrql(level, &previous);
    call();
    const KIRQL returned = KeGetCurrentIrql();
    // A callback must return at the level it was entered at. The level is lowered afterwards
    // either way, so the thread ends up back at its own level.
    if (returned != level) {
        platform::verifier::Fail("%s returned at level %u, entered at %u", name, returned, level);
    }
    KeLowerIrql(previous);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = Get<QueueBody>(queue, name);
    body.running = nullptr;
    CheckRingAfterCallback(body, "packet", name, packetsBefore, *body.PacketRing());
    CheckRingAfterCallback(body, "fragment", name, fragmentsBefore, *body.FragmentRing());
    CheckUnownedElementsUnwritten(body, name, packetsBefore, fragmentsBefore, body.elementsBefore);
    // Elements the client handed back during the call are collected only after the rings pass
    // their checks. The baseline is refreshed last, so it holds the indices as they stand after
    // the collection.
    TakeReturnedElements(body, name, packetsBefore, fragmentsBefore);
    RememberRings(body);
}

// The checks of a test control that hands the queue more to do.
QueueBody& PostableQueue(NETPACKETQUEUE queue, bool transmit, const char* caller)
{
    // Both posts call this with the lock already held. A post goes only to a started, uncancelled
    // queue of the matching direction, with no callback running and its rings untouched since the
    // last baseline.
    QueueBody& body = Get<QueueBody>(queue, caller);
    if (body.transmit != transmit) {
        platform::verifier::Fail("%s on %s queue %u", caller, body.Direction(), body.queueId);
    }
    if (body.state != QueueState::Started || body.cancelled) {
        platform::verifier::Fail("%s: %s queue %u is not running (the class extension posts only to started queues "
                                 "it has not cancelled)",
                                 caller, body.Direction(), body.queueId);
    }
    if (body.running != nullptr) {
        platform::verifier::Fail("%s while %s of %s queue %u runs", caller, body.running, body.Direction(),
                                 body.queueId);
    }
    CheckUnmovedSinceLastCallback(body, caller);
    return body;
}

void StartQueue(NETPACKETQUEUE queue)
{
    PFN_PACKET_QUEUE_START start;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        QueueBody& body = Get<QueueBody>(queue, "EvtStart");
        for (NET_RING* ring : {body.PacketRing(), body.FragmentRing()}) {
            // Before its first callback the client may not move either ring's BeginIndex or
            // NextIndex, and both start at 0.
            if (ring->BeginIndex != 0 || ring->NextIndex != 0) {
                platform::verifier::Fail("%s queue %u: the client moved a ring's BeginIndex or NextIndex (%u, %u) "
                                         "before the queue started; at start both are 0",
                                         body.Direction(), body.queueId, ring->BeginIndex, ring->NextIndex);
            }
        }
        start = body.config.EvtStart;
    }
    // The callback pointer was copied under the lock and is called outside it. A null EvtStart is
    // allowed, and the call still goes through RunQueueCallback so that its checks run.
    RunQueueCallback(queue, "EvtStart", PASSIVE_LEVEL, [&] {
        if (start != nullptr) {
            start(queue);
        }
    });
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Started is set only after EvtStart returns. While EvtStart runs the state is still Created,
    // which is what lets RunQueueCallback accept the start.
    Get<QueueBody>(queue, "EvtStart").state = QueueState::Started;
}

// Asks the client for one queue; false when its callback failed (status set).
template <typename Init, typename Create>
bool CreateOneQueue(NETADAPTER adapter, ULONG queueId, const char* name, Create create,
                    std::vector<std::unique_ptr<Init>>& inits, std::vector<NETPACKETQUEUE>& table, NTSTATUS* status)
{
    Init* init;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // Each init is owned by a unique_ptr in the adapter's vector, so the pointer handed to the
        // driver stays valid when the vector grows.
        inits.push_back(std::make_unique<Init>());
        init = inits.back().get();
        init->adapter = adapter;
        init->queueId = queueId;
        // open is true only for the span of the create callback and is cleared under the lock
        // right after it.
        init->open = true;
    }
    *status = CallAtPassive(name, [&] { return create(adapter, init); });
    NETPACKETQUEUE created;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        init->open = false;
        created = init->created;
    }
    // A queue created before its callback failed is still recorded, so the failure path deletes it
    // along with the rest.
    if (created != nullptr) {
        table.push_back(created);
    }
    // A failure status ends creation and leaves the driver's status in *status; a success must
    // have produced a queue.
    if (!NT_SUCCESS(*status)) {
        return false;
    }
    if (created == nullptr) {
        platform::verifier::Fail("%s returned success without creating queue %u", name, queueId);
    }
    return true;
}

std::vector<NETPACKETQUEUE> QueuesOf(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = Get<AdapterBody>(adapter, "platform::netadapter");
    std::vector<NETPACKETQUEUE> queues;
    // One allocation, where growing one by one took one per queue.
    queues.reserve(body.txQueues.size() + body.rxQueues.size());
    // Transmit queues come first, then receive ones. Entries that Delete set to nullptr are
    // skipped.
    for (const auto* table : {&body.txQueues, &body.rxQueues}) {
        for (NETPACKETQUEUE queue : *table) {
            if (queue != nullptr) {
                queues.push_back(queue);
            }
        }
    }
    return queues;
}

void DeleteQueues(NETADAPTER adapter)
{
    // QueuesOf returns a copy of the handles, so Delete can clear table entries while this loop
    // runs. Clearing the tables and dataPathUp afterwards lets a later CreateDataPath build the
    // data path again.
    for (NETPACKETQUEUE queue : QueuesOf(adapter)) {
        Delete(queue);
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = Get<AdapterBody>(adapter, "platform::netadapter");
    body.txQueues.clear();
    body.rxQueues.clear();
    body.dataPathUp = false;
}

}  // namespace

NTSTATUS CreateDataPath(NETADAPTER adapter)
{
    CheckPassive("platform::netadapter::CreateDataPath");
    NET_ADAPTER_DATAPATH_CALLBACKS callbacks;
    ULONG txCount;
    ULONG rxCount;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        AdapterBody& body = Get<AdapterBody>(adapter, "platform::netadapter::CreateDataPath");
        // Only a started adapter gets a data path. A second call while one is up returns success
        // without creating anything.
        if (!body.started) {
            platform::verifier::Fail("platform::netadapter::CreateDataPath: the adapter is not started");
        }
        if (body.dataPathUp) {
            return STATUS_SUCCESS;
        }
        callbacks = body.datapath;
        // Without data path capabilities both counts are 0: no queues are created, yet the data
        // path is still marked up.
        txCount = body.capabilities.dataPathSet ? body.capabilities.tx.MaximumNumberOfQueues : 0;
        rxCount = body.capabilities.dataPathSet ? body.capabilities.rx.MaximumNumberOfQueues : 0;
        // This is set before the lock is released, so a call that arrives during creation returns
        // at the check above.
        body.dataPathUp = true;
    }
    std::vector<NETPACKETQUEUE> txQueues;
    std::vector<NETPACKETQUEUE> rxQueues;
    std::vector<std::unique_ptr<NETTXQUEUE_INIT>>* txInits;
    std::vector<std::unique_ptr<NETRXQUEUE_INIT>>* rxInits;
    {
        // The vectors live as long as the adapter, which outlives the creation.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        AdapterBody& body = Get<AdapterBody>(adapter, "platform::netadapter::CreateDataPath");
        txInits = &body.txInits;
        rxInits = &body.rxInits;
    }
    NTSTATUS status = STATUS_SUCCESS;
    bool created = true;
    // Creation stops at the first failure, and a transmit failure also skips the receive loop.
    // With 2 transmit queues and 1 receive queue, a failure at transmit id 1 leaves only transmit
    // queue 0, plus id 1 if its callback made one.
    for (ULONG id = 0; created && id < txCount; ++id) {
        created = CreateOneQueue(adapter, id, "EvtAdapterCreateTxQueue", callbacks.EvtAdapterCreateTxQueue, *txInits,
                                 txQueues, &status);
    }
    for (ULONG id = 0; created && id < rxCount; ++id) {
        created = CreateOneQueue(adapter, id, "EvtAdapterCreateRxQueue", callbacks.EvtAdapterCreateRxQueue, *rxInits,
                                 rxQueues, &status);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        AdapterBody& body = Get<AdapterBody>(adapter, "platform::netadapter::CreateDataPath");
        // The tables are stored even on failure, so DeleteQueues, which reads them through
        // QueuesOf, finds the partly built set.
        body.txQueues = txQueues;
        body.rxQueues = rxQueues;
    }
    if (!created) {
        // These queues never started, so Delete's started check passes without a Cancel or Stop
        // first.
        DeleteQueues(adapter);
        return status;
    }
    // Queues start only once every one of them exists, transmit before receive.
    for (NETPACKETQUEUE queue : QueuesOf(adapter)) {
        StartQueue(queue);
    }
    return STATUS_SUCCESS;
}

void DestroyDataPath(NETADAPTER adapter)
{
    CheckPassive("platform::netadapter::DestroyDataPath");
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (!Get<AdapterBody>(adapter, "platform::netadapter::DestroyDataPath").dataPathUp) {
            return;
        }
    }
    for (NETPACKETQUEUE queue : QueuesOf(adapter)) {
        bool transmit;
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            QueueBody& body = Get<QueueBody>(queue, "platform::netadapter::DestroyDataPath");
            // Queues that never started, or that have already stopped, get no cancel or stop.
            if (body.state != QueueState::Started) {
                continue;
            }
            transmit = body.transmit;
        }
        // After EvtCancel a receive queue must hold nothing, but a transmit queue may still hold
        // packets. It gets up to kDrainAdvances advances at PASSIVE_LEVEL to return them before
        // Stop checks that nothing is held.
        Cancel(queue);
        for (int round = 0; transmit && round < kDrainAdvances && HeldPacketCount(queue) != 0; ++round) {
            Advance(queue, PASSIVE_LEVEL);
        }
        Stop(queue);
    }
    DeleteQueues(adapter);
}

bool IsDataPathUp(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "platform::netadapter::IsDataPathUp").dataPathUp;
}

NETPACKETQUEUE TxQueue(NETADAPTER adapter, ULONG queueId)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const auto& queues = Get<AdapterBody>(adapter, "platform::netadapter::TxQueue").txQueues;
    // Returns nullptr for an id past the end of the table or for a queue Delete cleared. Deleted
    // entries keep their slots, so ids still index the table directly.
    return queueId < queues.size() ? queues[queueId] : nullptr;
}

NETPACKETQUEUE RxQueue(NETADAPTER adapter, ULONG queueId)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const auto& queues = Get<AdapterBody>(adapter, "platform::netadapter::RxQueue").rxQueues;
    return queueId < queues.size() ? queues[queueId] : nullptr;
}

void Advance(NETPACKETQUEUE queue, KIRQL level)
{
    // A level above DISPATCH_LEVEL fails the verifier; DestroyDataPath calls this at
    // PASSIVE_LEVEL.
    if (level > DISPATCH_LEVEL) {
        platform::verifier::Fail("EvtAdvance at level %u: the class extension calls advance at or below "
                                 "DISPATCH_LEVEL",
                                 level);
    }
    PFN_PACKET_QUEUE_ADVANCE advance;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        QueueBody& body = Get<QueueBody>(queue, "EvtAdvance");
        advance = body.config.EvtAdvance;
        // The request flag is cleared before the callback, so a request made while EvtAdvance runs
        // stays set for TakeAdvanceRequest.
        body.advanceRequested = false;
    }
    RunQueueCallback(queue, "EvtAdvance", level, [&] { advance(queue); });
}

void SetNotificationEnabled(NETPACKETQUEUE queue, bool enabled)
{
    PFN_PACKET_QUEUE_SET_NOTIFICATION_ENABLED setEnabled;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        setEnabled = Get<QueueBody>(queue, "EvtSetNotificationEnabled").config.EvtSetNotificationEnabled;
    }
    RunQueueCallback(queue, "EvtSetNotificationEnabled", PASSIVE_LEVEL, [&] {
        // Enabled from the moment the callback runs: it may notify at once.
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            Get<QueueBody>(queue, "EvtSetNotificationEnabled").notificationEnabled = enabled;
        }
        setEnabled(queue, enabled ? TRUE : FALSE);
    });
}

void Cancel(NETPACKETQUEUE queue)
{
    PFN_PACKET_QUEUE_CANCEL cancel;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        cancel = Get<QueueBody>(queue, "EvtCancel").config.EvtCancel;
    }
    RunQueueCallback(queue, "EvtCancel", PASSIVE_LEVEL, [&] { cancel(queue); });
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = Get<QueueBody>(queue, "EvtCancel");
    // cancelled is set after the callback, and from then on PostableQueue refuses further posts.
    body.cancelled = true;
    if (!body.transmit && (Held(body.PacketRing()) != 0 || Held(body.FragmentRing()) != 0)) {
        platform::verifier::Fail("EvtCancel of receive queue %u returned holding %u packets and %u fragments: a "
                                 "receive queue hands back every packet and fragment in its cancel",
                                 body.queueId, Held(body.PacketRing()), Held(body.FragmentRing()));
    }
}

void Stop(NETPACKETQUEUE queue)
{
    PFN_PACKET_QUEUE_STOP stop;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        QueueBody& body = Get<QueueBody>(queue, "EvtStop");
        // The held check applies only to a started queue. A queue still in Created fails in
        // RunQueueCallback instead, since stop may not come before start.
        if (body.state == QueueState::Started &&
            (Held(body.PacketRing()) != 0 || Held(body.FragmentRing()) != 0)) {
            platform::verifier::Fail("EvtStop of %s queue %u while the client holds %u packets and %u fragments: a "
                                     "queue stops only once every packet came back",
                                     body.Direction(), body.queueId, Held(body.PacketRing()),
                                     Held(body.FragmentRing()));
        }
        stop = body.config.EvtStop;
    }
    RunQueueCallback(queue, "EvtStop", PASSIVE_LEVEL, [&] {
        if (stop != nullptr) {
            stop(queue);
        }
    });
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Stopped is set after EvtStop returns; from then on Delete may follow, and any later callback
    // fails.
    Get<QueueBody>(queue, "EvtStop").state = QueueState::Stopped;
}

void Delete(NETPACKETQUEUE queue)
{
    CheckPassive("platform::netadapter::Delete");
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        QueueBody& body = Get<QueueBody>(queue, "platform::netadapter::Delete");
        // Created and Stopped queues may be deleted. Their table entries are set to nullptr rather
        // than removed, and the lock is released before the object is deleted.
        if (body.state == QueueState::Started) {
            platform::verifier::Fail("%s queue %u deleted while started: the class extension stops a queue before "
                                     "it deletes it",
                                     body.Direction(), body.queueId);
        }
        AdapterBody& adapter = Get<AdapterBody>(body.adapter, "platform::netadapter::Delete");
        for (auto* table : {&adapter.txQueues, &adapter.rxQueues}) {
            for (NETPACKETQUEUE& entry : *table) {
                if (entry == queue) {
                    entry = nullptr;
                }
            }
        }
    }
    wdf::DeleteObject(queue);
}

Notifications GetNotifications(NETPACKETQUEUE queue)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<QueueBody>(queue, "platform::netadapter::GetNotifications").notifications;
}

bool IsNotificationEnabled(NETPACKETQUEUE queue)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<QueueBody>(queue, "platform::netadapter::IsNotificationEnabled").notificationEnabled;
}

bool TakeAdvanceRequest(NETPACKETQUEUE queue)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = Get<QueueBody>(queue, "platform::netadapter::TakeAdvanceRequest");
    // The flag is read and cleared under one lock, so each request is reported once.
    const bool requested = body.advanceRequested;
    body.advanceRequested = false;
    return requested;
}

uint32_t HeldPacketCount(NETPACKETQUEUE queue)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Held(Get<QueueBody>(queue, "platform::netadapter::HeldPacketCount").PacketRing());
}

uint32_t HeldFragmentCount(NETPACKETQUEUE queue)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Held(Get<QueueBody>(queue, "platform::netadapter::HeldFragmentCount").FragmentRing());
}

uint64_t PostTxPacket(NETPACKETQUEUE queue, const TxPacket& packet)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = PostableQueue(queue, true, "platform::netadapter::PostTxPacket");
    // Ignore must be set exactly when there are no fragments, the fragment count must fit the
    // 16-bit FragmentCount, and the offset may be at most 1023.
    if (packet.ignore != packet.fragments.empty() || packet.fragments.size() > 0xFFFF ||
        packet.offset > kMaximumFragmentOffset) {
        platform::verifier::Fail("platform::netadapter::PostTxPacket: a packet has fragments unless it is ignored, "
                                 "and an offset below 1024");
    }
    NET_RING* packets = body.PacketRing();
    NET_RING* fragments = body.FragmentRing();
    // Nothing is written and 0 is returned unless one packet slot and every fragment slot are free
    // at once. With Room(fragments) at 2, a three-fragment packet is refused.
    if (Room(packets) == 0 || Room(fragments) < packet.fragments.size()) {
        return 0;
    }
    const UINT32 packetIndex = packets->EndIndex;
    // The sequence number is used up only after room is confirmed.
    const uint64_t sequence = body.nextSequence++;
    NET_PACKET* record = NetRingGetPacketAtIndex(packets, packetIndex);
    *record = NET_PACKET{};
    record->Layout = packet.layout;
    // The fragments go to consecutive slots starting at the fragment ring's EndIndex and wrap
    // through NetRingIncrementIndex.
    record->FragmentIndex = fragments->EndIndex;
    record->FragmentCount = static_cast<UINT16>(packet.fragments.size());
    record->Ignore = packet.ignore ? 1 : 0;
    UINT32 fragmentIndex = fragments->EndIndex;
    for (const std::vector<uint8_t>& data : packet.fragments) {
        if (data.size() + packet.offset > kMaximumFragmentLength) {
            platform::verifier::Fail("platform::netadapter::PostTxPacket: a fragment of %zu bytes", data.size());
        }
        const size_t capacity = packet.offset + data.size();
        // The buffer a slot had keeps its storage for the packets to come:
        // the device reaches only `capacity` bytes of it, which are written whole.
        FragmentBuffer& buffer = body.buffers[fragmentIndex];
        // The storage grows but never shrinks. An empty buffer gets at least one byte, so a
        // zero-capacity fragment still has storage to map.
        if (buffer.memory.size() < capacity || buffer.memory.empty()) {
            buffer.memory.resize(capacity == 0 ? 1 : capacity);
        }
        // A fill and a copy, not std::fill and std::copy: the one a loop that
        // AddressSanitizer checks a byte at a time (two thirds of this
        // routine's own time), the other a memmove, which it carries out a
        // byte at a time, and this is every packet's bytes.
        std::memset(buffer.memory.data(), 0, packet.offset);
        // The first offset bytes are zeroed and the payload follows them. Offset 14 with 60 bytes
        // gives capacity 74, with bytes 0 to 13 zero and 14 to 73 data; an empty payload copies
        // nothing.
        if (!data.empty()) {
            std::memcpy(buffer.memory.data() + packet.offset, data.data(), data.size());
        }
        body.MapFragment(fragmentIndex, capacity);
        NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(fragments, fragmentIndex);
        *fragment = NET_FRAGMENT{};
        // ValidLength counts only the payload; Capacity also includes the offset.
        fragment->ValidLength = data.size();
        fragment->Capacity = capacity;
        fragment->Offset = packet.offset;
        body.fragmentSlots[fragmentIndex] = FragmentSlot{true, static_cast<UINT32>(capacity)};
        fragmentIndex = NetRingIncrementIndex(fragments, fragmentIndex);
    }
    // Each extension is written only when it is enabled, at the packet's own index.
    if (body.checksum.Enabled()) {
        *static_cast<NET_PACKET_CHECKSUM*>(body.checksum.At(packetIndex)) = packet.checksum;
    }
    if (body.segmentation.Enabled()) {
        auto* segmentation = static_cast<NET_PACKET_GSO*>(body.segmentation.At(packetIndex));
        *segmentation = NET_PACKET_GSO{};
        segmentation->Mss = packet.mss;
    }
    if (body.ieee8021q.Enabled()) {
        *static_cast<NET_PACKET_IEEE8021Q*>(body.ieee8021q.At(packetIndex)) = packet.tag;
    }
    // The slot records the sequence number and the packet's span of fragments.
    body.packetSlots[packetIndex] =
        PacketSlot{true, sequence, record->FragmentIndex, record->FragmentCount};
    // The EndIndex values move only after every element is written, fragments before packets, so
    // the ring never shows a packet whose fragments are not yet in it.
    fragments->EndIndex = fragmentIndex;
    packets->EndIndex = NetRingIncrementIndex(packets, packetIndex);
    RememberRings(body);
    return sequence;
}

std::vector<CompletedTxPacket> TakeCompletedTxPackets(NETPACKETQUEUE queue)
{
    std::vector<CompletedTxPacket> completed;
    TakeCompletedTxPackets(queue, completed);
    return completed;
}

void TakeCompletedTxPackets(NETPACKETQUEUE queue, std::vector<CompletedTxPacket>& taken)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    taken.clear();
    // The swap hands the queue the caller's cleared vector, so that vector's capacity is reused
    // for the next batch and nothing is copied.
    taken.swap(Get<QueueBody>(queue, "platform::netadapter::TakeCompletedTxPackets").completed);
}

uint32_t PostRxBuffers(NETPACKETQUEUE queue, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& body = PostableQueue(queue, false, "platform::netadapter::PostRxBuffers");
    NET_RING* packets = body.PacketRing();
    NET_RING* fragments = body.FragmentRing();
    // Each packet takes one fragment, so both rings cap the count: asking for 10 with room for 5
    // packets and 7 fragments posts 5.
    const uint32_t posted = std::min<uint32_t>({count, Room(packets), Room(fragments)});
    for (uint32_t k = 0; k < posted; ++k) {
        const UINT32 packetIndex = packets->EndIndex;
        const UINT32 fragmentIndex = fragments->EndIndex;
        *NetRingGetPacketAtIndex(packets, packetIndex) = NET_PACKET{};
        if (body.checksum.Enabled()) {
            *static_cast<NET_PACKET_CHECKSUM*>(body.checksum.At(packetIndex)) = NET_PACKET_CHECKSUM{};
        }
        if (body.ieee8021q.Enabled()) {
            *static_cast<NET_PACKET_IEEE8021Q*>(body.ieee8021q.At(packetIndex)) = NET_PACKET_IEEE8021Q{};
        }
        // A receive slot starts with no fragment span. Only the checksum and 802.1Q extensions are
        // cleared, not segmentation.
        body.packetSlots[packetIndex] = PacketSlot{true, body.nextSequence++, 0, 0};
        FragmentBuffer& buffer = body.buffers[fragmentIndex];
        // Every post refills the whole buffer with kUnwrittenReceiveByte, so bytes from an earlier
        // packet never show through.
        buffer.memory.assign(body.rxBufferSize, kUnwrittenReceiveByte);
        body.MapFragment(fragmentIndex, body.rxBufferSize);
        NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(fragments, fragmentIndex);
        *fragment = NET_FRAGMENT{};
        fragment->Capacity = body.rxBufferSize;
        body.fragmentSlots[fragmentIndex] = FragmentSlot{true, body.rxBufferSize};
        packets->EndIndex = NetRingIncrementIndex(packets, packetIndex);
        fragments->EndIndex = NetRingIncrementIndex(fragments, fragmentIndex);
    }
    RememberRings(body);
    return posted;
}

std::vector<ReceivedPacket> TakeReceivedPackets(NETPACKETQUEUE queue)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::vector<ReceivedPacket> received;
    // The swap leaves the queue's list empty for the next batch.
    received.swap(Get<QueueBody>(queue, "platform::netadapter::TakeReceivedPackets").received);
    return received;
}

NTSTATUS OnDevicePoweredUp(WDFDEVICE device)
{
    // Only started adapters get a data path. The first failure returns at once and leaves up the
    // data paths already built for earlier adapters.
    for (NETADAPTER adapter : Adapters(device)) {
        if (IsStarted(adapter)) {
            const NTSTATUS status = CreateDataPath(adapter);
            if (!NT_SUCCESS(status)) {
                return status;
            }
        }
    }
    return STATUS_SUCCESS;
}

void OnDevicePoweringDown(WDFDEVICE device)
{
    // Every adapter is passed, since DestroyDataPath returns at once for any adapter whose data
    // path is not up.
    for (NETADAPTER adapter : Adapters(device)) {
        DestroyDataPath(adapter);
    }
}

}  // namespace platform::netadapter
