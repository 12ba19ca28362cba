#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareTxQueue

#include "ProductVask/ProductVaskHardwareTxQueue.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_lsoWorkaroundDescriptorLimit = 0xFFFF;

void DumpHex(DumpWriter& writer, const kstd::WString& name, ULONG64 value)
{
    NumberAttribute<ULONG64>(name, value, 16).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

// What a kind's types (its layer-3 and layer-4 types) and whether it is
// segmented give the words of a prepared kind, looked up in place of a test
// per field: the context descriptor's upper word but a segmented kind's
// header length and MSS (the TCP bit, for a segmented kind the segmentation
// command and the IPv4 bit of any packet but an IPv6 one), a segmented
// kind's data command with its options (the TCP or UDP checksum inserted,
// and the IPv4 header's of any packet but an IPv6 one), and for the checksum
// context the mask of the IPv4 header checksum's place (0 without IPv4) and
// the offset of the TCP or UDP checksum in its header (0 for any other).
struct KindWords {
    ULONG64 contextUpper;
    ULONG64 segmentedCommand;
    UINT8 ipChecksumMask;
    UINT8 l4ChecksumOffset;
};
struct KindWordsTable {
    KindWords words[64];
};
constexpr ULONG sc_kindTypes = 0x1F;
constexpr ULONG sc_segmentedKind = 0x20;
constexpr KindWordsTable MakeKindWords()
{
    KindWordsTable table{};
    for (ULONG index = 0; index < 64; ++index) {
        const ULONG l3Type = index & TxRecordKind::sc_layer3TypeMask;
        const ULONG l4Type = (index >> TxRecordKind::sc_layer4TypeShift) & TxRecordKind::sc_layer4TypeMask;
        const bool segmented = (index & sc_segmentedKind) != 0;
        KindWords& words = table.words[index];
        words.contextUpper = (l4Type == TxLayer4TypeTcp ? sc_txContextTcp : 0) | sc_txCommandExtended;
        if (segmented) {
            words.contextUpper |= sc_txCommandSegmentation | (l3Type != TxLayer3TypeIpv6 ? sc_txContextIpv4 : 0);
            const ULONG options = l3Type == TxLayer3TypeIpv6 ? sc_txOptionL4Checksum
                                                             : sc_txOptionL4Checksum | sc_txOptionIpChecksum;
            words.segmentedCommand = sc_txCommandSegmentation | ULONG64{options} << 40;
        }
        words.ipChecksumMask = l3Type == TxLayer3TypeIpv4 ? 0xFF : 0;
        words.l4ChecksumOffset = l4Type == TxLayer4TypeTcp ? 16 : l4Type == TxLayer4TypeUdp ? 6 : 0;
    }
    return table;
}
constexpr KindWordsTable sc_kindWords = MakeKindWords();
static_assert(sc_kindTypes == (TxRecordKind::sc_layer3TypeMask |
                               TxRecordKind::sc_layer4TypeMask << TxRecordKind::sc_layer4TypeShift),
              "the kind's types in its five lowest bits");

// An unsegmented kind's data options of the checksums it inserts (the kind's
// bits 5-7: IPv4, TCP, UDP).
constexpr UINT8 sc_checksumOptions[8] = {
    0,
    sc_txOptionIpChecksum,
    sc_txOptionL4Checksum,
    sc_txOptionL4Checksum | sc_txOptionIpChecksum,
    sc_txOptionL4Checksum,
    sc_txOptionL4Checksum | sc_txOptionIpChecksum,
    sc_txOptionL4Checksum,
    sc_txOptionL4Checksum | sc_txOptionIpChecksum,
};
static_assert(TxRecordKind::sc_insertIpv4Checksum == 1u << 5 && TxRecordKind::sc_insertTcpChecksum == 1u << 6 &&
                  TxRecordKind::sc_insertUdpChecksum == 1u << 7,
              "the checksums the kind inserts in its bits 5-7");
// A tagged kind's data descriptors insert the tag: the command's bit one
// above the kind's. The tag is each send's own (TxPreparedSend::lengthAndTag
// holds it where the descriptor does).
static_assert(TxRecordKind::sc_insertTag << 1 == sc_txCommandInsertVlan, "the tag's command beside the kind's bit");
static_assert(TxPreparedSend::sc_tagShift == 48 && TxPreparedSend::sc_lengthMask == 0xFFFF,
              "a send's length and tag where the data descriptor's upper word has them");

}  // namespace

