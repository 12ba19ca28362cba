// Turns the wake sources the operating system arms into five wake flags and a list of flexible
// filters, then programs them into the hardware wake-pattern component. SetCapabilities needs Bind
// to have run first, and ArmWakeSources and UpdateFlexibleFiltersList refuse to work until it has.
// ArmWakeSources converts each bitmap pattern through the two Convert methods and appends it
// behind the records armed before. It keeps the new set only when every source was taken, and then
// hands the flags and filters to ProgramHardware. The list and the count of earlier records are
// shared under m_flexibleFiltersLock, and ProgramHardware and Dump read the list through
// per-record copies.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterWolPatterns

#include "NetAdapter/NetAdapterWolPatterns.h"

#include "Framework/DumpLineWriter.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace net_adapter {

namespace {

// Importance handed to the ObjectTreeNode base by the constructor.
constexpr ULONG sc_importance = 1000;
// One UINT32 pattern element holds four pattern bytes, and filter sizes must divide by it.
constexpr SIZE_T sc_bytesPerElement = 4;
// Dump prints two elements (8 bytes) per line, so each line is covered by exactly one mask byte.
constexpr SIZE_T sc_elementsPerLine = 2;

// Line callback for the DumpLineWriter that TraceDump builds; it traces each dump line after the
// writer's name.
void TraceDumpLine(const kstd::SharedPointer<kstd::WString>& name, const kstd::WString& line)
{
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"%s: %s", TraceText(name),
              TraceText(line));
}

// Expects a nibble 0..15: 9 gives '9', 11 gives 'B'.
WCHAR HexDigit(ULONG value) { return static_cast<WCHAR>(value < 10 ? u'0' + value : u'A' + (value - 10)); }

// One dump line: "[label] " and each byte, in braces when its mask bit is set.
void WriteFilterLine(DumpWriter& writer, ULONG label, const UINT8* bytes, SIZE_T byteCount, UINT8 maskByte)
{
    // Dump passes at most 8 bytes. Each byte takes up to 7 characters ("{0xAB} "), and the label
    // takes up to 10 digits plus brackets, space and newline.
    WCHAR line[96];
    SIZE_T length = 0;
    line[length++] = u'[';
    WCHAR digits[12];
    SIZE_T digitCount = 0;
    // Digits come out least significant first and are reversed below: label 128 gives '8','2','1',
    // written as "[128] ". The do-while prints "0" for label 0.
    do {
        digits[digitCount++] = static_cast<WCHAR>(u'0' + label % 10);
        label /= 10;
    } while (label != 0);
    while (digitCount != 0) {
        line[length++] = digits[--digitCount];
    }
    line[length++] = u']';
    line[length++] = u' ';
    for (SIZE_T k = 0; k < byteCount; ++k) {
        // Bit k of the mask byte belongs to byte k of this line, so a masked 0x3C prints as
        // "{0x3C} ".
        const bool masked = (maskByte & (1u << k)) != 0;
        if (masked) {
            line[length++] = u'{';
        }
        line[length++] = u'0';
        line[length++] = u'x';
        line[length++] = HexDigit(bytes[k] >> 4);
        line[length++] = HexDigit(bytes[k] & 0xF);
        if (masked) {
            line[length++] = u'}';
        }
        line[length++] = u' ';
    }
    line[length++] = u'\n';
    WriteDumpText(writer, kstd::WString(line, length));
}

}  // namespace

// The final true and sc_importance go to the ObjectTreeNode base as given.
NetAdapterWolPatterns::NetAdapterWolPatterns(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter wake on LAN patterns"), parent, true, sc_importance)
{
}

NetAdapterWolPatterns::~NetAdapterWolPatterns()
{
    // The hardware reference is dropped first, and the list is then emptied while its lock is
    // held. The lock itself is released last, so no record outlives its lock.
    m_hardwareWolPatterns.Reset();
    {
        LockHolder holder(m_flexibleFiltersLock);
        EraseAfter(0);
    }
    m_flexibleFiltersLock.Reset();
}

NTSTATUS NetAdapterWolPatterns::Bind(kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns> hardwareWolPatterns,
                                     kstd::SharedPointer<LockFactory> lockFactory)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterWolPatterns::Bind");
    if (!hardwareWolPatterns) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, hardwareWolPatterns);
        return STATUS_INVALID_PARAMETER;
    }
    if (!lockFactory) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, lockFactory);
        return STATUS_INVALID_PARAMETER;
    }
    // The lock is made before anything is stored, so a failure at any check leaves both members as
    // they were.
    kstd::SharedPointer<Lock> lock = lockFactory->Create();
    if (!lock) {
        // The report names the member the lock was meant for, although the failure is in the
        // local.
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, m_flexibleFiltersLock);
        return STATUS_NO_MEMORY;
    }
    m_flexibleFiltersLock = kstd::move(lock);
    m_hardwareWolPatterns = kstd::move(hardwareWolPatterns);
    return STATUS_SUCCESS;
}

