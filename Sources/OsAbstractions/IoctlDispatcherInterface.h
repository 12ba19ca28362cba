#pragma once
// Where components register the handlers of the device IOCTLs they serve.
#include "OsAbstractions/IoctlHandler.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

class IoctlDispatcherInterface {
public:
    virtual ~IoctlDispatcherInterface() = default;

    // Appends the handler: requests go to the first registered handler that
    // supports their code. STATUS_INVALID_PARAMETER for an empty reference,
    // STATUS_UNSUCCESSFUL when the handler is registered already.
    _Must_inspect_result_ virtual NTSTATUS RegisterHandler(kstd::SharedPointer<IoctlHandler>&& handler) = 0;
    // Removes the handler wherever it is listed (a call of it in progress
    // finishes on the dispatcher's reference).
    virtual void UnregisterHandler(kstd::SharedPointer<IoctlHandler>&& handler) = 0;

protected:
    IoctlDispatcherInterface() = default;
    IoctlDispatcherInterface(const IoctlDispatcherInterface&) = delete;
    IoctlDispatcherInterface& operator=(const IoctlDispatcherInterface&) = delete;
};

}  // namespace os_services