ProductVaskHardwareTxQueue::ProductVaskHardwareTxQueue(ObjectTreeNode* parent, ULONG queueId)
    : HardwareTxQueue(parent, queueId, VASK_TDH(queueId), VASK_TDT(queueId), 4, sc_descriptorSize)
{
}

ProductVaskHardwareTxQueue::~ProductVaskHardwareTxQueue() = default;

NTSTATUS ProductVaskHardwareTxQueue::Configure(ULONG queueLength,
                                              kstd::SharedPointer<InterruptAssertedCallback>&& txPacketsTransmittedCallback)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareTxQueue::Configure");

    const NTSTATUS status = HardwareTxQueue::Configure(queueLength, kstd::move(txPacketsTransmittedCallback));
    // Whatever the ring held before, the controller will not see it again.
    ForgetRing();
    if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL(this, TraceFlagHardware, status,
                           __super::Configure(queueLength, kstd::move(txPacketsTransmittedCallback)));
        return status;
    }
    InitializeLsoWorkaround();
    return STATUS_SUCCESS;
}

void ProductVaskHardwareTxQueue::Deconfigure()
{
    HardwareTxQueue::Deconfigure();
    ForgetRing();
}

void ProductVaskHardwareTxQueue::ForgetRing()
{
    ForgetContextDescriptor();
    ForgetLocalDescriptors();
    m_firstUnreportedSlot = GetRingPosition();
    m_firstBusySlot = GetRingPosition();
}

void ProductVaskHardwareTxQueue::InitializeLsoWorkaround()
{
    const AttributesStore* store = GetConfigurationStore().Get();
    const ULONG length = store != nullptr ? store->GetUInt32Attribute(u"LsoWorkaroundFirstDescriptorLength")
                                          : 0;
    m_lsoWorkaroundFirstDescriptorLength = static_cast<USHORT>(length & sc_lsoWorkaroundDescriptorLimit);
    m_lsoWorkaroundEnabled = m_lsoWorkaroundFirstDescriptorLength != 0;
    m_splitLongerThan = m_lsoWorkaroundEnabled ? ULONG{m_lsoWorkaroundFirstDescriptorLength} : sc_lsoWorkaroundDescriptorLimit;
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: first-descriptor split %s, length %u", TraceInstanceName(this), TraceName(this),
              m_lsoWorkaroundEnabled ? u"enabled" : u"disabled", ULONG{m_lsoWorkaroundFirstDescriptorLength});
}

NTSTATUS ProductVaskHardwareTxQueue::Start()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareTxQueue::Start");

    const kstd::SharedPointer<os_resources::CommonBuffer>& buffer = GetDescriptorsBuffer();
    if (!buffer) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: started before it was configured",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_DEVICE_STATE;
    }
    const ULONG64 ringAddress = static_cast<ULONG64>(buffer->GetLogicalAddress().QuadPart);
    const ULONG ringAddressLow = static_cast<ULONG>(ringAddress);
    const ULONG ringAddressHigh = static_cast<ULONG>(ringAddress >> 32);
    const ULONG ringBytes = GetQueueLength() * sc_descriptorSize;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(VASK_TDBAL(m_queueId), ringAddressLow)) ||
        CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(VASK_TDBAH(m_queueId), ringAddressHigh)) ||
        CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(VASK_TDLEN(m_queueId), ringBytes)) ||
        CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_TDH(m_queueId), 0)) ||
        CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_TDT(m_queueId), 0))) {
        return status;
    }
    // The transmitter runs while any ring asks for it: without this no frame leaves.
    if (CALL_FAILED(this, TraceFlagHardware, status, EnableTraffic())) {
        return status;
    }
    return STATUS_SUCCESS;
}

