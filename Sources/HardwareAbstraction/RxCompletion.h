#pragma once
// The receive record of one descriptor slot: the hardware receive queue fills
// record i when it finds descriptor i written back, and the adapter's receive
// queue reads it by ring position. A record with the error flag set or a
// length of 0 is a buffer to hand back without data.
#include "Platform/Ntddk.h"

// Bits of RxCompletion::flags, reached as RxCompletionFlag::layer2Only and so
// on; the namespace keeps the short names out of the enclosing scope.
namespace RxCompletionFlag {
enum : USHORT {
    error = 0x0001,
    layer2Only = 0x0002,
    ipv4 = 0x0004,
    ipv6 = 0x0008,
    tcp = 0x0010,
    udp = 0x0020,
    endOfPacket = 0x0040,
    descriptorDone = 0x0080,
    ipv4ChecksumGood = 0x0200,
    layer4ChecksumGood = 0x0400,
    vlanTagPresent = 0x0800,
};
}  // namespace RxCompletionFlag

// A stripped 802.1Q tag as RxCompletion::tag holds it: the priority in bits
// 0-2 and the VLAN ID in bits 3-14, bit 15 clear. That is the word of the
// class extension's 802.1Q extension, so that the adapter's receive queue
// writes it without a mask or shift of its own.
namespace RxCompletionTag {
enum : USHORT {
    priorityMask = 0x0007,
    vlanIdShift = 3,
    vlanIdMask = 0x7FF8,
};
constexpr USHORT Of(USHORT vlanId, USHORT priority)
{
    return static_cast<USHORT>((priority & priorityMask) | ((vlanId << vlanIdShift) & vlanIdMask));
}
constexpr USHORT VlanIdOf(USHORT tag) { return static_cast<USHORT>((tag & vlanIdMask) >> vlanIdShift); }
constexpr USHORT PriorityOf(USHORT tag) { return static_cast<USHORT>(tag & priorityMask); }
}  // namespace RxCompletionTag

struct RxCompletion {
    // Bytes received; 0 when nothing usable.
    USHORT length;
    USHORT flags;
    // Valid when RxCompletionFlag::vlanTagPresent is set, in the form of RxCompletionTag.
    USHORT tag;
    USHORT reserved;
};
