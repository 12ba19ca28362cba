// Builds the three keyword lists from constant tables and merges product additions into them.
// BuildStandardLists copies the integer and boolean tables entry by entry and gives each string
// entry its own copy of its default text. MergeEntry then looks up each addition by its exact
// keyword and either overwrites that entry's values or appends a new entry. Every allocation that
// fails is traced with the list's kind or the keyword and turns m_status into STATUS_NO_MEMORY,
// and the work goes on with the other lists and additions.
#define SOURCE_FILE_NUMBER SourceFileRegistryTables

#include "HardwareAbstraction/RegistryTables.h"

#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace hardware_abstraction {

namespace {

// Each row is keyword, default, minimum, maximum, as in RegistryIntegerEntry: *JumboPacket
// defaults to 1514 within 1514 to 9014, and IdleTimeoutMs accepts the whole UINT32 range.
const RegistryIntegerEntry sc_standardIntegerEntries[] = {
    {RegistryKeyword(u"*FlowControl"), 3, 0, 3},
    {RegistryKeyword(u"*TCPChecksumOffloadIPv4"), 3, 0, 3},
    {RegistryKeyword(u"ITR"), 64, 0, 8191},
    {RegistryKeyword(u"IdleTimeoutMs"), 0, 0, 0xFFFFFFFF},
    {RegistryKeyword(u"*SpeedDuplex"), 0, 0, 2500},
    {RegistryKeyword(u"WaitAutoNegComplete"), 2, 0, 2},
    {RegistryKeyword(u"*JumboPacket"), 1514, 1514, 9014},
    {RegistryKeyword(u"LatencyToleranceReporting"), 1, 0, 2},
};

// Each row is a keyword and a default of 0 or 1.
const RegistryBooleanEntry sc_standardBooleanEntries[] = {
    {RegistryKeyword(u"*InterruptModeration"), 1},
    {RegistryKeyword(u"*RSS"), 0},
    {RegistryKeyword(u"*PMARPOffload"), 1},
    {RegistryKeyword(u"*PMNSOffload"), 1},
    {RegistryKeyword(u"*EEE"), 0},
    {RegistryKeyword(u"WakeOnMagicPacketFromS5"), 1},
    {RegistryKeyword(u"EnableD3ColdInS0"), 1},
    {RegistryKeyword(u"SurpriseRemovalSupport"), 0},
    {RegistryKeyword(u"LogLinkStateEvent"), 1},
    {RegistryKeyword(u"LogWolEvent"), 0},
    {RegistryKeyword(u"FakeRxLinkSpeed"), 0},
};

// A string default held as a constant literal and its length, so the table needs no allocation;
// BuildStandardLists makes each entry's owned copy, where a failure can be recorded.
struct StandardStringEntry {
    UNICODE_STRING keyword;
    const WCHAR* defaultValue;
    ULONG64 defaultLength;
};

template <size_t N>
constexpr StandardStringEntry StandardString(UNICODE_STRING keyword, const WCHAR (&text)[N])
{
    // The length leaves the terminator out: the default c:\temp, seven characters plus the
    // terminator, gets a length of 7.
    return StandardStringEntry{keyword, text, N - 1};
}

const StandardStringEntry sc_standardStringEntries[] = {
    StandardString(RegistryKeyword(u"DataCollectorPath"), u"c:\\temp"),
    StandardString(RegistryKeyword(u"DriverDesc"), u"Olvex(R) Ethernet"),
};

// A terminated copy of a keyword for a trace message, cut when it is long; the
// keyword itself need not be terminated.
class KeywordTraceText {
public:
    explicit KeywordTraceText(const UNICODE_STRING& keyword)
    {
        // A missing buffer traces as the empty text whatever Length says; Length is in bytes, so
        // it is divided into code units.
        SIZE_T length = keyword.Buffer != nullptr ? keyword.Length / sizeof(WCHAR) : 0;
        // Cut at 63 code units so the terminator still fits in the 64-unit array: a keyword of 100
        // units traces as its first 63.
        if (length > sc_maximumLength) {
            length = sc_maximumLength;
        }
        for (SIZE_T index = 0; index < length; ++index) {
            m_text[index] = keyword.Buffer[index];
        }
        m_text[length] = 0;
    }