void ProductVaskHardwareTxQueue::Stop()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareTxQueue::Stop");
    StopRing();
}

void ProductVaskHardwareTxQueue::TakeRingFromController()
{
    NTSTATUS status;
    (void)CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_TDLEN(m_queueId), 0));
}

void ProductVaskHardwareTxQueue::Cancel()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareTxQueue::Cancel");

    // Descriptors not yet handed over are taken back, and those handed over
    // belong to packets the adapter returns now: none is reported again. The
    // slots stay busy until the head has passed them.
    TakeBackUnpublishedSlots();
    m_firstUnreportedSlot = GetRingPosition();
    ForgetContextDescriptor();
}

void ProductVaskHardwareTxQueue::ForgetContextDescriptor()
{
    m_currentTxContextDescriptor = ProductVaskCurrentTxContextDescriptor{};
    m_contextUnpublished = false;
    m_dumpedContext.Publish(m_currentTxContextDescriptor);
}

void ProductVaskHardwareTxQueue::UpdateTail()
{
    if (m_contextUnpublished) {
        m_contextUnpublished = false;
        m_dumpedContext.Publish(m_currentTxContextDescriptor);
    }
    HardwareTxQueue::UpdateTail();
}

NTSTATUS ProductVaskHardwareTxQueue::EnableNotification() { return STATUS_SUCCESS; }

ULONG ProductVaskHardwareTxQueue::GetFreeDescriptorCount()
{
    const ULONG queueLength = GetQueueLength();
    if (queueLength == 0 || GetHardwareDescriptors() == nullptr) {
        return 0;
    }
    // One slot stays empty: a tail that reached the head would read as an empty ring.
    return queueLength - 1 - SlotsFrom(m_firstBusySlot, GetRingPosition());
}

// The words of a prepared record: the context descriptor's two (for a
// segmented record without its payload length), the data descriptors' upper
// word without the length (and for a segmented one without its last or
// first-of-split command), and a segmented record's header length.
enum PreparedWord : ULONG {
    PreparedContextLower,
    PreparedContextUpper,
    PreparedDataCommand,
    PreparedHeaders,
};
static_assert(PreparedHeaders < sizeof(TxPreparedDispatch::words) / sizeof(ULONG64), "the prepared words fit");

void ProductVaskHardwareTxQueue::SendDispatch(const TxFragmentDescriptor& record)
{
    TxPreparedDispatch prepared;
    PrepareDispatch(TxRecordKind::Of(record), prepared);
    const TxPreparedSend send = TxPreparedSend::Of(prepared, record);
    SendPrepared(&send, 1);
}

void ProductVaskHardwareTxQueue::PrepareDispatch(TxRecordKind kind, TxPreparedDispatch& prepared)
{
    // Every word is set below: nothing to clear first.
    prepared.kind = kind;
    ULONG64* words = prepared.words;
    const ULONG64 fields = kind.fields;
    const bool segmented = kind.SegmentationType() != TxSegmentationTypeDisabled;
    const KindWords& kindWords = sc_kindWords.words[(fields & sc_kindTypes) | (segmented ? sc_segmentedKind : 0)];
    // The checksum context: where the IP and the TCP or UDP headers start,
    // where their checksums go and where the IP header ends (ipcse 0xFFFF
    // when it ends at 0 modulo 256); worked out as the two words the
    // descriptor is (`ipcss` the lowest byte of the lower word, the command
    // and length the low half of the upper one).
    const ULONG64 layer2 = kind.Layer2HeaderLength();
    const ULONG64 ipEnd = (layer2 + kind.Layer3HeaderLength()) & 0xFF;
    words[PreparedContextLower] = layer2 | ((layer2 + 10) & kindWords.ipChecksumMask) << 8 |
                                  ((ipEnd - 1) & 0xFFFF) << 16 | ipEnd << 32 |
                                  ((ipEnd + kindWords.l4ChecksumOffset) & 0xFF) << 40;
    const ULONG64 tagCommand = (fields & TxRecordKind::sc_insertTag) << 1;
    if (segmented) {
        // The segmentation context's share but the payload length, which
        // each record's own length gives: the header length and the MSS.
        const ULONG headers = kind.Layer2HeaderLength() + kind.Layer3HeaderLength() + kind.Layer4HeaderLength();
        words[PreparedContextUpper] =
            kindWords.contextUpper | ULONG64{headers & 0xFF} << 40 | ULONG64{kind.Mss() & 0xFFFF} << 48;
        words[PreparedHeaders] = headers;
        words[PreparedDataCommand] = kindWords.segmentedCommand | tagCommand;
    } else {
        words[PreparedContextUpper] = kindWords.contextUpper;
        words[PreparedHeaders] = 0;
        words[PreparedDataCommand] =
            sc_txDataLastCommand | ULONG64{sc_checksumOptions[(fields >> 5) & 0x7]} << 40 | tagCommand;
    }
}

