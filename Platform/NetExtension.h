#pragma once
// Ring extensions: per-element data beside the packet and fragment rings.
//
// An extension is found by name, version and kind when the queue is set up;
// what the client gets is {base, stride, enabled}. The entry of element i is at
// base + i * stride (the stride may exceed the entry's size). An extension the
// queue does not carry comes back with Enabled FALSE and no base.
#include "Platform/NtTypes.h"

enum NET_EXTENSION_TYPE {
    NetExtensionTypePacket = 1,
    NetExtensionTypeFragment = 2,
};

struct NET_EXTENSION {
    PVOID Base;
    SIZE_T Stride;
    BOOLEAN Enabled;
};

struct NET_EXTENSION_QUERY {
    ULONG Size;
    PCWSTR Name;
    ULONG Version;
    NET_EXTENSION_TYPE Type;
};

inline void NET_EXTENSION_QUERY_INIT(NET_EXTENSION_QUERY* query, PCWSTR name, ULONG version, NET_EXTENSION_TYPE type)
{
    *query = NET_EXTENSION_QUERY{};
    query->Size = sizeof(NET_EXTENSION_QUERY);
    query->Name = name;
    query->Version = version;
    query->Type = type;
}

inline PVOID NetExtensionGetData(const NET_EXTENSION* extension, UINT32 index)
{
    return static_cast<UCHAR*>(extension->Base) + SIZE_T(index) * extension->Stride;
}

// ---- The extensions of this platform ----------------------------------------------
// Fragment: the device (logical) address of the fragment's buffer.
#define NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME u"fragment.logical-address"
#define NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_VERSION_1 1U

struct NET_FRAGMENT_LOGICAL_ADDRESS {
    UINT64 LogicalAddress;
};

// Packet: one checksum action (transmit) or result (receive) per layer.
#define NET_PACKET_EXTENSION_CHECKSUM_NAME u"packet.checksum"
#define NET_PACKET_EXTENSION_CHECKSUM_VERSION_1 1U

enum NET_PACKET_TX_CHECKSUM_ACTION {
    NetPacketTxChecksumActionPassthrough = 0,
    NetPacketTxChecksumActionRequired = 2,
};

enum NET_PACKET_RX_CHECKSUM_EVALUATION {
    NetPacketRxChecksumEvaluationNotChecked = 0,
    NetPacketRxChecksumEvaluationValid = 1,
    NetPacketRxChecksumEvaluationInvalid = 2,
};

struct NET_PACKET_CHECKSUM {
    UINT8 Layer2 : 2;
    UINT8 Layer3 : 2;
    UINT8 Layer4 : 2;
    UINT8 Reserved : 2;
};
static_assert(sizeof(NET_PACKET_CHECKSUM) == 1, "one byte per packet");

// Packet: the segment size of a packet to be segmented (0: not segmented).
#define NET_PACKET_EXTENSION_GSO_NAME u"packet.segmentation"
#define NET_PACKET_EXTENSION_GSO_VERSION_1 1U

struct NET_PACKET_GSO {
    UINT32 Mss : 20;
    UINT32 Reserved : 12;
};

// Packet: the 802.1Q priority and VLAN identifier (0 and 0: no tag).
#define NET_PACKET_EXTENSION_IEEE8021Q_NAME u"packet.ieee8021q"
#define NET_PACKET_EXTENSION_IEEE8021Q_VERSION_1 1U

struct NET_PACKET_IEEE8021Q {
    UINT16 PriorityCodePoint : 3;
    UINT16 VlanIdentifier : 12;
    UINT16 Reserved : 1;
};
static_assert(sizeof(NET_PACKET_IEEE8021Q) == 2, "one 16-bit word per packet");
