#pragma once
// What the transmit queue decides a packet from, but its length and which
// 802.1Q tag it carries: the layout's kinds and header lengths, the checksum
// actions, whether it is tagged, the MSS, and the offload grants it is
// decided under (the one word the offload callbacks change, as it was read).
// The fields of each record are taken whole, without its reserved bits, into
// two words that hold nothing else, so that equal inputs are equal words:
// two packets with equal inputs (and lengths within the decision's checks)
// are decided alike, and one decision serves them both, each sent with its
// own tag. Packets on many VLANs and priorities, as a host's are, so share
// the decisions of their few kinds.
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"

namespace net_adapter {

struct TxDecisionInputs {
    // The layout's fields as the record lays them out (bits 0-3 layer-2
    // kind, 4-7 layer-3 kind, 8-11 layer-4 kind, 12-18 layer-2 header
    // length, 19-27 layer-3 header length, 32-39 layer-4 header length; its
    // reserved bits left out), 40-45 the layer-2, layer-3 and layer-4
    // checksum actions, 55 set for a tagged packet (a priority or a VLAN
    // identifier other than 0).
    UINT64 layout;
    // Bits 0-19 the MSS, 32-63 the queue's grants.
    UINT64 mssAndGrants;

    // The bits of each record that hold its fields: the class extension's
    // records have one fixed layout (TxDecisionInputsTest checks these
    // against the fields by name).
    static constexpr UINT64 sc_layoutFields = 0x000000FF0FFFFFFF;
    static constexpr UINT32 sc_checksumFields = 0x3F;
    static constexpr UINT32 sc_tagFields = 0x7FFF;
    // The tag's fields' bit above them, in which their sum with sc_tagFields
    // carries for any tag.
    static constexpr UINT32 sc_taggedBit = 0x8000;
    static constexpr UINT64 sc_mssMask = 0xFFFFF;

    // Inputs no packet has (bits outside every field): those of an entry
    // that holds no decision.
    static constexpr TxDecisionInputs None() { return TxDecisionInputs{~UINT64{0}, ~UINT64{0}}; }

    bool operator==(const TxDecisionInputs& other) const
    {
        return layout == other.layout && mssAndGrants == other.mssAndGrants;
    }
    bool operator!=(const TxDecisionInputs& other) const { return !(*this == other); }

    // A packet's inputs, from its layout and the entries of its checksum,
    // segmentation and 802.1Q extensions.
    FORCEINLINE static TxDecisionInputs Of(const NET_PACKET_LAYOUT& layout, const NET_PACKET_CHECKSUM& checksum,
                                           const NET_PACKET_GSO& gso, const NET_PACKET_IEEE8021Q& tag,
                                           ULONG grants)
    {
        // The checksum actions and whether there is a tag side by side in 32
        // bits first, and shifted into place once: their masks stay short
        // constants, and the tag's test is an add, without a branch.
        const UINT32 tagFields = UINT32{AsWord<UINT16>(tag)} & sc_tagFields;
        const UINT32 checksumAndTagged =
            (UINT32{AsWord<UINT8>(checksum)} & sc_checksumFields) | ((tagFields + sc_tagFields) & sc_taggedBit);
        TxDecisionInputs inputs;
        inputs.layout = (AsWord<UINT64>(layout) & sc_layoutFields) | UINT64{checksumAndTagged} << 40;
        inputs.mssAndGrants = (AsWord<UINT32>(gso) & sc_mssMask) | UINT64{grants} << 32;
        return inputs;
    }

    // The set of a table of 2^bits sets that the inputs take: the top bits
    // of a multiply. A bit of the word changes only the product's bits from
    // its own up, so the fields that tell like kinds apart (the upper half of
    // the layout: the layer-4 header length, the checksum actions, the tag's
    // presence; and the MSS) are turned to the low half first. The grants are left
    // out, so that a kind keeps its set across them.
    template <unsigned bits>
    FORCEINLINE unsigned Slot() const
    {
        const UINT64 word = layout ^ (mssAndGrants << 32);
        const UINT64 turned = (word >> 32) | (word << 32);
        return static_cast<unsigned>((turned * UINT64{0x9E3779B97F4A7C15}) >> (64 - bits));
    }

    // The grants the inputs were read with, which their decision is made under.
    FORCEINLINE ULONG Grants() const { return static_cast<ULONG>(mssAndGrants >> 32); }
    FORCEINLINE ULONG Mss() const { return static_cast<ULONG>(mssAndGrants & sc_mssMask); }
    // The layer-2, layer-3 and layer-4 actions, two bits each from bit 0.
    FORCEINLINE ULONG ChecksumActions() const { return static_cast<ULONG>(layout >> 40) & sc_checksumFields; }
    FORCEINLINE bool Tagged() const { return (layout & UINT64{sc_taggedBit} << 40) != 0; }

    // A record's bits as the one word it is.
    template <typename Word, typename Record>
    FORCEINLINE static Word AsWord(const Record& record)
    {
        static_assert(sizeof(Record) == sizeof(Word), "a record of one word");
        Word word;
        RtlCopyMemory(&word, &record, sizeof(word));
        return word;
    }
};
static_assert(sizeof(TxDecisionInputs) == 2 * sizeof(UINT64), "two words and nothing between them");
static_assert(sizeof(NET_PACKET_LAYOUT) == sizeof(UINT64) && sizeof(NET_PACKET_CHECKSUM) == sizeof(UINT8) &&
                  sizeof(NET_PACKET_GSO) == sizeof(UINT32) && sizeof(NET_PACKET_IEEE8021Q) == sizeof(UINT16),
              "the class extension's records read as one word each");

}  // namespace net_adapter
