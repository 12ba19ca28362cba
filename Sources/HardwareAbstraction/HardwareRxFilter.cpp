// Keeps the receive packet filter state and shows it. The constructor fixes the supported filters
// and the multicast limit, Bind takes the lock factory, and Initialize makes the multicast list's
// lock from it, so Bind must come first or Initialize fails with STATUS_NO_MEMORY. Dump and
// TracePacketFilters render a filter word through one shared table of flag names; Dump reads the
// current word without a fence and the multicast list under its lock.
#define SOURCE_FILE_NUMBER SourceFileHardwareRxFilter

#include "HardwareAbstraction/HardwareRxFilter.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace hardware_abstraction {

namespace {

constexpr ULONG sc_importance = 1000;

// length excludes the terminating null, so each name string is built without scanning for it.
struct PacketFilterName {
    PacketFilter flag;
    const WCHAR* name;
    ULONG64 length;
};

template <size_t N>
constexpr PacketFilterName Name(PacketFilter flag, const WCHAR (&name)[N])
{
    return PacketFilterName{flag, name, N - 1};
}

// The order of this table is the order of the lines in both dumps and traces; a flag absent from
// it is never shown.
const PacketFilterName sc_packetFilterNames[] = {
    Name(sc_packetFilterDirected, u"directed"),
    Name(sc_packetFilterMulticast, u"multicast"),
    Name(sc_packetFilterAllMulticast, u"allMulticast"),
    Name(sc_packetFilterBroadcast, u"broadcast"),
    Name(sc_packetFilterPromiscuous, u"promiscuous"),
};

BoolAttribute FilterAttribute(const PacketFilterName& filterName, PacketFilter filters)
{
    // The value is 1 when any bit of the entry's flag is set in filters, else 0.
    return BoolAttribute(kstd::WString(filterName.name, filterName.length), (filters & filterName.flag) != 0 ? 1 : 0);
}

// One "name = value\n" line per filter flag, in the order of the table.
void DumpPacketFilterLines(DumpWriter& writer, PacketFilter filters)
{
    for (const PacketFilterName& filterName : sc_packetFilterNames) {
        FilterAttribute(filterName, filters).Print(writer, DumpFormatText);
        WriteDumpText(writer, u"\n");
    }
}

}  // namespace

HardwareRxFilter::HardwareRxFilter(ObjectTreeNode* parent, const kstd::WString& name, PacketFilter supportedFilters,
                                   UINT64 maxMulticastAddresses)
    : ObjectTreeNode(name, parent, true, sc_importance),
      m_supportedFilters(supportedFilters),
      m_maxMulticastAddresses(maxMulticastAddresses)
{
}

// The lock is released first, then the list it guards, then the factory that made the lock.
HardwareRxFilter::~HardwareRxFilter()
{
    m_multicastAddressListLock.Reset();
    (void)kstd::ResizeVector(m_multicastAddressList, 0);
    m_lockFactory.Reset();
}

NTSTATUS HardwareRxFilter::Bind(kstd::SharedPointer<LockFactory> lockFactory)
{
    // An empty factory is refused with STATUS_INVALID_PARAMETER, and any factory bound earlier
    // stays.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, lockFactory);
    m_lockFactory = kstd::move(lockFactory);
    return STATUS_SUCCESS;
}

NTSTATUS HardwareRxFilter::Initialize()
{
    // With no factory bound no lock is made, and the check below reports STATUS_NO_MEMORY for that
    // case too. A second call replaces the lock.
    if (m_lockFactory) {
        m_multicastAddressListLock = m_lockFactory->Create();
    }
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_multicastAddressListLock);
    return STATUS_SUCCESS;
}

PacketFilter HardwareRxFilter::GetSupportedFilters() { return m_supportedFilters; }

// Callers change the current filters in place through this reference, while Dump reads them with
// ReadULongNoFence instead of taking a lock.
PacketFilter& HardwareRxFilter::GetCurrentFilters() { return m_currentFilters; }

UINT64 HardwareRxFilter::GetMaxMulticastAddresses() { return m_maxMulticastAddresses; }

void HardwareRxFilter::TracePacketFilters(PacketFilter filters, const WCHAR* title)
{
    // Returns before any text is built, so with the level off the per-flag strings are never made.
    if (!WppIsEnabled(TraceFlagHardware, TRACE_LEVEL_INFORMATION)) {
        return;
    }
    if (title != nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: %s",
                  TraceInstanceName(this), TraceName(this), title);
    }
    // The lines a dump of the filter shows, one message each.
    for (const PacketFilterName& filterName : sc_packetFilterNames) {
        BoolAttribute attribute = FilterAttribute(filterName, filters);
        kstd::WString line(attribute.GetName());
        kstd::WString value = attribute.ValueText();
        // A value is appended only once the separator was; an empty value text leaves "name = ".
        if (line.Append(u" = ", 3) == STATUS_SUCCESS && value.GetLength() != 0) {
            (void)line.Append(value.GetBuffer(), value.GetLength());
        }
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: %s",
                  TraceInstanceName(this), TraceName(this), TraceText(line));
    }
}

void HardwareRxFilter::Dump(DumpWriter& writer)
{
    WriteDumpText(writer, u"Current Rx Filters: \n");
    DumpPacketFilterLines(writer, ReadULongNoFence(&m_currentFilters));
    WriteDumpText(writer, u"\nSupported Rx Filters: \n");
    DumpPacketFilterLines(writer, m_supportedFilters);
    WriteDumpText(writer, u"\nMulticast Address List: ");

    // Only the list is read under the lock; the filter words above are read without it.
    LockHolder holder(m_multicastAddressListLock);
    // Without its lock (before Initialize) the list cannot have been filled.
    if (!holder.IsHeld() || m_multicastAddressList.GetSize() == 0) {
        WriteDumpText(writer, u"Empty");
    } else {
        NumberAttribute size(kstd::WString(u"size"), m_multicastAddressList.GetSize(), 10);
        size.Print(writer, DumpFormatText);
        WriteDumpText(writer, u"\n");
        // With two addresses the output is the size line, a blank line, then each address on its
        // own line, followed by the closing newline.
        for (SIZE_T index = 0; index < m_multicastAddressList.GetSize(); ++index) {
            WriteDumpText(writer, u"\n");
            WriteDumpText(writer, m_multicastAddressList[index].FormatAddress());
        }
    }
    WriteDumpText(writer, u"\n");
}

}  // namespace hardware_abstraction
