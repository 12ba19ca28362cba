#pragma once
// The provider of the register-window accessors, as the components that
// reach the registers see it.
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_resources {

class MemoryMappedIoAccessorsProviderInterface {
public:
    virtual ~MemoryMappedIoAccessorsProviderInterface() = default;
    // A shared copy of the accessor of BAR 0; empty before AllocateComponents.
    virtual kstd::SharedPointer<MemoryMappedIoAccessor> GetBar0Accessor() = 0;

protected:
    MemoryMappedIoAccessorsProviderInterface() = default;
    MemoryMappedIoAccessorsProviderInterface(const MemoryMappedIoAccessorsProviderInterface&) = delete;
    MemoryMappedIoAccessorsProviderInterface& operator=(const MemoryMappedIoAccessorsProviderInterface&) = delete;
};

}  // namespace os_resources
