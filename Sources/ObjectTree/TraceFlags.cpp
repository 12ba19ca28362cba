/*
 * Finds the recorder log a trace statement writes to, and turns names that may be absent into
 * texts a format can take.
 */
#include "ObjectTree/TraceFlags.h"

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/IfrLogger.h"
#include "ObjectTree/NamedObject.h"

namespace {

constexpr WCHAR sc_noText[] = u"";

// Null for a missing logger, so callers need no check of their own.
RECORDER_LOG LogOf(const kstd::SharedPointer<IfrLogger>& logger)
{
    return logger ? logger->GetRecorderLog() : nullptr;
}

}  // namespace

RECORDER_LOG TraceLogOf(const NamedObject* object)
{
    return object != nullptr ? LogOf(object->GetIfrLogger()) : nullptr;
}

RECORDER_LOG DefaultTraceLog()
{
    // Null while g_driverTraceLogs is not set.
    return g_driverTraceLogs != nullptr ? LogOf(g_driverTraceLogs->m_defaultLog) : nullptr;
}

RECORDER_LOG TracerTraceLog()
{
    return g_driverTraceLogs != nullptr ? LogOf(g_driverTraceLogs->m_tracerLog) : nullptr;
}

const WCHAR* TraceText(const kstd::WString& text)
{
    // A string with no buffer yields the shared static empty text, never null.
    return text.GetBuffer() != nullptr ? text.GetBuffer() : sc_noText;
}

const WCHAR* TraceText(const kstd::SharedPointer<kstd::WString>& text)
{
    return text ? TraceText(*text) : sc_noText;
}

const WCHAR* TraceName(const NamedObject* object)
{
    return object != nullptr ? TraceText(object->GetSharedName()) : sc_noText;
}

const WCHAR* TraceInstanceName(const NamedObject* object)
{
    return object != nullptr ? TraceText(object->GetInstanceName()) : sc_noText;
}