void NetAdapterWolPatterns::SetCapabilities(NETADAPTER adapter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterWolPatterns::SetCapabilities");
    // Before Bind there is no controller to ask, and the class extension is told nothing.
    if (!m_hardwareWolPatterns) {
        return;
    }
    const hardware_abstraction::WakeCapabilities& capabilities = m_hardwareWolPatterns->GetWakeCapabilities();
    NET_ADAPTER_WAKE_BITMAP_CAPABILITIES bitmap;
    NET_ADAPTER_WAKE_BITMAP_CAPABILITIES_INIT(&bitmap);
    bitmap.BitmapPattern = capabilities.bitmapPattern;
    // The flexible filters are offered as bitmap patterns: one pattern per filter, each at most
    // one filter long.
    bitmap.MaximumPatternCount = capabilities.numberOfFlexibleFilters;
    bitmap.MaximumPatternSize = capabilities.flexibleFilterSize;
    NetAdapterWakeSetBitmapCapabilities(adapter, &bitmap);
    NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES magicPacket;
    NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES_INIT(&magicPacket);
    magicPacket.MagicPacket = capabilities.magicPacket;
    NetAdapterWakeSetMagicPacketCapabilities(adapter, &magicPacket);
    NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES mediaChange;
    NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES_INIT(&mediaChange);
    // The controller has one link-status wake, so it is offered for both connect and disconnect.
    mediaChange.MediaConnect = capabilities.linkStatusChange;
    mediaChange.MediaDisconnect = capabilities.linkStatusChange;
    NetAdapterWakeSetMediaChangeCapabilities(adapter, &mediaChange);
    NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES packetFilter;
    NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES_INIT(&packetFilter);
    // Any frame the receive filter takes wakes: to the station, multicast or broadcast.
    packetFilter.PacketFilterMatch =
        capabilities.unicast || capabilities.multicast || capabilities.broadcast ? TRUE : FALSE;
    NetAdapterWakeSetPacketFilterCapabilities(adapter, &packetFilter);
}