struct ProductVaskHardwareTxQueue::TxRingSlots {
    // Each slot is a data or a context descriptor, written as that one's words.
    volatile void* descriptors;
    TxLocalDescriptor* locals;
    ULONG mask;

    // Each descriptor two word stores (it is 16-byte aligned in the ring):
    // the slot after it.
    FORCEINLINE ULONG WriteData(ULONG slot, ULONG64 bufferAddress, ULONG64 command, ULONG fragmentIndex) const
    {
        volatile ProductVaskTxDataWords& data = static_cast<volatile ProductVaskTxDataWords*>(descriptors)[slot];
        WriteULong64NoFence(&data.bufferAddress, bufferAddress);
        WriteULong64NoFence(&data.command, command);
        locals[slot] = TxLocalDescriptor{fragmentIndex, TxLocalDescriptorKindData};
        return (slot + 1) & mask;
    }
    // The run of unsegmented sends from `send` prepared alike, each one
    // data descriptor of `command` and its length and tag, up to `end`:
    // stepped by pointers in stretches that end at the ring's end at the
    // latest, so that no slot is masked and the loop tests only the sends.
    // Leaves `send` after the run: the slot after it.
    FORCEINLINE ULONG WriteDataRun(ULONG slot, const TxPreparedSend*& send, const TxPreparedSend* end,
                                   ULONG64 command) const
    {
        volatile ProductVaskTxDataWords* const first = static_cast<volatile ProductVaskTxDataWords*>(descriptors);
        const TxPreparedSend* run = send;
        const TxPreparedDispatch* const prepared = run->prepared;
        for (;;) {
            const SIZE_T toRingEnd = SIZE_T{mask} + 1 - slot;
            const TxPreparedSend* const stop = static_cast<SIZE_T>(end - run) > toRingEnd ? run + toRingEnd : end;
            const TxPreparedSend* const from = run;
            volatile ProductVaskTxDataWords* data = first + slot;
            TxLocalDescriptor* local = locals + slot;
            do {
                WriteULong64NoFence(&data->bufferAddress, run->baseAddress);
                WriteULong64NoFence(&data->command, command | run->lengthAndTag);
                *local = TxLocalDescriptor{run->fragmentIndex, TxLocalDescriptorKindData};
                ++run;
                ++local;
                ++data;
            } while (run != stop && run->prepared == prepared);
            slot = (slot + static_cast<ULONG>(run - from)) & mask;
            if (run == end || run->prepared != prepared) {
                break;
            }
        }
        send = run;
        return slot;
    }
    // A segmented send longer than `split` as two data descriptors from its
    // one buffer: the headers and the start of the payload, then the rest
    // (each word with the send's tag).
    FORCEINLINE ULONG WriteSplit(ULONG slot, const TxPreparedSend& send, ULONG64 firstPart, ULONG64 rest,
                                 ULONG split) const
    {
        // Read before the stores, which the compiler cannot tell from the send's.
        const ULONG64 bufferAddress = send.baseAddress;
        const ULONG fragmentIndex = send.fragmentIndex;
        slot = WriteData(slot, bufferAddress, firstPart, fragmentIndex);
        return WriteData(slot, bufferAddress + split, rest, fragmentIndex);
    }
    FORCEINLINE ULONG WriteContext(ULONG slot, const ProductVaskTxContextWords& words) const
    {
        volatile ProductVaskTxContextWords& context = static_cast<volatile ProductVaskTxContextWords*>(descriptors)[slot];
        WriteULong64NoFence(&context.lower, words.lower);
        WriteULong64NoFence(&context.upper, words.upper);
        locals[slot] = TxLocalDescriptor{0, TxLocalDescriptorKindContext};
        return (slot + 1) & mask;
    }
};

