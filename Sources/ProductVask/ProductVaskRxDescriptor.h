#pragma once
// The controller's 16-byte receive descriptor, a hardware format in DMA
// memory (little-endian), in the two forms the driver and the controller
// write: the driver posts a buffer's DMA address; the controller writes the
// frame's status, length and VLAN tag back over the upper half.
#include <cstddef>

#include "Platform/Ntddk.h"

namespace product_vask {

struct ProductVaskRxPostedDescriptor {
    ULONG64 bufferAddress;
    ULONG64 reserved;  // zero
};

struct ProductVaskRxWriteBackDescriptor {
    ULONG64 notExamined;
    // Bit 0 says the controller wrote this descriptor back; it is written last.
    ULONG statusError;
    USHORT length;
    // Bits 0-11 VLAN id, 13-15 priority; bit 12 unused.
    USHORT vlanTag;
};

static_assert(sizeof(ProductVaskRxPostedDescriptor) == 16, "a receive descriptor is 16 bytes");
static_assert(sizeof(ProductVaskRxWriteBackDescriptor) == 16, "a receive descriptor is 16 bytes");
static_assert(offsetof(ProductVaskRxWriteBackDescriptor, statusError) == 8, "status and errors at byte 8");
static_assert(offsetof(ProductVaskRxWriteBackDescriptor, length) == 12, "length at byte 12");
static_assert(offsetof(ProductVaskRxWriteBackDescriptor, vlanTag) == 14, "VLAN tag at byte 14");

// Bits of the status and error word that the driver reads.
enum ProductVaskRxStatus : ULONG {
    ProductVaskRxStatusDone = 1u << 0,
    ProductVaskRxStatusEndOfPacket = 1u << 1,
    ProductVaskRxStatusVlanStripped = 1u << 3,
    ProductVaskRxStatusUdp = 1u << 4,
    ProductVaskRxStatusLayer4Checksummed = 1u << 5,
    ProductVaskRxStatusIpv4Checksummed = 1u << 6,
    ProductVaskRxStatusReceiveErrors = 0x81000000u,
    ProductVaskRxStatusLayer4ChecksumError = 1u << 29,
    ProductVaskRxStatusIpv4ChecksumError = 1u << 30,
};

constexpr ULONG sc_rxPacketTypeShift = 16;
constexpr ULONG sc_rxPacketTypeMask = 0xF;

}  // namespace product_vask