NTSTATUS NetAdapterWolPatterns::ConvertBitmapPatternToFlexFilter(const UCHAR* pattern, UINT32 bitmapPatternSize,
                                                                 UINT32 flexFilterSize,
                                                                 kstd::Vector<UINT32>& flexFilterPattern)
{
    // Refuses a zero or non-multiple-of-4 filter size, a pattern longer than the filter, or a
    // missing pattern that claims bytes.
    if (flexFilterSize == 0 || flexFilterSize % sc_bytesPerElement != 0 || bitmapPatternSize > flexFilterSize ||
        (pattern == nullptr && bitmapPatternSize != 0)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: a pattern of %u bytes does not fit a filter of %u", TraceInstanceName(this),
                  TraceName(this), bitmapPatternSize, flexFilterSize);
        return STATUS_INVALID_PARAMETER;
    }
    // One element per four filter bytes: a 128-byte filter becomes 32 elements.
    NTSTATUS status = kstd::ResizeVector(flexFilterPattern, flexFilterSize / sc_bytesPerElement);
    if (status != STATUS_SUCCESS) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* bytes = reinterpret_cast<UINT8*>(flexFilterPattern.GetData());
    // Bytes are written in memory order through a byte view, and the tail is zeroed. A 60-byte
    // pattern in a 128-byte filter fills bytes 0..59 and zeroes 60..127.
    for (UINT32 n = 0; n < flexFilterSize; ++n) {
        bytes[n] = n < bitmapPatternSize ? pattern[n] : 0;
    }
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterWolPatterns::ConvertBitmapPatternMaskToFlexFilterMask(const UCHAR* mask,
                                                                         UINT32 bitmapPatternMaskSize,
                                                                         UINT32 flexFilterSize,
                                                                         kstd::Vector<UINT8>& flexFilterMask)
{
    // One mask bit per filter byte: a 128-byte filter takes 16 mask bytes.
    const UINT32 maskBytes = flexFilterSize / 8;
    if (maskBytes == 0 || flexFilterSize % 8 != 0 || (mask == nullptr && bitmapPatternMaskSize != 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = kstd::ResizeVector(flexFilterMask, maskBytes);
    if (status != STATUS_SUCCESS) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Mask bytes past the filter's mask are dropped and missing ones become zero. A 20-byte mask
    // keeps its first 16 bytes, and a 4-byte mask is padded with 12 zero bytes.
    for (UINT32 m = 0; m < maskBytes; ++m) {
        flexFilterMask[m] = m < bitmapPatternMaskSize ? mask[m] : 0;
    }
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterWolPatterns::UpdateFlexibleFiltersList(const NET_WAKE_SOURCE_BITMAP_PARAMETERS& bitMapFilterParameters)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterWolPatterns::UpdateFlexibleFiltersList");
    // Before Bind there is neither controller nor lock.
    if (!m_hardwareWolPatterns || !m_flexibleFiltersLock) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    const hardware_abstraction::WakeCapabilities& capabilities = m_hardwareWolPatterns->GetWakeCapabilities();
    const UINT32 flexFilterSize = capabilities.flexibleFilterSize;
    // The sizes are taken as 32-bit numbers only once they are known to fit.
    if (bitMapFilterParameters.PatternSize == 0 || bitMapFilterParameters.PatternSize > flexFilterSize ||
        bitMapFilterParameters.MaskSize > SIZE_T(0xFFFFFFFF)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: pattern %u of %u bytes refused: a filter holds %u", TraceInstanceName(this),
                  TraceName(this), bitMapFilterParameters.Id, ULONG64(bitMapFilterParameters.PatternSize),
                  flexFilterSize);
        return STATUS_INVALID_PARAMETER;
    }
    // PatternSize fits because it is at most flexFilterSize, a UINT32, and MaskSize was checked
    // just above.
    const UINT32 bitmapPatternSize = static_cast<UINT32>(bitMapFilterParameters.PatternSize);
    const UINT32 bitmapPatternMaskSize = static_cast<UINT32>(bitMapFilterParameters.MaskSize);
    // Every pattern byte needs a mask bit: 60 bytes need 8 mask bytes (64 bits), so 7 bytes (56
    // bits) are refused. The ULONG64 keeps the multiplication from wrapping.
    if (ULONG64(bitmapPatternMaskSize) * 8 < bitmapPatternSize) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: pattern %u refused: %u mask bytes cover fewer than its %u bytes", TraceInstanceName(this),
                  TraceName(this), bitMapFilterParameters.Id, bitmapPatternMaskSize, bitmapPatternSize);
        return STATUS_INVALID_PARAMETER;
    }

    FlexibleFilterParameters flexibleFilter;
    flexibleFilter.Id = bitMapFilterParameters.Id;
    flexibleFilter.bitmapPatternSize = bitmapPatternSize;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagNetAdapter, status,
                    ConvertBitmapPatternToFlexFilter(bitMapFilterParameters.Pattern, bitmapPatternSize, flexFilterSize,
                                                     flexibleFilter.Pattern))) {
        return status;
    }
    if (CALL_FAILED(this, TraceFlagNetAdapter, status,
                    ConvertBitmapPatternMaskToFlexFilterMask(bitMapFilterParameters.Mask, bitmapPatternMaskSize,
                                                             flexFilterSize, flexibleFilter.Mask))) {
        return status;
    }
    // Bits past the pattern would ask bytes the operating system never gave to be zero.
    for (SIZE_T byte = bitmapPatternSize; byte < SIZE_T(flexFilterSize); ++byte) {
        // For a 60-byte pattern in a 128-byte filter, byte 60 is Mask[7] bit 4. Mask[7] keeps bits
        // 0..3 and Mask[8..15] become zero.
        flexibleFilter.Mask[byte / 8] = static_cast<UINT8>(flexibleFilter.Mask[byte / 8] & ~(1u << (byte % 8)));
    }

    LockHolder holder(m_flexibleFiltersLock);
    // Every stored record must have exactly the controller's sizes, since ProgramHardware passes
    // the vectors as they are.
    if (flexibleFilter.Pattern.GetSize() != flexFilterSize / sc_bytesPerElement ||
        flexibleFilter.Mask.GetSize() != flexFilterSize / 8) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: pattern %u converted to %u elements and %u mask bytes", TraceInstanceName(this),
                  TraceName(this), flexibleFilter.Id, ULONG(flexibleFilter.Pattern.GetSize()),
                  ULONG(flexibleFilter.Mask.GetSize()));
        return STATUS_UNSUCCESSFUL;
    }
    // Records below m_previousFilterCount belong to the arming in force and do not count. With 2
    // earlier records and 4 filters the list may grow to 6, and a seventh entry is refused.
    if (m_flexibleFilterParametersList.GetCount() - m_previousFilterCount >= capabilities.numberOfFlexibleFilters) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: pattern %u refused: all %u flexible filters are taken", TraceInstanceName(this),
                  TraceName(this), flexibleFilter.Id, ULONG(capabilities.numberOfFlexibleFilters));
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The record is copied into the list, and the size check that follows catches a copy whose
    // vectors came out short.
    if (!m_flexibleFilterParametersList.TryInsert(m_flexibleFilterParametersList.GetEnd(), flexibleFilter)) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A record whose vectors could not be copied is no filter.
    const FlexibleFilterParameters& stored = m_flexibleFilterParametersList.GetLast()->GetValue();
    if (stored.Pattern.GetSize() != flexibleFilter.Pattern.GetSize() ||
        stored.Mask.GetSize() != flexibleFilter.Mask.GetSize()) {
        // The copy just appended is removed again, so a refusal leaves the list as it was.
        m_flexibleFilterParametersList.Erase(m_flexibleFilterParametersList.GetLast());
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"%s %s: %u flexible filters",
              TraceInstanceName(this), TraceName(this), ULONG(m_flexibleFilterParametersList.GetCount()));
    return STATUS_SUCCESS;
}

