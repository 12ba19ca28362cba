// The ring rules the class extension's verifier checks after every queue
// callback (the indexes, and the elements the client does not own left as
// they were), and the taking back of what the client returned.
#include <algorithm>
#include <cstring>

#include "Platform/Internal/NetAdapter.h"
#include "Platform/Testing/Verifier.h"

namespace platform::netadapter {
namespace {

// Steps from `from` forwards to `to` in a ring with this mask.
UINT32 Distance(UINT32 from, UINT32 to, UINT32 mask) { return (to - from) & mask; }

// Run after a transmit-queue callback: every packet handed back, from the pre-callback BeginIndex
// to the current one, is queued as completed with its sequence and its Scratch and Ignore flags
// and its slot released; then the fragment ring's BeginIndex is checked against the fragments
// those packets used, and only then are the returned fragments released and unmapped.
void TakeTransmitted(QueueBody& queue, const char* callback, const RingSnapshot& packetsBefore,
                     const RingSnapshot& fragmentsBefore)
{
    NET_RING* packets = queue.PacketRing();
    NET_RING* fragments = queue.FragmentRing();
    for (UINT32 index = packetsBefore.begin; index != packets->BeginIndex; index = NetRingIncrementIndex(packets, index)) {
        PacketSlot& slot = queue.packetSlots[index];
        const NET_PACKET* packet = NetRingGetPacketAtIndex(packets, index);
        queue.completed.push_back(CompletedTxPacket{slot.sequence, packet->Scratch != 0, packet->Ignore != 0});
        slot.held = false;
    }
    // The fragment ring must have given back exactly the fragments of the
    // packets given back: it begins at the first fragment still held.
    UINT32 expected = fragments->EndIndex;
    // The first still-held packet that has fragments fixes where the fragment ring must begin,
    // read from the class extension's own packetSlots rather than from ring elements the client
    // could rewrite; with no such packet every fragment should be back, so expected stays
    // EndIndex. Example: if slot 4 is the first held and its fragments start at 9, BeginIndex must
    // be 9.
    for (UINT32 index = packets->BeginIndex; index != packets->EndIndex; index = NetRingIncrementIndex(packets, index)) {
        if (queue.packetSlots[index].fragmentCount != 0) {
            expected = queue.packetSlots[index].fragmentIndex;
            break;
        }
    }
    if (fragments->BeginIndex != expected) {
        const UINT32 mask = fragments->ElementIndexMask;
        // Distances from the old fragment BeginIndex tell the two failures apart: with the old
        // begin at 5 and expected 9, a BeginIndex of 11 went past fragments still in use, while 7
        // stopped short of fragments whose packets were returned.
        if (Distance(fragmentsBefore.begin, fragments->BeginIndex, mask) > Distance(fragmentsBefore.begin, expected, mask)) {
            platform::verifier::Fail("%s of transmit queue %u handed back fragments of packets it still holds "
                                     "(fragment ring BeginIndex %u, first fragment still held %u): fragments go back "
                                     "with their packet",
                                     callback, queue.queueId, fragments->BeginIndex, expected);
        }
        platform::verifier::Fail("%s of transmit queue %u handed back packets without their fragments (fragment ring "
                                 "BeginIndex %u, first fragment still held %u)",
                                 callback, queue.queueId, fragments->BeginIndex, expected);
    }
    for (UINT32 index = fragmentsBefore.begin; index != fragments->BeginIndex;
         index = NetRingIncrementIndex(fragments, index)) {
        queue.fragmentSlots[index].held = false;
        queue.UnmapFragment(index);
    }
}

// Run after a receive-queue callback: each packet handed back becomes a ReceivedPacket with its
// layout and the bytes of its fragments, after checking that it names only fragments handed back
// in the same callback, each once, and stays within the buffer the class extension gave.
void TakeReceived(QueueBody& queue, const char* callback, const RingSnapshot& packetsBefore,
                  const RingSnapshot& fragmentsBefore)
{
    NET_RING* packets = queue.PacketRing();
    NET_RING* fragments = queue.FragmentRing();
    // A packet may name only fragments handed back with it, each once.
    std::vector<bool>& claimable = queue.claimable;
    // claimable is reset to one flag per fragment element and set only for the fragments whose
    // positions BeginIndex passed during this callback.
    claimable.assign(fragments->NumberOfElements, false);
    for (UINT32 index = fragmentsBefore.begin; index != fragments->BeginIndex;
         index = NetRingIncrementIndex(fragments, index)) {
        claimable[index] = true;
    }
    for (UINT32 index = packetsBefore.begin; index != packets->BeginIndex; index = NetRingIncrementIndex(packets, index)) {
        const NET_PACKET* packet = NetRingGetPacketAtIndex(packets, index);
        ReceivedPacket received{};
        received.ignore = packet->Ignore != 0;
        received.layout = packet->Layout;
        received.fragmentCount = packet->FragmentCount;
        // An ignored packet is recorded with its flags and layout but no data or extension
        // entries, and its fragment fields are not checked.
        if (!received.ignore) {
            // A FragmentIndex above the mask is not a ring position at all, and a non-ignored
            // packet with no fragments has no data.
            if (packet->FragmentCount == 0 || packet->FragmentIndex > fragments->ElementIndexMask) {
                platform::verifier::Fail("%s of receive queue %u handed back packet %u with FragmentIndex %u and "
                                         "FragmentCount %u: a received packet names its fragments, or is ignored",
                                         callback, queue.queueId, index, packet->FragmentIndex, packet->FragmentCount);
            }
            for (UINT32 k = 0; k < UINT32(packet->FragmentCount); ++k) {
                // Fragment numbering wraps with the mask: FragmentIndex 254 and FragmentCount 3 in
                // a 256-element ring name 254, 255 and 0.
                const UINT32 fragmentIndex = (packet->FragmentIndex + k) & fragments->ElementIndexMask;
                if (!claimable[fragmentIndex]) {
                    platform::verifier::Fail("%s of receive queue %u handed back packet %u naming fragment %u, which it "
                                             "did not hand back with it or named twice",
                                             callback, queue.queueId, index, fragmentIndex);
                }
                // Clearing the flag makes a second naming of the same fragment, by this packet or
                // a later one, fail the check above.
                claimable[fragmentIndex] = false;
                const NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(fragments, fragmentIndex);
                const UINT32 capacity = queue.fragmentSlots[fragmentIndex].capacity;
                // Capacity must match what the class extension recorded for the slot, and the sum
                // is taken in 64 bits; with Capacity 2048 and Offset 64, ValidLength 1984 passes
                // and 1985 fails.
                if (fragment->Capacity != capacity || UINT64(fragment->Offset) + fragment->ValidLength > capacity) {
                    platform::verifier::Fail("%s of receive queue %u handed back fragment %u with Offset %u and "
                                             "ValidLength %u in a buffer of Capacity %u (was %u)",
                                             callback, queue.queueId, fragmentIndex, unsigned(fragment->Offset),
                                             unsigned(fragment->ValidLength), unsigned(fragment->Capacity), capacity);
                }
                // Bytes are copied from the class extension's buffer for each fragment in the
                // packet's order, so a multi-fragment packet ends up as one contiguous byte
                // vector.
                const auto& memory = queue.buffers[fragmentIndex].memory;
                received.data.insert(received.data.end(), memory.begin() + fragment->Offset,
                                     memory.begin() + fragment->Offset + fragment->ValidLength);
            }
            if (queue.checksum.Enabled()) {
                // These extension entries are indexed by packet, so the packet's ring index
                // selects them.
                received.checksum = *static_cast<NET_PACKET_CHECKSUM*>(queue.checksum.At(index));
            }
            if (queue.ieee8021q.Enabled()) {
                received.tag = *static_cast<NET_PACKET_IEEE8021Q*>(queue.ieee8021q.At(index));
            }
        }
        queue.received.push_back(received);
        queue.packetSlots[index].held = false;
    }
    // Every handed-back fragment is released and unmapped, including any that no packet named.
    for (UINT32 index = fragmentsBefore.begin; index != fragments->BeginIndex;
         index = NetRingIncrementIndex(fragments, index)) {
        queue.fragmentSlots[index].held = false;
        queue.UnmapFragment(index);
    }
}

}  // namespace

// Taken before a callback; CheckRingAfterCallback and the take-back functions compare the ring's
// state after it against these values.
RingSnapshot TakeSnapshot(const NET_RING& ring)
{
    return RingSnapshot{ring.BeginIndex,     ring.NextIndex,        ring.EndIndex,   ring.NumberOfElements,
                        ring.ElementIndexMask, ring.ElementStride, ring.OSReserved1};
}

void CheckRingAfterCallback(const QueueBody& queue, const char* ringName, const char* callback,
                            const RingSnapshot& before, const NET_RING& after)
{
    const char* direction = queue.Direction();
    const ULONG id = queue.queueId;
    if (after.EndIndex != before.end) {
        platform::verifier::Fail("%s of %s queue %u moved the %s ring's EndIndex from %u to %u: only the class "
                                 "extension moves it",
                                 callback, direction, id, ringName, before.end, after.EndIndex);
    }
    if (after.NumberOfElements != before.numberOfElements || after.ElementIndexMask != before.mask ||
        after.ElementStride != before.stride || after.OSReserved1 != before.osReserved) {
        platform::verifier::Fail("%s of %s queue %u changed the %s ring's header: the client moves only BeginIndex "
                                 "and NextIndex",
                                 callback, direction, id, ringName);
    }
    // The old mask serves for every check below, since the header check above requires it
    // unchanged.
    const UINT32 mask = before.mask;
    if (after.BeginIndex > mask || after.NextIndex > mask) {
        platform::verifier::Fail("%s of %s queue %u left the %s ring's BeginIndex %u and NextIndex %u beyond "
                                 "ElementIndexMask %u: indexes wrap with the mask",
                                 callback, direction, id, ringName, after.BeginIndex, after.NextIndex, mask);
    }
    // BeginIndex may move only over elements held at the start: with mask 7, begin 6 and end 2, a
    // new BeginIndex of 1 is 3 steps on and passes, while 3 is 5 steps on, past the 4 held, and
    // fails.
    if (Distance(before.begin, after.BeginIndex, mask) > Distance(before.begin, before.end, mask)) {
        platform::verifier::Fail("%s of %s queue %u moved the %s ring's BeginIndex from %u to %u, outside [%u, "
                                 "EndIndex %u]: BeginIndex only moves forwards over what the client holds",
                                 callback, direction, id, ringName, before.begin, after.BeginIndex, before.begin,
                                 before.end);
    }
    // A NextIndex that moved backwards wraps to a large forward distance and so lands here too;
    // distances from BeginIndex then separate the two cases. With mask 7, begin 0, next 4 and end
    // 6: NextIndex 2 is 6 steps on from 4 but only 2 from begin, so it went back; NextIndex 7 is 3
    // steps on and 7 from begin, so it passed EndIndex.
    if (Distance(before.next, after.NextIndex, mask) > Distance(before.next, before.end, mask)) {
        // Behind where it was, among the elements the client held, or beyond the end.
        if (Distance(before.begin, after.NextIndex, mask) < Distance(before.begin, before.next, mask)) {
            platform::verifier::Fail("%s of %s queue %u moved the %s ring's NextIndex back from %u to %u: indexes "
                                     "move only forwards",
                                     callback, direction, id, ringName, before.next, after.NextIndex);
        }
        platform::verifier::Fail("%s of %s queue %u moved the %s ring's NextIndex from %u to %u: NextIndex passed "
                                 "EndIndex %u",
                                 callback, direction, id, ringName, before.next, after.NextIndex, after.EndIndex);
    }
    // NextIndex must lie between the new BeginIndex and EndIndex; a BeginIndex moved past
    // NextIndex puts NextIndex outside that span.
    if (Distance(after.BeginIndex, after.NextIndex, mask) > Distance(after.BeginIndex, after.EndIndex, mask)) {
        platform::verifier::Fail("%s of %s queue %u moved the %s ring's BeginIndex to %u: BeginIndex passed "
                                 "NextIndex %u",
                                 callback, direction, id, ringName, after.BeginIndex, after.NextIndex);
    }
}

namespace {

// One array of per-element entries: a ring's element area or an extension's
// entries, indexed by packet or by fragment.
struct ElementArea {
    // Used only in failure messages.
    const char* name;
    // Address of entry 0; entry n lies n * stride bytes further on.
    const uint8_t* base;
    size_t stride;
    // The element count of the ring the area is indexed by.
    UINT32 count;
    // Chooses whose snapshot, packet ring or fragment ring, gives the owned span when the area is
    // checked.
    bool byPacket;
};

// Both rings' areas and the four extensions' at most, in a fixed array: the
// areas are worked out twice a callback.
struct ElementAreas {
    // Six slots: the two rings and the four extensions ElementAreasOf can add, so building the
    // list needs no allocation.
    ElementArea area[6];
    size_t count = 0;

