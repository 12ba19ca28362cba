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

    ULONG64 AddressOf(UINT32 k) const
    {
        return *reinterpret_cast<const ULONG64*>(addresses + SIZE_T((first + k) & mask) * stride);
    }
};
