#pragma once
// What a hardware transmit queue works out once for a kind of record (every
// field but the address, the fragment index, the length and the 802.1Q tag's
// priority and VLAN: whether there is a tag is the kind's) and is handed back
// with each record of that kind, so that a like record costs it only what
// those fields change. The words are the queue's own.
#include "HardwareAbstraction/TxRecordKind.h"
#include "Platform/Ntddk.h"

struct TxPreparedDispatch {
    ULONG64 words[4];
    // The kind the words were worked out of: a record sent with them is this
    // kind's with its own address, fragment index, length and tag.
    TxRecordKind kind;
};
