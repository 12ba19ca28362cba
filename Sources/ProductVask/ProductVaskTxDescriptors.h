#pragma once
// The controller's 16-byte transmit descriptors, as it reads them from the
// descriptor ring (little-endian). The field names are those of the dump.
#include <cstddef>

#include "HardwareAbstraction/TxFragmentDescriptor.h"
#include "HardwareAbstraction/TxPreparedSend.h"
#include "HardwareAbstraction/TxRecordKind.h"
#include "Platform/Ntddk.h"

namespace product_vask {

// Bits of a descriptor's dword 2.
constexpr ULONG sc_txDescriptorLengthMask = 0x0000FFFF;
constexpr ULONG sc_txContextPayloadLengthMask = 0x000FFFFF;
constexpr ULONG sc_txDescriptorTypeData = 0x00100000;
constexpr ULONG sc_txCommandEndOfPacket = 0x01000000;
constexpr ULONG sc_txCommandInsertCrc = 0x02000000;
constexpr ULONG sc_txCommandSegmentation = 0x04000000;
constexpr ULONG sc_txCommandReportStatus = 0x08000000;
constexpr ULONG sc_txCommandExtended = 0x20000000;
constexpr ULONG sc_txCommandInsertVlan = 0x40000000;
constexpr ULONG sc_txContextTcp = 0x01000000;
constexpr ULONG sc_txContextIpv4 = 0x02000000;
// A whole packet's only (or last) data descriptor, and the first of a split.
constexpr ULONG sc_txDataLastCommand = 0x2B100000;
constexpr ULONG sc_txDataFirstOfSplitCommand = 0x22100000;
// Status byte: the controller has finished a descriptor that asked for status.
constexpr UCHAR sc_txStatusDone = 0x01;
// Packet options.
constexpr UCHAR sc_txOptionIpChecksum = 0x01;
constexpr UCHAR sc_txOptionL4Checksum = 0x02;

#pragma pack(push, 1)
struct ProductVaskTxDataDescriptor {
    ULONG64 buffer_addr;
    ULONG cmd_and_length;
    UCHAR status;
    UCHAR popts;
    USHORT special;
};

struct ProductVaskTxContextDescriptor {
    struct {
        struct {
            UCHAR ipcss;
            UCHAR ipcso;
            USHORT ipcse;
        } ip_fields;
    } lower_setup;
    struct {
        struct {
            UCHAR tucss;
            UCHAR tucso;
            USHORT tucse;
        } tcp_fields;
    } upper_setup;
    ULONG cmd_and_length;
    struct {
        struct {
            UCHAR status;
            UCHAR hdr_len;
            USHORT mss;
        } fields;
    } tcp_seg_setup;
};
#pragma pack(pop)

static_assert(sizeof(ProductVaskTxDataDescriptor) == 16, "a transmit data descriptor is 16 bytes");
static_assert(sizeof(ProductVaskTxContextDescriptor) == 16, "a transmit context descriptor is 16 bytes");

// A context descriptor as the two little-endian words it is in memory: bytes
// 0-7 (the IP and TCP or UDP fields) and 8-15 (command and length, status,
// header length, MSS).
struct ProductVaskTxContextWords {
    ULONG64 lower;
    ULONG64 upper;
};
static_assert(sizeof(ProductVaskTxContextWords) == sizeof(ProductVaskTxContextDescriptor), "a context descriptor is two words");
static_assert(offsetof(ProductVaskTxContextDescriptor, upper_setup) == 4 &&
                  offsetof(ProductVaskTxContextDescriptor, cmd_and_length) == 8 &&
                  offsetof(ProductVaskTxContextDescriptor, tcp_seg_setup) == 12,
              "the context descriptor's fields where the hardware reads them");

// A data descriptor as the two little-endian words it is in memory: bytes
// 0-7 (the buffer's address) and 8-15 (command and length, status, packet
// options, VLAN tag).
struct ProductVaskTxDataWords {
    ULONG64 bufferAddress;
    ULONG64 command;
};
static_assert(sizeof(ProductVaskTxDataWords) == sizeof(ProductVaskTxDataDescriptor), "a data descriptor is two words");
static_assert(offsetof(ProductVaskTxDataDescriptor, cmd_and_length) == 8 &&
                  offsetof(ProductVaskTxDataDescriptor, status) == 12 &&
                  offsetof(ProductVaskTxDataDescriptor, popts) == 13 &&
                  offsetof(ProductVaskTxDataDescriptor, special) == 14,
              "the upper word of a data descriptor is command and length, status, options and tag");

// The context descriptor last written to the ring and the record it was made
// for: the record's kind and its own fields, made a record when it is shown.
struct ProductVaskCurrentTxContextDescriptor {
    ProductVaskTxContextDescriptor contextDescriptor;
    TxRecordKind kind;
    ULONG64 baseAddress;
    ULONG fragmentIndex;
    // As TxPreparedSend::lengthAndTag.
    ULONG64 lengthAndTag;

    TxFragmentDescriptor FragmentDescriptor() const
    {
        return kind.Record(baseAddress, fragmentIndex, TxPreparedSend::LengthOf(lengthAndTag),
                           TxPreparedSend::TagOf(lengthAndTag));
    }
};

}  // namespace product_vask
