#pragma once
// An interrupt of the device as its owner sees it: its message number and
// the lock that serialises with its service routine.
#include "ObjectTree/Lock.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_resources {

class OsInterruptInterface {
public:
    virtual ~OsInterruptInterface() = default;
    virtual ULONG GetMessageId() = 0;
    virtual kstd::SharedPointer<Lock> GetLock() = 0;

protected:
    OsInterruptInterface() = default;
    OsInterruptInterface(const OsInterruptInterface&) = delete;
    OsInterruptInterface& operator=(const OsInterruptInterface&) = delete;
};

}  // namespace os_resources