// The context descriptor the controller holds, as a send loop keeps it: the
// one last written (before the loop's first, the one remembered), the send
// the loop last wrote one for and how many it wrote.
struct ProductVaskHardwareTxQueue::TxHeldContext {
    ProductVaskTxContextWords words;
    const TxPreparedSend* writtenFor;
    ULONG64 written;
};

struct ProductVaskHardwareTxQueue::TxRunEnd {
    const TxPreparedSend* send;
    ULONG slot;
    TxHeldContext held;
};

FORCEINLINE ULONG ProductVaskHardwareTxQueue::WriteContextDescriptorIfChanged(const TxRingSlots& ring, ULONG slot,
                                                                               const TxPreparedSend& send,
                                                                               const ProductVaskTxContextWords& context,
                                                                               TxHeldContext& held)
{
    // All 16 bytes. In locals, the two comparisons are one test, and a
    // changed context is not taken for the likely case: like packets come
    // in runs.
    const ULONG64 lower = context.lower;
    const ULONG64 upper = context.upper;
    const ULONG64 heldLower = held.words.lower;
    const ULONG64 heldUpper = held.words.upper;
    if (heldLower != lower || heldUpper != upper) {
        held.words.lower = lower;
        held.words.upper = upper;
        held.writtenFor = &send;
        ++held.written;
        slot = ring.WriteContext(slot, context);
    }
    return slot;
}

void ProductVaskHardwareTxQueue::SendPrepared(const TxPreparedSend* sends, ULONG count)
{
    // A light load hands over one send per advance, most often of the kind
    // before it: then one data descriptor under the context the controller
    // holds, without the loop's set-up of the registers it keeps its words
    // in; an unsegmented one under a new context out of line.
    if (count == 1) {
        const TxPreparedSend& send = *sends;
        const ULONG64* words = send.prepared->words;
        const ULONG64 command = words[PreparedDataCommand];
        if ((command & sc_txCommandSegmentation) == 0) {
            ProductVaskTxContextWords held;
            RtlCopyMemory(&held, &m_currentTxContextDescriptor.contextDescriptor, sizeof(held));
            if (words[PreparedContextLower] != held.lower || words[PreparedContextUpper] != held.upper) {
                WriteOneUnderNewContext(send);
                return;
            }
            WriteOneData(GetRingPosition(), send, command);
            return;
        }
    }
    WriteSends(sends, count);
}

FORCEINLINE void ProductVaskHardwareTxQueue::WriteOneData(ULONG slot, const TxPreparedSend& send, ULONG64 command)
{
    const TxRingSlots ring{GetHardwareDescriptors(), GetLocalDescriptorSlots(), GetQueueLengthMask()};
    ClaimSlotsUpTo(ring.WriteData(slot, send.baseAddress, command | send.lengthAndTag, send.fragmentIndex));
    CountFragments(1);
}

void ProductVaskHardwareTxQueue::WriteOneUnderNewContext(const TxPreparedSend& send)
{
    const ULONG64* words = send.prepared->words;
    const ProductVaskTxContextWords context{words[PreparedContextLower], words[PreparedContextUpper]};
    const TxRingSlots ring{GetHardwareDescriptors(), GetLocalDescriptorSlots(), GetQueueLengthMask()};
    const ULONG slot = ring.WriteContext(GetRingPosition(), context);
    RememberContext(context, send);
    CountContextDescriptorChanges(1);
    WriteOneData(slot, send, words[PreparedDataCommand]);
}

