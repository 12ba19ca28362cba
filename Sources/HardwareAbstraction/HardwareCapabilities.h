#pragma once
// The controller's fixed capabilities: what the product can do, filled field
// by field by the product hardware abstraction, copied into the hardware
// abstraction root at construction and never changed afterwards. Every flag is
// 0 (not supported) or 1 (supported).
#include "Platform/Ntddk.h"

namespace hardware_abstraction {

struct HardwareTxChecksumCapabilities {
    BOOLEAN ipv4WithOptions;
    BOOLEAN ipv4NoOptions;
    // Two flags the product sets and no dump prints.
    BOOLEAN reservedFlag1;
    BOOLEAN reservedFlag2;
    BOOLEAN tcpWithOptions;
    BOOLEAN tcpNoOptions;
    BOOLEAN udp;
};

struct HardwareRxChecksumCapabilities {
    BOOLEAN ipv4;
    BOOLEAN tcp;
    BOOLEAN udp;
};

struct HardwareSegmentationCapabilities {
    BOOLEAN ipv4NoOptions;
    BOOLEAN ipv4WithOptions;
    BOOLEAN ipv6NoExtensions;
    BOOLEAN ipv6WithExtensions;
    BOOLEAN tcpNoOptions;
    BOOLEAN tcpWithOptions;
    BOOLEAN udp;
};

struct HardwareCapabilities {
    BOOLEAN surpriseRemovalSupported;
    BOOLEAN d3ColdSupported;
    // Bits per second.
    UINT64 maxLinkSpeed;
    UINT32 numTxQueues;
    UINT32 maxTxFragments;
    UINT32 numRxQueues;
    // Bytes.
    UINT32 txBufferFragmentAlignment;
    UINT32 rxBufferFragmentAlignment;
    HardwareTxChecksumCapabilities txChecksum;
    HardwareRxChecksumCapabilities rxChecksum;
    HardwareSegmentationCapabilities segmentation;
    UINT16 l4HeaderOffsetLimit;
    // Bytes.
    UINT32 maxOffloadSize;
    UINT32 minSegmentCount;
};

}  // namespace hardware_abstraction
