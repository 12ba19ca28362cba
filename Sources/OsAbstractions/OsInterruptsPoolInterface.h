#pragma once
// The device's interrupts as the product layer takes and gives them back.
#include "OsAbstractions/OsInterrupt.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

class OsInterruptsPoolInterface {
public:
    virtual ~OsInterruptsPoolInterface() = default;
    virtual ULONG GetInterruptsCount() = 0;
    // The name the product layer calls it by.
    ULONG GetInterruptCount() { return GetInterruptsCount(); }
    // A free interrupt with the callbacks and owner bound, or an empty reference.
    virtual kstd::SharedPointer<OsInterrupt> AllocateInterrupt(kstd::SharedPointer<OsInterruptIsrCallback>&& isrCallback,
                                                               kstd::SharedPointer<OsInterruptDpcCallback>&& dpcCallback,
                                                               const kstd::WString& owner) = 0;
    virtual void ReleaseInterrupt(kstd::SharedPointer<OsInterrupt>&& interrupt) = 0;

protected:
    OsInterruptsPoolInterface() = default;
    OsInterruptsPoolInterface(const OsInterruptsPoolInterface&) = delete;
    OsInterruptsPoolInterface& operator=(const OsInterruptsPoolInterface&) = delete;
};

}  // namespace os_resources