    const WCHAR* Get() const { return m_text; }

private:
    static constexpr SIZE_T sc_maximumLength = 63;
    WCHAR m_text[sc_maximumLength + 1];
};

template <typename T, size_t N>
constexpr SIZE_T CountOf(const T (&)[N])
{
    return N;
}

// An absent text counts as the empty keyword; otherwise the byte lengths and
// then every 16-bit code unit must match.
bool KeywordsEqual(const UNICODE_STRING& left, const UNICODE_STRING& right)
{
    // As in the trace text, a missing buffer counts as length 0, so it equals any other empty or
    // missing keyword.
    USHORT leftLength = left.Buffer != nullptr ? left.Length : 0;
    USHORT rightLength = right.Buffer != nullptr ? right.Length : 0;
    if (leftLength != rightLength) {
        return false;
    }
    // The comparison is exact, with no case folding: an addition for *rss does not meet the
    // standard *RSS and is appended as a new keyword.
    for (USHORT index = 0; index < leftLength / sizeof(WCHAR); ++index) {
        if (left.Buffer[index] != right.Buffer[index]) {
            return false;
        }
    }
    return true;
}

// The values an addition hands to an entry: everything but the keyword.
// False when the values could not be stored; the target is then unchanged.
bool TakeValues(RegistryIntegerEntry& target, const RegistryIntegerEntry& addition)
{
    // Integer and boolean values are plain copies, so these overloads always succeed.
    target.defaultValue = addition.defaultValue;
    target.maximum = addition.maximum;
    target.minimum = addition.minimum;
    return true;
}

bool TakeValues(RegistryBooleanEntry& target, const RegistryBooleanEntry& addition)
{
    target.defaultValue = addition.defaultValue;
    return true;
}

bool TakeValues(RegistryStringEntry& target, const RegistryStringEntry& addition)
{
    // The text is copied before the target is touched, so a failed allocation leaves the entry's
    // old default in place; an empty default is accepted whatever buffer its copy has.
    kstd::WString text(addition.defaultValue);
    if (addition.defaultValue.GetLength() != 0 && text.GetBuffer() == nullptr) {
        return false;
    }
    target.defaultValue = kstd::move(text);
    return true;
}

// Replaces the first entry with the addition's keyword, else appends a copy
// (the list then grows to twice the size it needs). False when the addition
// could not be stored; the list is then unchanged.
template <typename Entry>
bool MergeEntry(kstd::Vector<Entry>& list, const Entry& addition)
{
    // A linear search in list order; only the first entry with the keyword is updated, and an
    // addition that repeats an earlier addition's keyword overwrites the values that one stored.
    for (SIZE_T index = 0; index < list.GetSize(); ++index) {
        if (KeywordsEqual(list[index].keyword, addition.keyword)) {
            return TakeValues(list[index], addition);
        }
    }
    // The new entry is complete before the list grows, so a string copy that fails never leaves a
    // half-made entry at the end.
    Entry copy{};
    copy.keyword = addition.keyword;
    if (!TakeValues(copy, addition)) {
        return false;
    }
    SIZE_T size = list.GetSize();
    if (kstd::ResizeVector(list, size + 1) != STATUS_SUCCESS) {
        return false;
    }
    // Moved into the slot the resize added, at index size.
    list[size] = kstd::move(copy);
    return true;
}

}  // namespace

RegistryTables::RegistryTables() { BuildStandardLists(); }

RegistryTables::RegistryTables(const kstd::Vector<RegistryIntegerEntry>& integerAdditions,
                               const kstd::Vector<RegistryBooleanEntry>& booleanAdditions,
                               const kstd::Vector<RegistryStringEntry>& stringAdditions)
{
    // The merges run even after a failed build, so a string list left empty takes every string
    // addition as a new keyword.
    BuildStandardLists();
    MergeIntegerEntries(integerAdditions);
    MergeBooleanEntries(booleanAdditions);
    MergeStringEntries(stringAdditions);
}

