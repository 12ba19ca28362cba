// Forwards each component-log call, with all seven arguments unchanged, to the held callback. When
// no callback is held, the call is dropped.
#define SOURCE_FILE_NUMBER SourceFileLogCallbackListener

#include "Framework/LogCallbackListener.h"

#include "StandardLibrary/Move.h"

namespace framework {

LogCallbackListener::LogCallbackListener(kstd::SharedPointer<LogCallback> callback) : m_callback(kstd::move(callback))
{
}

void LogCallbackListener::OnLog(LogLevel level, const kstd::SharedPointer<kstd::WString>& source,
                                const kstd::WString& message, ULONG extra, ULONG fileNumber, ULONG line,
                                NTSTATUS status)
{
    // Only the pointer is checked here; what happens once the callback's target is gone is left to
    // Invoke.
    if (m_callback) {
        m_callback->Invoke(level, source, message, extra, fileNumber, line, status);
    }
}

}  // namespace framework
