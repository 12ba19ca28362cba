#pragma once
// A component-log listener that hands every call to a callback, so that a
// component can listen to the tree's log without the log keeping the
// component alive: the callback is a member callback that unbinds when its
// target goes, and the listener then calls nothing.
#include "ObjectTree/LogListener.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace framework {

using LogCallback = kstd::Callback<void(LogLevel, kstd::SharedPointer<kstd::WString>, const kstd::WString&, ULONG,
                                        ULONG, ULONG, NTSTATUS)>;

class LogCallbackListener final : public LogListener {
public:
    explicit LogCallbackListener(kstd::SharedPointer<LogCallback> callback);
    ~LogCallbackListener() override = default;

    // The callback gets (level, source, message, extra, file number, line, status).
    void OnLog(LogLevel level, const kstd::SharedPointer<kstd::WString>& source, const kstd::WString& message,
               ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status) override;

private:
    kstd::SharedPointer<LogCallback> m_callback;
};

}  // namespace framework