    void push_back(const ElementArea& next) { area[count++] = next; }
    size_t size() const { return count; }
    const ElementArea& operator[](size_t k) const { return area[k]; }
};

// Areas come in a fixed order, rings first and then enabled extensions, because TakeElementsImage
// stores image k for area k and CheckUnownedElementsUnwritten compares them by the same k; an
// extension enabled or disabled between the two calls would shift that pairing.
ElementAreas ElementAreasOf(QueueBody& queue)
{
    NET_RING* packets = queue.PacketRing();
    NET_RING* fragments = queue.FragmentRing();
    ElementAreas areas;
    areas.push_back({"packet ring element", static_cast<const uint8_t*>(NetRingGetElementAtIndex(packets, 0)),
                     packets->ElementStride, packets->NumberOfElements, true});
    areas.push_back({"fragment ring element", static_cast<const uint8_t*>(NetRingGetElementAtIndex(fragments, 0)),
                     fragments->ElementStride, fragments->NumberOfElements, false});
    const struct {
        const char* name;
        ExtensionStorage* storage;
        bool byPacket;
    } extensions[] = {
        {"fragment logical-address extension entry", &queue.logicalAddress, false},
        {"packet checksum extension entry", &queue.checksum, true},
        {"packet segmentation extension entry", &queue.segmentation, true},
        {"packet 802.1Q extension entry", &queue.ieee8021q, true},
    };
    for (const auto& extension : extensions) {
        // An extension's entry count comes from the ring it is indexed by, packet or fragment.
        if (extension.storage->Enabled()) {
            areas.push_back({extension.name, static_cast<const uint8_t*>(extension.storage->At(0)),
                             extension.storage->Stride(),
                             (extension.byPacket ? packets : fragments)->NumberOfElements, extension.byPacket});
        }
    }
    return areas;
}

}  // namespace

void TakeElementsImage(QueueBody& queue, ElementsImage& image)
{
    const ElementAreas areas = ElementAreasOf(queue);
    image.resize(areas.size());
    for (size_t k = 0; k < areas.size(); ++k) {
        // Copied, not assigned from the range: that is a memmove, which
        // AddressSanitizer carries out a byte at a time, around every callback.
        image[k].resize(size_t(areas[k].count) * areas[k].stride);
        // memcpy is skipped for an empty area, whose vector may have no data pointer.
        if (!image[k].empty()) {
            std::memcpy(image[k].data(), areas[k].base, image[k].size());
        }
    }
}

void CheckUnownedElementsUnwritten(QueueBody& queue, const char* callback, const RingSnapshot& packetsBefore,
                                   const RingSnapshot& fragmentsBefore, const ElementsImage& before)
{
    const ElementAreas areas = ElementAreasOf(queue);
    for (size_t k = 0; k < areas.size(); ++k) {
        const ElementArea& area = areas[k];
        const RingSnapshot& ring = area.byPacket ? packetsBefore : fragmentsBefore;
        // When BeginIndex equals EndIndex the client holds nothing and every element is unowned.
        // Ownership is taken from before the callback, so elements the client owned at its start
        // are not checked, even if it handed them back during it.
        const UINT32 unowned = ring.numberOfElements - Distance(ring.begin, ring.end, ring.mask);
        // The unowned elements lie in at most two runs (from EndIndex to the
        // ring's end, then from its start): each run compared at once, and
        // element by element only where it differs.
        const UINT32 firstRun = std::min(unowned, ring.numberOfElements - ring.end);
        const UINT32 secondRun = unowned - firstRun;
        const size_t firstOffset = size_t(ring.end) * area.stride;
        if (std::memcmp(area.base + firstOffset, before[k].data() + firstOffset, size_t(firstRun) * area.stride) == 0 &&
            std::memcmp(area.base, before[k].data(), size_t(secondRun) * area.stride) == 0) {
            continue;
        }
        // Only after a run differs are its elements walked one by one, so the failure can name the
        // changed index.
        for (UINT32 step = 0; step < unowned; ++step) {
            const UINT32 index = (ring.end + step) & ring.mask;
            const size_t offset = size_t(index) * area.stride;
            if (std::memcmp(area.base + offset, before[k].data() + offset, area.stride) != 0) {
                platform::verifier::Fail("%s of %s queue %u wrote %s %u, outside [BeginIndex %u, EndIndex %u) that "
                                         "it owns: a client writes only the elements it owns",
                                         callback, queue.Direction(), queue.queueId, area.name, index, ring.begin,
                                         ring.end);
            }
        }
    }
}

void TakeReturnedElements(QueueBody& queue, const char* callback, const RingSnapshot& packetsBefore,
                          const RingSnapshot& fragmentsBefore)
{
    // The queue's direction decides which take-back runs; both rely on the snapshots taken before
    // the callback.
    if (queue.transmit) {
        TakeTransmitted(queue, callback, packetsBefore, fragmentsBefore);
    } else {
        TakeReceived(queue, callback, packetsBefore, fragmentsBefore);
    }
}

}  // namespace platform::netadapter
