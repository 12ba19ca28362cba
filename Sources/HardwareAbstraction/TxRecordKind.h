#pragma once
// What every transmit record of one kind shares (all of TxFragmentDescriptor
// but the address, the fragment index, the length and the 802.1Q tag's
// priority and VLAN: whether there is a tag is the kind's), packed into one
// word: what the adapter's transmit queue hands a hardware transmit queue to
// prepare for a kind, in a register, and what the hardware queue keeps of the
// record a context was written for, unpacked only when a dump asks for it.
// The header lengths have the widths and the places of the class extension's
// packet layout (7, 9 and 8 bits); a record's longer ones are not packed
// whole. An in-memory record: no byte layout is fixed.
#include "HardwareAbstraction/TxFragmentDescriptor.h"
#include "Platform/Ntddk.h"

struct TxRecordKind {
    // Bits 0-1 the layer-3 type (TxLayer3Type), 2-4 the layer-4 type
    // (TxLayer4Type), 5-7 the checksums to insert (sc_insertIpv4Checksum and
    // the two after it), 8-10 the segmentation type (TxSegmentationType),
    // 12-18 the layer-2 header length, 19-27 the layer-3 header length, 28
    // the end of the packet, 29 a tag to insert, 32-39 the layer-4 header
    // length, 40-59 the MSS.
    ULONG64 fields;

    static constexpr ULONG64 sc_layer3TypeMask = 0x3;
    static constexpr ULONG sc_layer4TypeShift = 2;
    static constexpr ULONG64 sc_layer4TypeMask = 0x7;
    static constexpr ULONG64 sc_insertIpv4Checksum = ULONG64{1} << 5;
    static constexpr ULONG64 sc_insertTcpChecksum = ULONG64{1} << 6;
    static constexpr ULONG64 sc_insertUdpChecksum = ULONG64{1} << 7;
    static constexpr ULONG sc_segmentationShift = 8;
    static constexpr ULONG64 sc_segmentationMask = 0x7;
    static constexpr ULONG sc_layer2LengthShift = 12;
    static constexpr ULONG sc_layer3LengthShift = 19;
    static constexpr ULONG64 sc_endOfPacket = ULONG64{1} << 28;
    static constexpr ULONG64 sc_insertTag = ULONG64{1} << 29;
    static constexpr ULONG sc_layer4LengthShift = 32;
    static constexpr ULONG sc_mssShift = 40;
    static constexpr ULONG64 sc_mssMask = 0xFFFFF;

    FORCEINLINE ULONG Layer3Type() const { return static_cast<ULONG>(fields & sc_layer3TypeMask); }
    FORCEINLINE ULONG Layer4Type() const
    {
        return static_cast<ULONG>((fields >> sc_layer4TypeShift) & sc_layer4TypeMask);
    }
    FORCEINLINE ULONG SegmentationType() const
    {
        return static_cast<ULONG>((fields >> sc_segmentationShift) & sc_segmentationMask);
    }
    FORCEINLINE ULONG Layer2HeaderLength() const { return static_cast<ULONG>((fields >> sc_layer2LengthShift) & 0x7F); }
    FORCEINLINE ULONG Layer3HeaderLength() const
    {
        return static_cast<ULONG>((fields >> sc_layer3LengthShift) & 0x1FF);
    }
    FORCEINLINE ULONG Layer4HeaderLength() const { return static_cast<ULONG>((fields >> sc_layer4LengthShift) & 0xFF); }
    FORCEINLINE ULONG Mss() const { return static_cast<ULONG>((fields >> sc_mssShift) & sc_mssMask); }
    FORCEINLINE bool InsertsTag() const { return (fields & sc_insertTag) != 0; }

    // The kind of a record.
    FORCEINLINE static TxRecordKind Of(const TxFragmentDescriptor& record)
    {
        const TxChecksumRequirements& checksums = record.checksumRequirements;
        TxRecordKind kind;
        kind.fields = (ULONG64{record.l3Type} & sc_layer3TypeMask) |
                      (ULONG64{record.l4Type} & sc_layer4TypeMask) << sc_layer4TypeShift |
                      (checksums.ipv4 != 0 ? sc_insertIpv4Checksum : 0) |
                      (checksums.tcp != 0 ? sc_insertTcpChecksum : 0) |
                      (checksums.udp != 0 ? sc_insertUdpChecksum : 0) |
                      (ULONG64{record.segmentationRequirements.segmentationType} & sc_segmentationMask)
                          << sc_segmentationShift |
                      (ULONG64{record.layer2HeaderLength} & 0x7F) << sc_layer2LengthShift |
                      (ULONG64{record.layer3HeaderLength} & 0x1FF) << sc_layer3LengthShift |
                      (record.EndOfPacket != 0 ? sc_endOfPacket : 0) | (record.vlanPresent != 0 ? sc_insertTag : 0) |
                      (ULONG64{record.layer4HeaderLength} & 0xFF) << sc_layer4LengthShift |
                      (ULONG64{record.segmentationRequirements.maximumSegmentSize} & sc_mssMask) << sc_mssShift;
        return kind;
    }

    // The record of this kind with its own address, fragment index, length
    // and tag (as the frame carries it: the priority in bits 13-15, the VLAN
    // in bits 0-11), which a kind without one leaves out.
    TxFragmentDescriptor Record(ULONG64 baseAddress, ULONG fragmentIndex, ULONG length, USHORT frameTag) const
    {
        TxFragmentDescriptor record{};
        record.baseAddress = baseAddress;
        record.fragmentIndex = fragmentIndex;
        record.Length = static_cast<USHORT>(length);
        record.layer2HeaderLength = static_cast<USHORT>(Layer2HeaderLength());
        record.layer3HeaderLength = static_cast<USHORT>(Layer3HeaderLength());
        record.layer4HeaderLength = static_cast<USHORT>(Layer4HeaderLength());
        record.EndOfPacket = (fields & sc_endOfPacket) != 0 ? 1 : 0;
        if (InsertsTag()) {
            record.vlanPresent = 1;
            record.vlanId = static_cast<USHORT>(frameTag & 0xFFF);
            record.priority = static_cast<USHORT>(frameTag >> 13);
        }
        record.l3Type = Layer3Type();
        record.l4Type = Layer4Type();
        record.checksumRequirements.ipv4 = (fields & sc_insertIpv4Checksum) != 0 ? 1 : 0;
        record.checksumRequirements.udp = (fields & sc_insertUdpChecksum) != 0 ? 1 : 0;
        record.checksumRequirements.tcp = (fields & sc_insertTcpChecksum) != 0 ? 1 : 0;
        record.segmentationRequirements.segmentationType = SegmentationType();
        record.segmentationRequirements.maximumSegmentSize = Mss();
        return record;
    }
};
static_assert(sizeof(TxRecordKind) == sizeof(ULONG64), "one word");
