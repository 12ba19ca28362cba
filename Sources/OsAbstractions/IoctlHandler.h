#pragma once
// What a component that serves device IOCTLs implements and registers with the
// IOCTL dispatcher.
#include "OsAbstractions/IoctlRequest.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class IoctlHandler {
public:
    virtual ~IoctlHandler() = default;

    // Whether this handler serves the code. Called under the dispatcher's
    // handlers lock (a spin lock): it must not wait and must not call back into
    // the dispatcher.
    virtual bool IsIoctlSupported(ULONG ioControlCode) = 0;
    // Serves one request. Sets the number of bytes it wrote to the output
    // buffer and whether the dispatcher completes the request with the status
    // returned; when `complete` stays false the handler owns the request and
    // completes it itself. Called without any dispatcher lock, at the level the
    // request came at, which may be DISPATCH_LEVEL: work that needs
    // PASSIVE_LEVEL goes to a work item, with the request kept.
    _Must_inspect_result_ virtual NTSTATUS HandleIoctl(IoctlRequest& request, ULONG_PTR& information,
                                                       bool& complete) = 0;
    // For the dispatcher's history and traces.
    virtual const kstd::WString& GetHandlerName() = 0;

protected:
    IoctlHandler() = default;
    IoctlHandler(const IoctlHandler&) = delete;
    IoctlHandler& operator=(const IoctlHandler&) = delete;
};

}  // namespace os_services