void ProductVaskHardwareTxQueue::WriteSends(const TxPreparedSend* sends, ULONG count)
{
    const TxRingSlots ring{GetHardwareDescriptors(), GetLocalDescriptorSlots(), GetQueueLengthMask()};
    const TxPreparedSend* send = sends;
    const TxPreparedSend* const end = sends + count;
    ULONG slot = GetRingPosition();
    // The record the dump shows with the context is taken once, at the end,
    // and the contexts written are counted there.
    ProductVaskTxContextWords remembered;
    RtlCopyMemory(&remembered, &m_currentTxContextDescriptor.contextDescriptor, sizeof(remembered));
    TxHeldContext held{remembered, nullptr, 0};
    // Read once: the loop then needs nothing of the queue's own, and keeps
    // its words in registers.
    const ULONG split = m_splitLongerThan;
    while (send != end) {
        const TxPreparedDispatch* prepared = send->prepared;
        const ULONG64* words = prepared->words;
        const ULONG64 command = words[PreparedDataCommand];
        const ULONG64 lower = words[PreparedContextLower];
        const bool segmented = (command & sc_txCommandSegmentation) != 0;
        // A segmented record's context carries its own payload length.
        const ULONG headers = static_cast<ULONG>(words[PreparedHeaders]);
        const ULONG64 upperOfKind = words[PreparedContextUpper];
        const ULONG64 upper =
            upperOfKind | (segmented ? (send->Length() - headers) & sc_txContextPayloadLengthMask : 0);
        slot = WriteContextDescriptorIfChanged(ring, slot, *send, ProductVaskTxContextWords{lower, upper}, held);
        // Then the run of sends prepared alike, which need no context of their
        // own (a segmented one while its length, and so its payload length,
        // and its tag stay the same): like packets come in runs, and no
        // prepared record changes during the call.
        if (!segmented) {
            // A run's first alone: in a mix most runs are one send long, and
            // the stepping's set-up would cost more than it saves.
            slot = ring.WriteData(slot, send->baseAddress, command | send->lengthAndTag, send->fragmentIndex);
            ++send;
            if (send != end && send->prepared == prepared) {
                slot = ring.WriteDataRun(slot, send, end, command);
            }
            continue;
        }
        // A run goes on while the length and the tag stay the same.
        const ULONG64 lengthAndTag = send->lengthAndTag;
        const ULONG length = send->Length();
        if (length <= split) {
            const ULONG64 whole = command | sc_txDataLastCommand | lengthAndTag;
            for (;;) {
                slot = ring.WriteData(slot, send->baseAddress, whole, send->fragmentIndex);
                ++send;
                if (send == end || send->prepared != prepared) {
                    break;
                }
                if (send->lengthAndTag != lengthAndTag) {
                    const TxRunEnd runEnd = WriteSegmentedLengths(slot, send, end, held);
                    send = runEnd.send;
                    slot = runEnd.slot;
                    held = runEnd.held;
                    break;
                }
            }
            continue;
        }
        // The first-descriptor split: the headers and the start of the
        // payload, then the rest (the length less the split's, the tag kept).
        const ULONG64 firstPart =
            command | sc_txDataFirstOfSplitCommand | (lengthAndTag & ~TxPreparedSend::sc_lengthMask) | split;
        const ULONG64 rest = command | sc_txDataLastCommand | (lengthAndTag - split);
        for (;;) {
            slot = ring.WriteSplit(slot, *send, firstPart, rest, split);
            ++send;
            if (send == end || send->prepared != prepared) {
                break;
            }
            if (send->lengthAndTag != lengthAndTag) {
                const TxRunEnd runEnd = WriteSegmentedLengths(slot, send, end, held);
                send = runEnd.send;
                slot = runEnd.slot;
                held = runEnd.held;
                break;
            }
        }
    }
    ClaimSlotsUpTo(slot);
    CountFragments(count);
    if (held.writtenFor != nullptr) {
        // A copy: the loop's own stays in registers.
        const ProductVaskTxContextWords written = held.words;
        RememberContext(written, *held.writtenFor);
        CountContextDescriptorChanges(held.written);
    }
}

