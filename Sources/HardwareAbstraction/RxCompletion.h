#pragma once
// The receive record of one descriptor slot: the hardware receive queue fills
// record i when it finds descriptor i written back, and the adapter's receive
// queue reads it by ring position. A record with the error flag set or a
// length of 0 is a buffer to hand back without data.
#include "Platform/Ntddk.h"

// Bits of RxCompletion::flags.
enum RxCompletionFlag : USHORT {
    RxCompletionFlagError = 0x0001,
    RxCompletionFlagLayer2Only = 0x0002,
    RxCompletionFlagIpv4 = 0x0004,
    RxCompletionFlagIpv6 = 0x0008,
    RxCompletionFlagTcp = 0x0010,
    RxCompletionFlagUdp = 0x0020,
    RxCompletionFlagEndOfPacket = 0x0040,
    RxCompletionFlagDescriptorDone = 0x0080,
    RxCompletionFlagIpv4ChecksumGood = 0x0200,
    RxCompletionFlagLayer4ChecksumGood = 0x0400,
    RxCompletionFlagVlanTagPresent = 0x0800,
};

struct RxCompletion {
    // Bytes received; 0 when nothing usable.
    USHORT length;
    USHORT flags;
    // Valid when RxCompletionFlagVlanTagPresent is set.
    USHORT vlanId;
    USHORT priority;
};
