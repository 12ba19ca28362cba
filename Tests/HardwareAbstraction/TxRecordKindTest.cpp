// The packed kind of a transmit record: every field of the kind comes back
// out of it whole, at its widest too, without touching its neighbours; the
// send's own address, fragment index, length and tag are the record's, and
// a tag only when the kind inserts one.
#include <gtest/gtest.h>

#include "HardwareAbstraction/TxRecordKind.h"

namespace {

// The adapter's record of a packet: the end of its only fragment, the tag's
// fields 0 when it carries none.
TxFragmentDescriptor Plain()
{
    TxFragmentDescriptor record{};
    record.baseAddress = 0x123456789A0ull;
    record.fragmentIndex = 77;
    record.Length = 1514;
    record.EndOfPacket = 1;
    return record;
}

USHORT FrameTag(const TxFragmentDescriptor& record)
{
    return static_cast<USHORT>((record.priority & 0x7) << 13 | (record.vlanId & 0xFFF));
}

void ExpectSame(const TxFragmentDescriptor& expected, const TxFragmentDescriptor& got)
{
    EXPECT_EQ(got.baseAddress, expected.baseAddress);
    EXPECT_EQ(got.fragmentIndex, expected.fragmentIndex);
    EXPECT_EQ(got.Length, expected.Length);
    EXPECT_EQ(got.layer2HeaderLength, expected.layer2HeaderLength);
    EXPECT_EQ(got.layer3HeaderLength, expected.layer3HeaderLength);
    EXPECT_EQ(got.layer4HeaderLength, expected.layer4HeaderLength);
    EXPECT_EQ(got.EndOfPacket, expected.EndOfPacket);
    EXPECT_EQ(got.vlanPresent, expected.vlanPresent);
    EXPECT_EQ(got.vlanId, expected.vlanId);
    EXPECT_EQ(got.priority, expected.priority);
    EXPECT_EQ(got.l3Type, expected.l3Type);
    EXPECT_EQ(got.l4Type, expected.l4Type);
    EXPECT_EQ(got.checksumRequirements.ipv4, expected.checksumRequirements.ipv4);
    EXPECT_EQ(got.checksumRequirements.udp, expected.checksumRequirements.udp);
    EXPECT_EQ(got.checksumRequirements.tcp, expected.checksumRequirements.tcp);
    EXPECT_EQ(got.segmentationRequirements.segmentationType, expected.segmentationRequirements.segmentationType);
    EXPECT_EQ(got.segmentationRequirements.maximumSegmentSize, expected.segmentationRequirements.maximumSegmentSize);
}

TxFragmentDescriptor RoundTrip(const TxFragmentDescriptor& record)
{
    return TxRecordKind::Of(record).Record(record.baseAddress, record.fragmentIndex, record.Length, FrameTag(record));
}

TEST(TxRecordKindTest, EachFieldAtItsWidestComesBackAloneAndWithAllTheOthers)
{
    struct Field {
        const char* name;
        void (*set)(TxFragmentDescriptor&);
    };
    const Field fields[] = {
        {"layer-2 header", [](TxFragmentDescriptor& r) { r.layer2HeaderLength = 127; }},
        {"layer-3 header", [](TxFragmentDescriptor& r) { r.layer3HeaderLength = 511; }},
        {"layer-4 header", [](TxFragmentDescriptor& r) { r.layer4HeaderLength = 255; }},
        {"IPv6", [](TxFragmentDescriptor& r) { r.l3Type = TxLayer3TypeIpv6; }},
        {"not a fragment", [](TxFragmentDescriptor& r) { r.l4Type = TxLayer4TypeIpNotFragment; }},
        {"IPv4 checksum", [](TxFragmentDescriptor& r) { r.checksumRequirements.ipv4 = 1; }},
        {"UDP checksum", [](TxFragmentDescriptor& r) { r.checksumRequirements.udp = 1; }},
        {"TCP checksum", [](TxFragmentDescriptor& r) { r.checksumRequirements.tcp = 1; }},
        {"UDP segmentation over IPv6",
         [](TxFragmentDescriptor& r) { r.segmentationRequirements.segmentationType = TxSegmentationTypeUsoIpv6; }},
        {"MSS", [](TxFragmentDescriptor& r) { r.segmentationRequirements.maximumSegmentSize = 0xFFFFF; }},
        {"tag", [](TxFragmentDescriptor& r) { r.vlanPresent = 1, r.vlanId = 4095, r.priority = 7; }},
        {"tag of VLAN 0 and priority 0", [](TxFragmentDescriptor& r) { r.vlanPresent = 1; }},
        {"the longest send", [](TxFragmentDescriptor& r) { r.Length = 0xFFFF; }},
        {"not the packet's end", [](TxFragmentDescriptor& r) { r.EndOfPacket = 0; }},
    };
    TxFragmentDescriptor all = Plain();
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        TxFragmentDescriptor record = Plain();
        field.set(record);
        field.set(all);
        ExpectSame(record, RoundTrip(record));
    }
    SCOPED_TRACE("all of them");
    ExpectSame(all, RoundTrip(all));
}

// A kind is tagged or not; the tag's values are each send's own, and a
// record of a kind that inserts none carries none, whatever its send's.
TEST(TxRecordKindTest, ATagIsTheSendsOwnAndOnlyOfAKindThatInsertsOne)
{
    for (const USHORT vlanPresent : {USHORT{0}, USHORT{1}}) {
        SCOPED_TRACE(vlanPresent != 0 ? "tagged" : "untagged");
        TxFragmentDescriptor record = Plain();
        record.vlanPresent = vlanPresent;
        record.vlanId = 100;
        record.priority = 5;
        const TxRecordKind kind = TxRecordKind::Of(record);
        EXPECT_EQ(kind.InsertsTag(), vlanPresent != 0);
        record.vlanId = 42;
        record.priority = 3;
        EXPECT_EQ(TxRecordKind::Of(record).fields, kind.fields) << "the tag's values are not the kind's";
        const TxFragmentDescriptor sent = kind.Record(record.baseAddress, record.fragmentIndex, record.Length,
                                                      FrameTag(record));
        EXPECT_EQ(sent.vlanPresent, vlanPresent);
        EXPECT_EQ(sent.vlanId, vlanPresent != 0 ? 42 : 0);
        EXPECT_EQ(sent.priority, vlanPresent != 0 ? 3 : 0);
    }
}

}  // namespace