ProductVaskHardwareTxQueue::TxRunEnd ProductVaskHardwareTxQueue::WriteSegmentedLengths(
    ULONG slot, const TxPreparedSend* send, const TxPreparedSend* end, TxHeldContext held)
{
    const TxRingSlots ring{GetHardwareDescriptors(), GetLocalDescriptorSlots(), GetQueueLengthMask()};
    const ULONG split = m_splitLongerThan;
    // The run's context differs from the held one in the payload length
    // alone, if at all: the held lower word is the kind's already.
    const TxPreparedDispatch* const prepared = send->prepared;
    const ULONG64* words = prepared->words;
    const ULONG64 command = words[PreparedDataCommand];
    const ULONG64 upperOfKind = words[PreparedContextUpper];
    const ULONG headers = static_cast<ULONG>(words[PreparedHeaders]);
    const ULONG64 firstPart = command | sc_txDataFirstOfSplitCommand | split;
    const ULONG64 last = command | sc_txDataLastCommand;
    ULONG64 heldUpper = held.words.upper;
    const TxPreparedSend* writtenFor = held.writtenFor;
    ULONG64 written = held.written;
    const TxPreparedSend* run = send;
    do {
        const ULONG64 lengthAndTag = run->lengthAndTag;
        const ULONG length = run->Length();
        const ULONG64 upper = upperOfKind | ((length - headers) & sc_txContextPayloadLengthMask);
        if (upper != heldUpper) {
            heldUpper = upper;
            writtenFor = run;
            ++written;
            slot = ring.WriteContext(slot, ProductVaskTxContextWords{held.words.lower, upper});
        }
        if (length <= split) {
            slot = ring.WriteData(slot, run->baseAddress, last | lengthAndTag, run->fragmentIndex);
        } else {
            slot = ring.WriteSplit(slot, *run, firstPart | (lengthAndTag & ~TxPreparedSend::sc_lengthMask),
                                   last | (lengthAndTag - split), split);
        }
        ++run;
    } while (run != end && run->prepared == prepared);
    held.words.upper = heldUpper;
    held.writtenFor = writtenFor;
    held.written = written;
    return TxRunEnd{run, slot, held};
}

void ProductVaskHardwareTxQueue::RememberContext(const ProductVaskTxContextWords& context, const TxPreparedSend& send)
{
    RtlCopyMemory(&m_currentTxContextDescriptor.contextDescriptor, &context, sizeof(context));
    ProductVaskCurrentTxContextDescriptor& current = m_currentTxContextDescriptor;
    current.kind = send.prepared->kind;
    current.baseAddress = send.baseAddress;
    current.fragmentIndex = send.fragmentIndex;
    current.lengthAndTag = send.lengthAndTag;
    m_contextUnpublished = true;
}