void NetAdapterWolPatterns::ClearFlexibleFilterParametersList()
{
    // Empties the whole list, including any records of the arming in force.
    LockHolder holder(m_flexibleFiltersLock);
    EraseAfter(0);
}

void NetAdapterWolPatterns::EraseFirst(SIZE_T count)
{
    // Stops after `count` records or when the list runs empty, whichever comes first.
    while (count-- != 0 && m_flexibleFilterParametersList.GetCount() != 0) {
        m_flexibleFilterParametersList.Erase(m_flexibleFilterParametersList.GetFirst());
    }
}

void NetAdapterWolPatterns::EraseAfter(SIZE_T keep)
{
    // Removes from the back until `keep` remain; a list already that short is left alone.
    while (m_flexibleFilterParametersList.GetCount() > keep) {
        m_flexibleFilterParametersList.Erase(m_flexibleFilterParametersList.GetLast());
    }
}

SIZE_T NetAdapterWolPatterns::GetFlexibleFilterCount()
{
    LockHolder holder(m_flexibleFiltersLock);
    // The count can change once the lock is released, so a caller walking by index must cope with
    // a missing record.
    return m_flexibleFilterParametersList.GetCount();
}

bool NetAdapterWolPatterns::CopyRecord(SIZE_T index, FlexibleFilterParameters& record)
{
    LockHolder holder(m_flexibleFiltersLock);
    SIZE_T position = 0;
    // A linear walk; an index at or past the end returns false.
    for (const FlexibleFilterParameters& stored : m_flexibleFilterParametersList) {
        if (position++ == index) {
            record = stored;
            // A copy whose vector sizes differ from the stored ones counts as failed.
            return record.Pattern.GetSize() == stored.Pattern.GetSize() &&
                   record.Mask.GetSize() == stored.Mask.GetSize();
        }
    }
    return false;
}

