// The transmit decision's inputs take every field of the class extension's
// records by its bits, and nothing else: a change in any field makes other
// inputs, a change in the records' reserved bits does not.
#include <gtest/gtest.h>

#include <functional>

#include "NetAdapter/TxDecisionInputs.h"

namespace {

using net_adapter::TxDecisionInputs;

struct Records {
    NET_PACKET_LAYOUT layout{};
    NET_PACKET_CHECKSUM checksum{};
    NET_PACKET_GSO gso{};
    NET_PACKET_IEEE8021Q tag{};
    ULONG generation = 0;

    TxDecisionInputs Inputs() const { return TxDecisionInputs::Of(layout, checksum, gso, tag, generation); }
};

TEST(TxDecisionInputsTest, EveryFieldCountsAndNoReservedBitDoes)
{
    const struct {
        const char* name;
        std::function<void(Records&)> change;
    } fields[] = {
        {"layer-2 kind", [](Records& r) { r.layout.Layer2Type = 15; }},
        {"layer-3 kind", [](Records& r) { r.layout.Layer3Type = 15; }},
        {"layer-4 kind", [](Records& r) { r.layout.Layer4Type = 15; }},
        {"layer-2 header length", [](Records& r) { r.layout.Layer2HeaderLength = 127; }},
        {"layer-3 header length", [](Records& r) { r.layout.Layer3HeaderLength = 511; }},
        {"layer-4 header length", [](Records& r) { r.layout.Layer4HeaderLength = 255; }},
        {"layer-2 checksum action", [](Records& r) { r.checksum.Layer2 = 3; }},
        {"layer-3 checksum action", [](Records& r) { r.checksum.Layer3 = 3; }},
        {"layer-4 checksum action", [](Records& r) { r.checksum.Layer4 = 3; }},
        {"MSS", [](Records& r) { r.gso.Mss = 0xFFFFF; }},
        {"priority", [](Records& r) { r.tag.PriorityCodePoint = 7; }},
        {"VLAN identifier", [](Records& r) { r.tag.VlanIdentifier = 0xFFF; }},
        {"generation", [](Records& r) { r.generation = 0xFFFFFFFF; }},
    };
    const Records none;
    Records all;
    for (const auto& field : fields) {
        Records one;
        field.change(one);
        EXPECT_NE(one.Inputs(), none.Inputs()) << field.name;
        field.change(all);
    }
    // Each field in bits of its own: all of them at once differ from each alone.
    for (const auto& field : fields) {
        Records one;
        field.change(one);
        EXPECT_NE(one.Inputs(), all.Inputs()) << field.name;
    }

    Records reserved;
    reserved.layout.Reserved0 = 0xF;
    reserved.layout.Reserved1[0] = reserved.layout.Reserved1[1] = reserved.layout.Reserved1[2] = 0xFF;
    reserved.checksum.Reserved = 3;
    reserved.gso.Reserved = 0xFFF;
    reserved.tag.Reserved = 1;
    EXPECT_EQ(reserved.Inputs(), none.Inputs());
    EXPECT_EQ(reserved.Inputs().Slot<6>(), none.Inputs().Slot<6>());
}

}  // namespace