NTSTATUS ProductVaskHardwareTxQueue::LastTransmittedScan(ULONG& fragmentIndex)
{
    const ULONG head = ReadHeadRegister();
    HandOutCompletions(head);
    // A head outside the ring (a removed device reads all ones) or outside
    // what was handed over says nothing about this ring's packets.
    const ULONG queueLength = GetQueueLength();
    if (queueLength == 0 || head >= queueLength ||
        SlotsFrom(m_firstBusySlot, head) > SlotsFrom(m_firstBusySlot, GetHwTail())) {
        (void)st_getLastTransmittedCalledWhileQueueEmptyCounter.Increment();
        return STATUS_UNSUCCESSFUL;
    }
    // Slots retired by a cancel are free once the head has passed them.
    if (m_firstBusySlot != m_firstUnreportedSlot) {
        if (SlotsFrom(m_firstBusySlot, head) < SlotsFrom(m_firstBusySlot, m_firstUnreportedSlot)) {
            m_firstBusySlot = head;
            (void)st_getLastTransmittedCalledWhileQueueEmptyCounter.Increment();
            return STATUS_UNSUCCESSFUL;
        }
        m_firstBusySlot = m_firstUnreportedSlot;
    }
    // Backwards from the newest slot the head has passed to the oldest not
    // yet reported: each masked into the ring, whose length the bookkeeping has.
    ULONG slot = head;
    for (ULONG pending = SlotsFrom(m_firstUnreportedSlot, head); pending != 0; --pending) {
        slot = (slot - 1) & GetQueueLengthMask();
        const TxLocalDescriptor& local = GetLocalDescriptorSlots()[slot];
        if (local.kind == TxLocalDescriptorKindNone) {
            break;
        }
        if (local.kind != TxLocalDescriptorKindData) {
            continue;
        }
        const volatile UCHAR* status =
            &static_cast<volatile ProductVaskTxDataDescriptor*>(GetHardwareDescriptors())[slot].status;
        if ((*status & sc_txStatusDone) != 0) {
            fragmentIndex = local.fragmentIndex;
            m_firstUnreportedSlot = (slot + 1) & GetQueueLengthMask();
            m_firstBusySlot = m_firstUnreportedSlot;
            return STATUS_SUCCESS;
        }
        // The first descriptor of a split never shows done; a late one will.
        (void)st_nonCompletedFramesCounter.Increment();
    }
    (void)st_getLastTransmittedCalledWhileQueueEmptyCounter.Increment();
    return STATUS_UNSUCCESSFUL;
}

void ProductVaskHardwareTxQueue::Dump(DumpWriter& writer)
{
    HardwareTxQueue::Dump(writer);
    // As last published: the data path goes on meanwhile. A copy met only
    // half-written on every try shows as it was before.
    ProductVaskCurrentTxContextDescriptor current{};
    (void)m_dumpedContext.Read(current);
    const ProductVaskTxContextDescriptor& context = current.contextDescriptor;
    WriteDumpText(writer, u"Context Descriptor\n");
    DumpHex(writer, kstd::WString(u"&m_currentTxContextDescriptor.contextDescriptor->cmd_and_length"),
            context.cmd_and_length);
    DumpHex(writer, kstd::WString(u"&m_currentTxContextDescriptor.contextDescriptor.lower_setup.ip_fields->ipcss"),
            context.lower_setup.ip_fields.ipcss);
    DumpHex(writer, kstd::WString(u"&m_currentTxContextDescriptor.contextDescriptor.lower_setup.ip_fields->ipcso"),
            context.lower_setup.ip_fields.ipcso);
    DumpHex(writer, kstd::WString(u"&m_currentTxContextDescriptor.contextDescriptor.lower_setup.ip_fields->ipcse"),
            context.lower_setup.ip_fields.ipcse);
    DumpHex(writer, kstd::WString(u"&m_currentTxContextDescriptor.contextDescriptor.tcp_seg_setup.fields->status"),
            context.tcp_seg_setup.fields.status);
    DumpHex(writer, kstd::WString(u"&m_currentTxContextDescriptor.contextDescriptor.tcp_seg_setup.fields->hdr_len"),
            context.tcp_seg_setup.fields.hdr_len);
    DumpHex(writer, kstd::WString(u"&m_currentTxContextDescriptor.contextDescriptor.tcp_seg_setup.fields->mss"),
            context.tcp_seg_setup.fields.mss);
    DumpHex(writer, kstd::WString(u"tucss"), context.upper_setup.tcp_fields.tucss);
    DumpHex(writer, kstd::WString(u"tucso"), context.upper_setup.tcp_fields.tucso);
    DumpHex(writer, kstd::WString(u"tucse"), context.upper_setup.tcp_fields.tucse);
    WriteDumpSeparator(writer, DumpFormatText);
    DumpTxFragmentDescriptor(writer, kstd::WString(u"Current Fragment Descriptor"), current.FragmentDescriptor());
}

}  // namespace product_vask
