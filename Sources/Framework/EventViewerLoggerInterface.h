#pragma once
// The event viewer logger as the components that post system event-log
// entries see it.
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace framework {

class EventViewerLoggerInterface {
public:
    virtual ~EventViewerLoggerInterface() = default;
    // `dumpData` may be null; `text` null takes the default text.
    virtual void PostEvent(ULONG eventCode, const void* dumpData, UCHAR dumpSize, const kstd::WString* text) = 0;

protected:
    EventViewerLoggerInterface() = default;
    EventViewerLoggerInterface(const EventViewerLoggerInterface&) = delete;
    EventViewerLoggerInterface& operator=(const EventViewerLoggerInterface&) = delete;
};

}  // namespace framework
