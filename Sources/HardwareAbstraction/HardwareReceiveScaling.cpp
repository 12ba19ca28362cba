/*
 * Turns the receive-scaling configuration into dump text and records the product's register
 * writes. The constructor makes the two histories and attaches them to this node, the setters only
 * store what the operating system chose, each Record call appends one entry when its history
 * exists, and Dump prints the stored fields through the three text helpers. No setter checks its
 * value, so Dump shows whatever was stored last; flag bits the helpers do not know are ignored.
 */
#include "HardwareAbstraction/HardwareReceiveScaling.h"

#include "HardwareAbstraction/HashSecretKeyHistoryEntry.h"
#include "HardwareAbstraction/IndirectionTableHistoryEntry.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace hardware_abstraction {

namespace {

constexpr ULONG sc_importance = 1000;
constexpr ULONG64 sc_historyLimit = 32;
constexpr ULONG sc_historyImportance = 1000;
constexpr ULONG sc_historyBlockTag = kstd::MakePoolTag("00b6");
constexpr ULONG sc_hashSecretKeyEntryBlockTag = kstd::MakePoolTag("00b7");
constexpr ULONG sc_indirectionTableEntryBlockTag = kstd::MakePoolTag("00b8");

// N counts the literal's terminating null, so N - 1 appends only the visible characters; the
// append status is discarded.
template <size_t N>
void AppendText(kstd::WString& text, const WCHAR (&literal)[N])
{
    (void)text.Append(literal, N - 1);
}

// Decimal text for the two 64-bit fields of the dump.
kstd::WString DecimalText(UINT64 value) { return kstd::ToWString(kstd::NumberFormat<UINT64>{value, 10, 10}); }

}  // namespace

kstd::WString HashFunctionToString(UINT32 hashFunction)
{
    // Only bit 0 decides: 0x3 gives "Toeplitz" and 0x2 gives "None".
    if ((hashFunction & sc_receiveScalingHashFunctionToeplitz) != 0) {
        return kstd::WString(u"Toeplitz");
    }
    return kstd::WString(u"None");
}

kstd::WString HashTypesToString(UINT32 hashTypes)
{
    kstd::WString text;
    if ((hashTypes & sc_receiveScalingHashTypeIpv4) != 0) {
        AppendText(text, u"IPv4, ");
    }
    if ((hashTypes & sc_receiveScalingHashTypeIpv4Options) != 0) {
        AppendText(text, u"IPv4Options, ");
    }
    if ((hashTypes & sc_receiveScalingHashTypeIpv6) != 0) {
        AppendText(text, u"IPv6, ");
    }
    if ((hashTypes & sc_receiveScalingHashTypeIpv6Extensions) != 0) {
        AppendText(text, u"IPv6Extensions, ");
    }
    if ((hashTypes & sc_receiveScalingHashTypeTcp) != 0) {
        AppendText(text, u"TCP, ");
    }
    if ((hashTypes & sc_receiveScalingHashTypeUdp) != 0) {
        AppendText(text, u"UDP, ");
    }
    // Reached with empty text when no known bit is set, for example 0 or 0x40; 0x11 instead gives
    // "IPv4, TCP, ".
    if (text.GetLength() == 0) {
        AppendText(text, u"None");
    }
    return text;
}

kstd::WString UnhashedTargetTypeToString(UINT32 unhashedTargetType)
{
    if (unhashedTargetType == sc_unhashedTargetHashIndex) {
        return kstd::WString(u"HashIndex");
    }
    return kstd::WString(u"Unspecified");
}

