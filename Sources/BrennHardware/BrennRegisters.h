#pragma once
// Offsets and bits of the controller family's registers that the register
// classes of this folder use, as the controller names them. Written as macros
// of plain numbers, so that a reported call reads as the offset and the mask it
// used ("SetMaskSafe((1 << 1))").

// ---- Receive control register ------------------------------------------------
#define BRENN_RCTL 0x00100
#define BRENN_RCTL_RECEIVE_ENABLED (1 << 1)
#define BRENN_RCTL_STORE_BAD_PACKETS (1 << 2)
#define BRENN_RCTL_ACCEPT_UNICAST_PROMISCUOUS (1 << 3)
#define BRENN_RCTL_ACCEPT_MULTICAST_PROMISCUOUS (1 << 4)
#define BRENN_RCTL_ACCEPT_LONG_PACKETS (1 << 5)
// Bits 12-13: which 12 bits of a destination address index the multicast table.
#define BRENN_RCTL_MULTICAST_UNICAST_TABLE_OFFSET 0x00003000
#define BRENN_RCTL_MULTICAST_UNICAST_TABLE_OFFSET_SHIFT 12
#define BRENN_RCTL_ACCEPT_BROADCAST (1 << 15)
#define BRENN_RCTL_PASS_MAC_CONTROL_FRAMES (1 << 23)
#define BRENN_RCTL_STRIP_ETHERNET_CRC (1 << 26)

// ---- Transmit control register -----------------------------------------------
#define BRENN_TCTL 0x00400
#define BRENN_TCTL_TRANSMIT_ENABLED 0x2
// The controller pads frames shorter than 60 bytes (CRC excluded) with zeros.
#define BRENN_TCTL_PAD_SHORT_PACKETS 0x8
