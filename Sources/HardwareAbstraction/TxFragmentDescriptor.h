#pragma once
// The transmit record of one packet: what the adapter's transmit queue builds
// from the packet's first fragment and its extensions, and what the hardware
// transmit queue turns into descriptors. An in-memory record: no byte layout
// is fixed.
#include "Platform/Ntddk.h"

// Values of TxFragmentDescriptor::l3Type.
enum TxLayer3Type : ULONG {
    TxLayer3TypeUnspecified = 0,
    TxLayer3TypeIpv4 = 1,
    TxLayer3TypeIpv6 = 2,
};

// Values of TxFragmentDescriptor::l4Type.
enum TxLayer4Type : ULONG {
    TxLayer4TypeUnspecified = 0,
    TxLayer4TypeTcp = 1,
    TxLayer4TypeUdp = 2,
    TxLayer4TypeIpFragment = 3,
    TxLayer4TypeIpNotFragment = 4,
};

// Values of TxFragmentDescriptor::segmentationRequirements.segmentationType.
enum TxSegmentationType : ULONG {
    TxSegmentationTypeDisabled = 0,
    TxSegmentationTypeLsoIpv4 = 1,
    TxSegmentationTypeLsoIpv6 = 2,
    TxSegmentationTypeUsoIpv4 = 3,
    TxSegmentationTypeUsoIpv6 = 4,
};

struct TxChecksumRequirements {
    // 1 when the hardware is to insert that checksum.
    UINT8 ipv4;
    UINT8 udp;
    UINT8 tcp;
};

struct TxSegmentationRequirements {
    ULONG segmentationType;
    // The packet's MSS (20 bits), kept also when segmentation is disabled.
    ULONG maximumSegmentSize;
};

struct TxFragmentDescriptor {
    // Device (logical) address of the packet data.
    ULONG64 baseAddress;
    // Index of the packet's first fragment in the adapter's fragment ring;
    // reported back when the hardware has finished the packet.
    ULONG fragmentIndex;
    USHORT Length;
    USHORT layer2HeaderLength;
    USHORT layer3HeaderLength;
    USHORT layer4HeaderLength;
    UINT8 EndOfPacket;
    UINT8 vlanPresent;
    USHORT vlanId;
    USHORT priority;
    ULONG l3Type;
    ULONG l4Type;
    TxChecksumRequirements checksumRequirements;
    TxSegmentationRequirements segmentationRequirements;
};
