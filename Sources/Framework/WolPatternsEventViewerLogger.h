#pragma once
// Writes the wake-source entries of the system event log: which sources the
// system asked the device to wake from, which the driver armed for S5, and
// what woke the system. Each entry's text is a prefix followed by the source
// names separated by "; "; sources that do not fit one entry's insertion
// string continue in a further entry with the same prefix. Posting takes no
// lock; the members are set before the logger is used.
#include "Framework/EventViewerLogger.h"
#include "HardwareAbstraction/HardwareWolPatterns.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace framework {

// Wake sources, as bits of a set.
constexpr ULONG sc_wakeSourceMagicPacket = 0x1;
constexpr ULONG sc_wakeSourceBitmapPattern = 0x2;
constexpr ULONG sc_wakeSourceLinkStatusChange = 0x4;
constexpr ULONG sc_wakeSourcePacketFilter = 0x8;

// Event codes of the driver's message resource.
constexpr ULONG sc_eventWakeSourcesRequested = 0x60040040;
constexpr ULONG sc_eventWakeSourcesArmedForS5 = 0x60040041;
constexpr ULONG sc_eventWakeTriggered = 0x60040042;

// Tree node "WOL patterns event viewer logger", not dumpable.
class WolPatternsEventViewerLogger final : public ObjectTreeNode {
public:
    explicit WolPatternsEventViewerLogger(ObjectTreeNode* parent);
    ~WolPatternsEventViewerLogger() override;

    // Keeps the logger and reads whether wake events are logged from the
    // configuration keyword "LogWolEvent" (absent: not logged).
    // STATUS_INVALID_PARAMETER (reported) for an empty logger, STATUS_NO_MEMORY
    // (reported) when the keyword's name cannot be made; nothing is kept then.
    _Must_inspect_result_ NTSTATUS Initialize(kstd::SharedPointer<EventViewerLoggerInterface>&& logger);

    // "The OS requested to wake from: " and the sources.
    void PostWakeSourcesRequested(ULONG sources);
    // "Driver enabled wake during S5 from: " and the sources.
    void PostWakeSourcesArmedForS5(ULONG sources);
    // "System wake triggered by: " and the source the hardware's wake reason
    // names; nothing for a reason that names no source (the system's own
    // wake, an unknown one).
    void PostWakeTrigger(hardware_abstraction::WakeReason reason);

    bool IsEnabled() const { return m_enabled; }

    // The longest insertion string an entry without dump data holds.
    static constexpr ULONG64 sc_maximumTextLength = 95;

private:
    void PostWakeSources(ULONG eventCode, const kstd::WString& prefix, ULONG sources);

    kstd::ClassSignature<0xBF> m_classSignature;
    kstd::WString m_osRequestedWakeText;
    kstd::WString m_s5WakeText;
    kstd::WString m_wakeTriggeredText;
    kstd::WString m_separator;
    kstd::WString m_magicPacketText;
    kstd::WString m_bitmapPatternText;
    kstd::WString m_linkStatusChangeText;
    kstd::WString m_packetFilterText;
    kstd::SharedPointer<EventViewerLoggerInterface> m_logger;
    bool m_enabled = true;
};

}  // namespace framework
