// Posts event-log entries for wake-on-LAN: the sources the OS asked to wake from, the sources
// armed for S5, and the source of a wake that happened. The three public calls differ only in
// event code and prefix. PostWakeSources turns a bit set of sources into "prefix name; name" text
// in a fixed order. When that text would grow past sc_maximumTextLength, it is split over several
// entries of the same code. Initialize must run first: nothing is posted until it finds
// "LogWolEvent" on.
#define SOURCE_FILE_NUMBER SourceFileWolPatternsEventViewerLogger

#include "Framework/WolPatternsEventViewerLogger.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace framework {

namespace {

// The source a wake reason names, as a set of one; none for a reason without a source.
ULONG WakeSourceOfReason(hardware_abstraction::WakeReason reason)
{
    // A reason with no source maps to 0, and an empty set posts nothing.
    switch (reason) {
    case hardware_abstraction::WakeReasonMagicPacket:
        return sc_wakeSourceMagicPacket;
    case hardware_abstraction::WakeReasonBitmapPattern:
        return sc_wakeSourceBitmapPattern;
    case hardware_abstraction::WakeReasonLinkStatusChange:
        return sc_wakeSourceLinkStatusChange;
    case hardware_abstraction::WakeReasonPacketFilter:
        return sc_wakeSourcePacketFilter;
    default:
        return 0;
    }
}

}  // namespace

WolPatternsEventViewerLogger::WolPatternsEventViewerLogger(ObjectTreeNode* parent)
    : ObjectTreeNode(u"WOL patterns event viewer logger", parent, false, 1000),
      m_osRequestedWakeText(u"The OS requested to wake from: "),
      m_s5WakeText(u"Driver enabled wake during S5 from: "),
      m_wakeTriggeredText(u"System wake triggered by: "),
      m_separator(u"; "),
      m_magicPacketText(u"Magic packet"),
      m_bitmapPatternText(u"Bitmap pattern"),
      m_linkStatusChangeText(u"Link status change"),
      m_packetFilterText(u"Packet filter")
{
}

WolPatternsEventViewerLogger::~WolPatternsEventViewerLogger() = default;

NTSTATUS WolPatternsEventViewerLogger::Initialize(kstd::SharedPointer<EventViewerLoggerInterface>&& logger)
{
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, logger);
    const kstd::WString keyword(u"LogWolEvent");
    if (keyword.GetLength() == 0) {
        // Looked up without its name, the setting would read as off whatever the user chose.
        REPORT_NULL_POINTER(this, TraceFlagFramework, keyword);
        return STATUS_NO_MEMORY;
    }
    m_logger = kstd::move(logger);
    const AttributesStore* store = GetConfigurationStore().Get();
    // A missing store counts as off. The logger is kept even when logging is off.
    m_enabled = store != nullptr && store->GetBoolAttribute(keyword);
    return STATUS_SUCCESS;
}

void WolPatternsEventViewerLogger::PostWakeSourcesRequested(ULONG sources)
{
    PostWakeSources(sc_eventWakeSourcesRequested, m_osRequestedWakeText, sources);
}

void WolPatternsEventViewerLogger::PostWakeSourcesArmedForS5(ULONG sources)
{
    PostWakeSources(sc_eventWakeSourcesArmedForS5, m_s5WakeText, sources);
}

void WolPatternsEventViewerLogger::PostWakeTrigger(hardware_abstraction::WakeReason reason)
{
    PostWakeSources(sc_eventWakeTriggered, m_wakeTriggeredText, WakeSourceOfReason(reason));
}

void WolPatternsEventViewerLogger::PostWakeSources(ULONG eventCode, const kstd::WString& prefix, ULONG sources)
{
    if (!m_enabled || !m_logger) {
        return;
    }
    // This table fixes the order names appear in; bits of sources not listed here are ignored.
    const struct {
        ULONG source;
        const kstd::WString* name;
    } names[] = {
        {sc_wakeSourceMagicPacket, &m_magicPacketText},
        {sc_wakeSourceBitmapPattern, &m_bitmapPatternText},
        {sc_wakeSourceLinkStatusChange, &m_linkStatusChangeText},
        {sc_wakeSourcePacketFilter, &m_packetFilterText},
    };

    kstd::WString text;
    bool textHasSource = false;
    for (const auto& entry : names) {
        if ((sources & entry.source) == 0) {
            continue;
        }
        const ULONG64 separatorLength = textHasSource ? m_separator.GetLength() : 0;
        // The check runs only once the text has a source, so an entry always carries at least one
        // name, even when prefix plus name exceed the limit.
        if (textHasSource && text.GetLength() + separatorLength + entry.name->GetLength() > sc_maximumTextLength) {
            // The entry is full: the rest goes into another one.
            m_logger->PostEvent(eventCode, nullptr, 0, &text);
            textHasSource = false;
        }
        // The length is computed before appending, so a text that did not grow as expected can be
        // detected. For example, "System wake triggered by: " (26) plus "Magic packet" (12)
        // expects 38.
        const ULONG64 expectedLength =
            (textHasSource ? text.GetLength() + m_separator.GetLength() : prefix.GetLength()) + entry.name->GetLength();
        if (!textHasSource) {
            text = prefix;
        } else {
            text += m_separator;
        }
        text += *entry.name;
        if (text.GetLength() != expectedLength) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
                      u"%s %s: no memory for the text of event 0x%X", TraceInstanceName(this), TraceName(this),
                      eventCode);
            // Entries already posted in this call stay posted; the remaining sources are not
            // logged.
            return;
        }
        textHasSource = true;
    }
    // Posts the last entry, which did not fill up.
    if (textHasSource) {
        m_logger->PostEvent(eventCode, nullptr, 0, &text);
    }
}

}  // namespace framework