NTSTATUS NetAdapterWolPatterns::ArmWakeSources(WDFDEVICE device)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterWolPatterns::ArmWakeSources");
    if (!m_hardwareWolPatterns || !m_flexibleFiltersLock) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    NET_WAKE_SOURCE_LIST wakeSources;
    NET_WAKE_SOURCE_LIST_INIT(&wakeSources);
    NetDeviceGetWakeSourceList(device, &wakeSources);

    {
        LockHolder holder(m_flexibleFiltersLock);
        // The existing records stay at the front while the new ones are appended behind them.
        m_previousFilterCount = m_flexibleFilterParametersList.GetCount();
    }
    BOOLEAN magicPacket = FALSE;
    BOOLEAN cableConnect = FALSE;
    BOOLEAN cableDisconnect = FALSE;
    BOOLEAN packetFilter = FALSE;
    BOOLEAN bitmapPatterns = FALSE;
    NTSTATUS status = STATUS_SUCCESS;
    const SIZE_T count = NetWakeSourceListGetCount(&wakeSources);
    // The loop stops at the first failing source, so later sources are never converted.
    for (SIZE_T i = 0; i < count && status == STATUS_SUCCESS; ++i) {
        NETWAKESOURCE source = NetWakeSourceListGetElement(&wakeSources, i);
        const NET_WAKE_SOURCE_TYPE type = NetWakeSourceGetType(source);
        switch (type) {
        case NetWakeSourceTypeBitmapPattern: {
            NET_WAKE_SOURCE_BITMAP_PARAMETERS bitmap;
            NET_WAKE_SOURCE_BITMAP_PARAMETERS_INIT(&bitmap);
            NetWakeSourceGetBitmapParameters(source, &bitmap);
            // On failure `status` is already set, so breaking out of the switch also ends the
            // loop.
            if (CALL_FAILED(this, TraceFlagNetAdapter, status, UpdateFlexibleFiltersList(bitmap))) {
                break;
            }
            bitmapPatterns = TRUE;
            break;
        }
        case NetWakeSourceTypeMagicPacket:
            magicPacket = TRUE;
            break;
        case NetWakeSourceTypeMediaChange: {
            NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS mediaChange;
            NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS_INIT(&mediaChange);
            NetWakeSourceGetMediaChangeParameters(source, &mediaChange);
            // Media-change requests accumulate: one source asking for connect and another for
            // disconnect enables both.
            cableConnect = cableConnect || mediaChange.MediaConnect;
            cableDisconnect = cableDisconnect || mediaChange.MediaDisconnect;
            break;
        }
        case NetWakeSourceTypePacketFilterMatch:
            packetFilter = TRUE;
            break;
        default:
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: unknown wake source type %u",
                      TraceInstanceName(this), TraceName(this), ULONG(type));
            status = STATUS_NOT_SUPPORTED;
            break;
        }
    }
    {
        LockHolder holder(m_flexibleFiltersLock);
        if (status == STATUS_SUCCESS) {
            // On success the earlier records are erased from the front. With 2 earlier records and
            // 3 new patterns, the list of 5 keeps the 3 new ones.
            EraseFirst(m_previousFilterCount);
        } else {
            // On failure the records appended behind the earlier ones are erased, so the list
            // returns to its earlier set.
            EraseAfter(m_previousFilterCount);
        }
        m_previousFilterCount = 0;
    }
    if (status != STATUS_SUCCESS) {
        return status;
    }
    // The flags change only after every source was taken, and before the hardware is programmed.
    m_magicPacketWakeEnabled = magicPacket;
    m_linkStatusChangeWakeByCableConnect = cableConnect;
    m_linkStatusChangeWakeByCableDisconnect = cableDisconnect;
    m_packetFilterWakeEnabled = packetFilter;
    m_bitmapPatternsWakeEnabled = bitmapPatterns;
    TraceDump();
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, ProgramHardware())) {
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterWolPatterns::ProgramHardware()
{
    // The hardware's filters are cleared first, so only the listed records are armed afterwards.
    m_hardwareWolPatterns->ClearFlexibleFilters();
    const SIZE_T count = GetFlexibleFilterCount();
    NTSTATUS status;
    for (SIZE_T index = 0; index < count; ++index) {
        // A copy: the PHY's programming stalls far too long to hold the list's lock.
        FlexibleFilterParameters record;
        // A record can vanish between the count and the copy; programming stops there.
        if (!CopyRecord(index, record)) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        if (CALL_FAILED(this, TraceFlagNetAdapter, status,
                        m_hardwareWolPatterns->ConfigureFlexibleFilter(static_cast<ULONG>(index), record.Id,
                                                                       record.Pattern, record.Mask))) {
            return status;
        }
    }
    m_hardwareWolPatterns->SetMagicPacketWakeEnabled(m_magicPacketWakeEnabled != FALSE);
    // The hardware has a single link-status wake, enabled when either direction was asked for.
    m_hardwareWolPatterns->SetLinkStatusChangeWakeEnabled(m_linkStatusChangeWakeByCableConnect ||
                                                          m_linkStatusChangeWakeByCableDisconnect);
    // A packet-filter wake is a frame the receive filter takes: to the
    // station, to a multicast address or to everybody.
    m_hardwareWolPatterns->SetUnicastWakeEnabled(m_packetFilterWakeEnabled != FALSE);
    m_hardwareWolPatterns->SetMulticastWakeEnabled(m_packetFilterWakeEnabled != FALSE);
    m_hardwareWolPatterns->SetBroadcastWakeEnabled(m_packetFilterWakeEnabled != FALSE);
    // The wake is armed only after every filter and flag has been handed over; a failure stops
    // before it.
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, m_hardwareWolPatterns->ArmWake())) {
        return status;
    }
    return STATUS_SUCCESS;
}

