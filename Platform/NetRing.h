#pragma once
// The packet queues' rings: what the class extension and its client share.
//
// A ring is a power-of-two array of elements behind a small header. The class
// extension hands elements to the client by moving EndIndex; the client owns
// [BeginIndex, EndIndex), walks them with its own cursor NextIndex, and hands
// them back by moving BeginIndex. Each side moves only its own indexes, always
// forwards and masked with ElementIndexMask. Elements are ElementStride bytes
// apart, which may be more than the element's own size: always step by the
// stride. A queue's ring collection holds the packet ring (element 0) and the
// fragment ring (element 1).
#include "Platform/NtTypes.h"

struct alignas(8) NET_RING {
    // The class extension's own; shown in dumps only.
    USHORT OSReserved1;
    USHORT ElementStride;
    // A power of two.
    UINT32 NumberOfElements;
    // NumberOfElements - 1.
    UINT32 ElementIndexMask;
    // Moved by the class extension only: the client reads it.
    UINT32 EndIndex;
    UINT32 OSReserved0;
    PVOID OSReserved2[4];
    // Moved by the client only.
    UINT32 BeginIndex;
    UINT32 NextIndex;
    // Free for the client.
    PVOID Scratch;
    // The element area follows the header.
};
static_assert(sizeof(NET_RING) % 8 == 0, "the element area starts 8-byte aligned");

enum NET_RING_TYPE {
    NetRingTypePacket = 0,
    NetRingTypeFragment = 1,
};

struct NET_RING_COLLECTION {
    NET_RING* Rings[2];
};

inline PVOID NetRingGetElementAtIndex(NET_RING* ring, UINT32 index)
{
    return reinterpret_cast<UCHAR*>(ring) + sizeof(NET_RING) + SIZE_T(index) * ring->ElementStride;
}

inline UINT32 NetRingIncrementIndex(const NET_RING* ring, UINT32 index) { return (index + 1) & ring->ElementIndexMask; }

inline NET_RING* NetRingCollectionGetPacketRing(const NET_RING_COLLECTION* rings)
{
    return rings->Rings[NetRingTypePacket];
}

inline NET_RING* NetRingCollectionGetFragmentRing(const NET_RING_COLLECTION* rings)
{
    return rings->Rings[NetRingTypeFragment];
}

// ---- Packets -----------------------------------------------------------------
enum NET_PACKET_LAYER2_TYPE {
    NetPacketLayer2TypeUnspecified = 0,
    NetPacketLayer2TypeNull = 1,
    NetPacketLayer2TypeEthernet = 2,
};

enum NET_PACKET_LAYER3_TYPE {
    NetPacketLayer3TypeUnspecified = 0,
    NetPacketLayer3TypeIPv4UnspecifiedOptions = 1,
    NetPacketLayer3TypeIPv4WithOptions = 2,
    NetPacketLayer3TypeIPv4NoOptions = 3,
    NetPacketLayer3TypeIPv6UnspecifiedExtensions = 4,
    NetPacketLayer3TypeIPv6WithExtensions = 5,
    NetPacketLayer3TypeIPv6NoExtensions = 6,
};

enum NET_PACKET_LAYER4_TYPE {
    NetPacketLayer4TypeUnspecified = 0,
    NetPacketLayer4TypeTcp = 1,
    NetPacketLayer4TypeUdp = 2,
    NetPacketLayer4TypeIPFragment = 3,
    NetPacketLayer4TypeIPNotFragment = 4,
};

// The kinds and header lengths (in bytes) of a packet's three layers.
struct NET_PACKET_LAYOUT {
    UINT32 Layer2Type : 4;
    UINT32 Layer3Type : 4;
    UINT32 Layer4Type : 4;
    UINT32 Layer2HeaderLength : 7;
    UINT32 Layer3HeaderLength : 9;
    UINT32 Reserved0 : 4;
    UINT8 Layer4HeaderLength;
    UINT8 Reserved1[3];
};

// A packet names its fragments: FragmentCount elements of the fragment ring
// from FragmentIndex on. Ignore: the packet is to be skipped (no fragments).
// Scratch: the client's own flag (a transmit client marks packets it did not
// send).
struct NET_PACKET {
    NET_PACKET_LAYOUT Layout;
    UINT32 FragmentIndex;
    UINT16 FragmentCount;
    UINT8 Ignore : 1;
    UINT8 Scratch : 1;
    UINT8 Reserved0 : 6;
    UINT8 Reserved1;
};

// One piece of a packet's data: ValidLength bytes at Offset into a buffer of
// Capacity bytes. The buffer's device address is in the fragment
// logical-address extension.
struct NET_FRAGMENT {
    UINT64 ValidLength : 26;
    UINT64 Capacity : 26;
    UINT64 Offset : 10;
    UINT64 Reserved : 2;
};

inline NET_PACKET* NetRingGetPacketAtIndex(NET_RING* ring, UINT32 index)
{
    return static_cast<NET_PACKET*>(NetRingGetElementAtIndex(ring, index));
}

inline NET_FRAGMENT* NetRingGetFragmentAtIndex(NET_RING* ring, UINT32 index)
{
    return static_cast<NET_FRAGMENT*>(NetRingGetElementAtIndex(ring, index));
}
