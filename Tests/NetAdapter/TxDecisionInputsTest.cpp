// The transmit decision's inputs take every field of the class extension's
// records by its bits, and nothing else: a change in any field makes other
// inputs, a change in the records' reserved bits does not. Of the 802.1Q tag
// they take only whether there is one: every tag gives the same inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "NetAdapter/TxDecisionInputs.h"

namespace {

using net_adapter::TxDecisionInputs;

struct Records {
    NET_PACKET_LAYOUT layout{};
    NET_PACKET_CHECKSUM checksum{};
    NET_PACKET_GSO gso{};
    NET_PACKET_IEEE8021Q tag{};
    ULONG grants = 0;

    TxDecisionInputs Inputs() const { return TxDecisionInputs::Of(layout, checksum, gso, tag, grants); }
};

TEST(TxDecisionInputsTest, EveryFieldCountsAndNoReservedBitDoes)
{
    const struct {
        const char* name;
        unsigned bits;
        std::function<void(Records&, UINT32)> set;
    } fields[] = {
        {"layer-2 kind", 4, [](Records& r, UINT32 v) { r.layout.Layer2Type = v; }},
        {"layer-3 kind", 4, [](Records& r, UINT32 v) { r.layout.Layer3Type = v; }},
        {"layer-4 kind", 4, [](Records& r, UINT32 v) { r.layout.Layer4Type = v; }},
        {"layer-2 header length", 7, [](Records& r, UINT32 v) { r.layout.Layer2HeaderLength = v; }},
        {"layer-3 header length", 9, [](Records& r, UINT32 v) { r.layout.Layer3HeaderLength = v; }},
        {"layer-4 header length", 8, [](Records& r, UINT32 v) { r.layout.Layer4HeaderLength = v; }},
        {"layer-2 checksum action", 2, [](Records& r, UINT32 v) { r.checksum.Layer2 = static_cast<UINT8>(v); }},
        {"layer-3 checksum action", 2, [](Records& r, UINT32 v) { r.checksum.Layer3 = static_cast<UINT8>(v); }},
        {"layer-4 checksum action", 2, [](Records& r, UINT32 v) { r.checksum.Layer4 = static_cast<UINT8>(v); }},
        {"MSS", 20, [](Records& r, UINT32 v) { r.gso.Mss = v; }},
        {"a tag", 1, [](Records& r, UINT32) { r.tag.VlanIdentifier = 1; }},
        {"grants", 32, [](Records& r, UINT32 v) { r.grants = v; }},
    };
    // Each field's lowest bit, its highest and all of them: a field kept in
    // too few bits, or in bits another field shares, gives equal inputs.
    auto valuesOf = [](unsigned bits) {
        const UINT32 top = UINT32{1} << (bits - 1);
        return std::vector<UINT32>{1, top, top | (top - 1)};
    };
    const Records none;
    for (const auto& field : fields) {
        for (const UINT32 value : valuesOf(field.bits)) {
            Records one;
            field.set(one, value);
            EXPECT_NE(one.Inputs(), none.Inputs()) << field.name << " " << value;
            for (const auto& other : fields) {
                if (&other == &field) {
                    continue;
                }
                for (const UINT32 otherValue : valuesOf(other.bits)) {
                    Records another;
                    other.set(another, otherValue);
                    EXPECT_NE(one.Inputs(), another.Inputs())
                        << field.name << " " << value << " and " << other.name << " " << otherValue;
                }
            }
        }
    }

    Records reserved;
    reserved.layout.Reserved0 = 0xF;
    reserved.layout.Reserved1[0] = reserved.layout.Reserved1[1] = reserved.layout.Reserved1[2] = 0xFF;
    reserved.checksum.Reserved = 3;
    reserved.gso.Reserved = 0xFFF;
    reserved.tag.Reserved = 1;
    EXPECT_EQ(reserved.Inputs(), none.Inputs());

    // No records, not even every bit of them set, give the inputs of an
    // entry that holds no decision.
    Records full;
    std::memset(&full.layout, 0xFF, sizeof(full.layout));
    std::memset(&full.checksum, 0xFF, sizeof(full.checksum));
    std::memset(&full.gso, 0xFF, sizeof(full.gso));
    std::memset(&full.tag, 0xFF, sizeof(full.tag));
    full.grants = ~ULONG{0};
    EXPECT_NE(full.Inputs(), TxDecisionInputs::None());
    EXPECT_NE(none.Inputs(), TxDecisionInputs::None());
}

TEST(TxDecisionInputsTest, EveryTagGivesTheInputsOfATaggedPacket)
{
    Records tagged;
    tagged.tag.VlanIdentifier = 1;
    const struct {
        UINT16 priority;
        UINT16 vlan;
    } tags[] = {{0, 2}, {0, 0x800}, {0, 0xFFF}, {1, 0}, {4, 0}, {7, 0}, {5, 100}, {7, 0xFFF}};
    for (const auto& tag : tags) {
        Records other;
        other.tag.PriorityCodePoint = tag.priority;
        other.tag.VlanIdentifier = tag.vlan;
        EXPECT_EQ(other.Inputs(), tagged.Inputs()) << tag.priority << " " << tag.vlan;
        other.tag.Reserved = 1;
        EXPECT_EQ(other.Inputs(), tagged.Inputs()) << tag.priority << " " << tag.vlan << " reserved";
    }
}

}  // namespace
