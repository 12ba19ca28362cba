#pragma once
// The free receive buffers one advance hands to a receive ring, as the
// adapter holds them: buffer k of `count` is fragment (first + k) AND mask,
// whose 64-bit DMA address is at `addresses` + fragment * `stride`. The ring
// writes its tail after every `tailEvery` buffers and once for a remainder.
#include "Platform/Ntddk.h"

struct ReceiveBufferBatch {
    const UCHAR* addresses;
    SIZE_T stride;
    UINT32 first;
    UINT32 mask;
    UINT32 count;
    UINT32 tailEvery;

    ULONG64 AddressOf(UINT32 k) const { return AddressAt(EntryOf(k)); }
    // The address entry of buffer k; those of the buffers after it follow
    // `stride` bytes apart as far as the fragment ring goes before it wraps.
    const UCHAR* EntryOf(UINT32 k) const { return addresses + SIZE_T((first + k) & mask) * stride; }
    static ULONG64 AddressAt(const UCHAR* entry) { return *reinterpret_cast<const ULONG64*>(entry); }
    // Whether buffers k to k + n - 1 lie in the fragment ring without a wrap.
    bool RunsWithoutWrap(UINT32 k, UINT32 n) const { return ((first + k) & mask) + n <= mask + 1; }
};
