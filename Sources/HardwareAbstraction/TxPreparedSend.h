#pragma once
// One record sent with what was worked out for its kind: the three fields in
// which it differs from the record `prepared` was worked out of.
#include "HardwareAbstraction/TxPreparedDispatch.h"
#include "Platform/Ntddk.h"

struct TxPreparedSend {
    const TxPreparedDispatch* prepared;
    ULONG64 baseAddress;
    ULONG fragmentIndex;
    // At most 0xFFFF, as TxFragmentDescriptor::Length.
    ULONG length;
};