HardwareReceiveScaling::HardwareReceiveScaling(const kstd::WString& name, ObjectTreeNode* parent,
                                               const kstd::SharedPointer<LockFactory>& lockFactory)
    : ObjectTreeNode(name, parent, true, sc_importance)
{
    // Both histories use the same block tag, limit and importance. If an allocation fails the
    // pointer stays empty, and the Record methods check for that before adding anything.
    m_hashSecretKeyHistory = kstd::MakeShared<EventHistory>(sc_historyBlockTag, kstd::WString(u"Hash Secret Key History"),
                                                            GetUidSource(), lockFactory, sc_historyLimit,
                                                            sc_historyImportance);
    m_indirectionTableHistory = kstd::MakeShared<EventHistory>(
        sc_historyBlockTag, kstd::WString(u"Indirection Table History"), GetUidSource(), lockFactory, sc_historyLimit,
        sc_historyImportance);
    AddInfoNode(m_hashSecretKeyHistory, false);
    AddInfoNode(m_indirectionTableHistory, false);
}

HardwareReceiveScaling::~HardwareReceiveScaling() = default;

void HardwareReceiveScaling::SetEnabled(bool enabled) { m_enabled = enabled; }

void HardwareReceiveScaling::SetIndirectionTableSize(UINT64 indirectionTableSize)
{
    m_indirectionTableSize = indirectionTableSize;
}

// Type and index are stored together, so the index is kept even when the type reads "Unspecified".
void HardwareReceiveScaling::SetUnhashedTarget(UINT32 unhashedTargetType, UINT64 unhashedTargetIndex)
{
    m_unhashedTargetType = unhashedTargetType;
    m_unhashedTargetIndex = unhashedTargetIndex;
}

void HardwareReceiveScaling::SetHashFunction(UINT32 hashFunction) { m_hashFunction = hashFunction; }

void HardwareReceiveScaling::SetHashTypes(UINT32 hashTypes) { m_hashTypes = hashTypes; }

// The key is not used at all: the entry is built from the tag alone, so not even the key's length
// reaches the history.
void HardwareReceiveScaling::RecordHashSecretKey(const kstd::Vector<UINT8>& /*key*/)
{
    if (!m_hashSecretKeyHistory) {
        return;
    }
    m_hashSecretKeyHistory->AddEntry(kstd::MakeShared<HashSecretKeyHistoryEntry>(sc_hashSecretKeyEntryBlockTag));
}

void HardwareReceiveScaling::RecordIndirectionTable(const kstd::Vector<IndirectionTableEntry>& table)
{
    if (!m_indirectionTableHistory) {
        return;
    }
    auto entry = kstd::MakeShared<IndirectionTableHistoryEntry>(sc_indirectionTableEntryBlockTag, table);
    // An entry without its table would show a write that never happened.
    if (!entry || !entry->HoldsTable(table)) {
        return;
    }
    // Moved, so the history takes the reference this method held.
    m_indirectionTableHistory->AddEntry(kstd::move(entry));
}

void HardwareReceiveScaling::Dump(DumpWriter& writer)
{
    // Each later field writes its own leading newline, so this explicit newline leaves a blank
    // line between m_enabled and the table size.
    BoolAttribute enabled(kstd::WString(u"m_enabled"), m_enabled ? 1 : 0);
    enabled.PrintNameValue(writer);
    WriteDumpText(writer, u"\n");
    WriteDumpText(writer, u"\nIndirection table size: ");
    WriteDumpText(writer, DecimalText(m_indirectionTableSize));
    WriteDumpText(writer, u"\nUnhashed target type: ");
    WriteDumpText(writer, UnhashedTargetTypeToString(m_unhashedTargetType));
    WriteDumpText(writer, u"\nUnhashed target index: ");
    WriteDumpText(writer, DecimalText(m_unhashedTargetIndex));
    WriteDumpText(writer, u"\nSupported hash types: ");
    WriteDumpText(writer, HashFunctionToString(m_hashFunction));
    WriteDumpText(writer, u"\nSupported protocol types: ");
    WriteDumpText(writer, HashTypesToString(m_hashTypes));
    // The closing newline comes from the writer's text format rather than a literal.
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace hardware_abstraction
