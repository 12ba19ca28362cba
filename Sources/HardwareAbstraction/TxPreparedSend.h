#pragma once
// One record sent with what was worked out for its kind: the fields in which
// it differs from the record `prepared` was worked out of, its address,
// fragment index, length and 802.1Q tag. A kind is tagged or not; which tag
// each of its records carries is the record's own.
#include "HardwareAbstraction/TxPreparedDispatch.h"
#include "Platform/Ntddk.h"

struct TxPreparedSend {
    // The length's bits and the tag's place in lengthAndTag.
    static constexpr ULONG64 sc_lengthMask = 0xFFFF;
    static constexpr unsigned sc_tagShift = 48;

    const TxPreparedDispatch* prepared;
    ULONG64 baseAddress;
    ULONG fragmentIndex;
    // The length (at most 0xFFFF, as TxFragmentDescriptor::Length) in bits
    // 0-15 and the tag as the frame carries it (the priority in bits 13-15,
    // the VLAN in bits 0-11; 0 for an untagged record) in bits 48-63; bits
    // 16-47 are 0. One word, so that a queue whose descriptors hold the two
    // as these bits puts both in with one operation.
    ULONG64 lengthAndTag;

    ULONG Length() const { return LengthOf(lengthAndTag); }
    USHORT Tag() const { return TagOf(lengthAndTag); }
    // The two of a word laid out as lengthAndTag.
    static ULONG LengthOf(ULONG64 lengthAndTag) { return static_cast<ULONG>(lengthAndTag & sc_lengthMask); }
    static USHORT TagOf(ULONG64 lengthAndTag) { return static_cast<USHORT>(lengthAndTag >> sc_tagShift); }

    // A record's tag as the frame carries it: its priority and VLAN
    // identifier, or 0 when it carries none.
    static USHORT FrameTagOf(const TxFragmentDescriptor& record)
    {
        return record.vlanPresent != 0
                   ? static_cast<USHORT>((ULONG{record.priority} & 0x7) << 13 | (ULONG{record.vlanId} & 0xFFF))
                   : USHORT{0};
    }
    // The send of `record` with what was worked out for its kind.
    static TxPreparedSend Of(const TxPreparedDispatch& prepared, const TxFragmentDescriptor& record)
    {
        return TxPreparedSend{&prepared, record.baseAddress, record.fragmentIndex,
                              ULONG64{record.Length} | ULONG64{FrameTagOf(record)} << sc_tagShift};
    }
};
