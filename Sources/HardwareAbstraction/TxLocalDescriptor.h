#pragma once
// The transmit queue's own record of one descriptor slot, beside the hardware
// descriptor: which packet the slot belongs to and what it holds.
#include "Platform/Ntddk.h"

// Values of TxLocalDescriptor::kind.
enum TxLocalDescriptorKind : ULONG {
    // Nothing to complete: never written since the ring was sized.
    TxLocalDescriptorKindNone = 0,
    TxLocalDescriptorKindData = 1,
    TxLocalDescriptorKindContext = 2,
};

struct TxLocalDescriptor {
    // The TxFragmentDescriptor::fragmentIndex of the packet; 0 for a context descriptor.
    ULONG fragmentIndex;
    ULONG kind;
};