void NetAdapterWolPatterns::DisarmWakeSources()
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterWolPatterns::DisarmWakeSources");
    if (!m_hardwareWolPatterns) {
        return;
    }
    NTSTATUS status;
    // A failure is reported by CALL_FAILED; the recorded flags and filters stay either way.
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, m_hardwareWolPatterns->SaveWakeReason())) {
        return;
    }
}

void NetAdapterWolPatterns::Dump(DumpWriter& writer)
{
    auto flag = [&writer](const kstd::WString& name, BOOLEAN value) {
        // Each flag prints as 1 or 0 on its own line.
        BoolAttribute(name, value ? 1u : 0u).Print(writer, DumpFormatText);
        WriteDumpNewLine(writer, DumpFormatText);
    };
    flag(u"m_magicPacketWakeEnabled", m_magicPacketWakeEnabled);
    flag(u"m_linkStatusChangeWakeByCableConnect", m_linkStatusChangeWakeByCableConnect);
    flag(u"m_linkStatusChangeWakeByCableDisconnect", m_linkStatusChangeWakeByCableDisconnect);
    flag(u"m_packetFilterWakeEnabled", m_packetFilterWakeEnabled);
    flag(u"m_bitmapPatternsWakeEnabled", m_bitmapPatternsWakeEnabled);
    // Before Bind there is no lock and no list to walk, so only the flags are printed.
    if (!m_flexibleFiltersLock) {
        return;
    }
    const SIZE_T count = GetFlexibleFilterCount();
    for (SIZE_T index = 0; index < count; ++index) {
        FlexibleFilterParameters record;
        if (!CopyRecord(index, record)) {
            continue;  // nothing to print without the copies
        }
        // The lines walk the sizes the record has: two elements per line, one mask byte each.
        const auto* bytes = reinterpret_cast<const UINT8*>(record.Pattern.GetData());
        const SIZE_T elements = record.Pattern.GetSize();
        for (SIZE_T g = 0; g < elements; g += sc_elementsPerLine) {
            // The last line may hold a single element when the element count is odd.
            const SIZE_T lineElements = elements - g < sc_elementsPerLine ? elements - g : sc_elementsPerLine;
            // Two elements are 8 bytes, so elements g and g+1 share Mask[g / 2]. A missing mask
            // byte prints the line unmasked.
            const UINT8 maskByte = g / 2 < record.Mask.GetSize() ? record.Mask[g / 2] : 0;
            WriteFilterLine(writer, static_cast<ULONG>(8 * g), bytes + g * sc_bytesPerElement,
                            lineElements * sc_bytesPerElement, maskByte);
        }
    }
}

void NetAdapterWolPatterns::TraceDump()
{
    // Building the dump costs a copy per record, so it runs only when verbose tracing is on.
    if (!WppIsEnabled(TraceFlagNetAdapter, TRACE_LEVEL_VERBOSE)) {
        return;
    }
    DumpLineWriter writer(GetInstanceName(), TraceDumpLine);
    Dump(writer);
}

}  // namespace net_adapter