RegistryTables::~RegistryTables() = default;

const kstd::Vector<RegistryIntegerEntry>& RegistryTables::GetIntegerEntries() const { return m_integerEntries; }

const kstd::Vector<RegistryBooleanEntry>& RegistryTables::GetBooleanEntries() const { return m_booleanEntries; }

const kstd::Vector<RegistryStringEntry>& RegistryTables::GetStringEntries() const { return m_stringEntries; }

void RegistryTables::MergeIntegerEntries(const kstd::Vector<RegistryIntegerEntry>& additions)
{
    for (SIZE_T index = 0; index < additions.GetSize(); ++index) {
        // A failed addition is traced and recorded, and the loop goes on with the rest, so one
        // missing keyword does not stop the others.
        if (!MergeEntry(m_integerEntries, additions[index])) {
            WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"registry tables: no memory for the integer keyword %s", KeywordTraceText(additions[index].keyword).Get());
            RecordAllocationFailure();
        }
    }
}

void RegistryTables::MergeBooleanEntries(const kstd::Vector<RegistryBooleanEntry>& additions)
{
    for (SIZE_T index = 0; index < additions.GetSize(); ++index) {
        if (!MergeEntry(m_booleanEntries, additions[index])) {
            WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"registry tables: no memory for the boolean keyword %s", KeywordTraceText(additions[index].keyword).Get());
            RecordAllocationFailure();
        }
    }
}

void RegistryTables::MergeStringEntries(const kstd::Vector<RegistryStringEntry>& additions)
{
    for (SIZE_T index = 0; index < additions.GetSize(); ++index) {
        if (!MergeEntry(m_stringEntries, additions[index])) {
            WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"registry tables: no memory for the string keyword %s", KeywordTraceText(additions[index].keyword).Get());
            RecordAllocationFailure();
        }
    }
}

void RegistryTables::BuildStandardLists()
{
    // Each list is built on its own: a failure on one is recorded and the next is still tried. The
    // entries are copied by assignment, so their keywords keep pointing at the constant literals.
    if (kstd::ResizeVector(m_integerEntries, CountOf(sc_standardIntegerEntries)) == STATUS_SUCCESS) {
        for (SIZE_T index = 0; index < CountOf(sc_standardIntegerEntries); ++index) {
            m_integerEntries[index] = sc_standardIntegerEntries[index];
        }
    } else {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"registry tables: no memory for the %s keywords", u"integer");
        RecordAllocationFailure();
    }

    if (kstd::ResizeVector(m_booleanEntries, CountOf(sc_standardBooleanEntries)) == STATUS_SUCCESS) {
        for (SIZE_T index = 0; index < CountOf(sc_standardBooleanEntries); ++index) {
            m_booleanEntries[index] = sc_standardBooleanEntries[index];
        }
    } else {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"registry tables: no memory for the %s keywords", u"boolean");
        RecordAllocationFailure();
    }

    if (kstd::ResizeVector(m_stringEntries, CountOf(sc_standardStringEntries)) != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"registry tables: no memory for the %s keywords", u"string");
        RecordAllocationFailure();
        return;
    }
    for (SIZE_T index = 0; index < CountOf(sc_standardStringEntries); ++index) {
        const StandardStringEntry& standard = sc_standardStringEntries[index];
        m_stringEntries[index].keyword = standard.keyword;
        // Assign copies defaultLength code units, which leaves out the terminator, as
        // StandardString counted it.
        if (m_stringEntries[index].defaultValue.Assign(standard.defaultValue, standard.defaultLength) !=
            STATUS_SUCCESS) {
            // A list with a default missing is no list: leave it empty.
            (void)kstd::ResizeVector(m_stringEntries, 0);
            WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"registry tables: no memory for the %s keywords", u"string");
            RecordAllocationFailure();
            return;
        }
    }
}

// Only ever moves the status to STATUS_NO_MEMORY; nothing in this class sets it back.
void RegistryTables::RecordAllocationFailure() { m_status = STATUS_NO_MEMORY; }

}  // namespace hardware_abstraction
