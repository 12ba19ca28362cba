#pragma once
// The function's PCI configuration space as the components that read
// platform values from it see it.
#include "Platform/Ntddk.h"

namespace os_resources {

class PciConfigSpaceAccessorInterface {
public:
    virtual ~PciConfigSpaceAccessorInterface() = default;
    // `length` bytes of configuration space at `offset` into the buffer.
    // STATUS_DEVICE_NOT_READY before the bus interface was obtained,
    // STATUS_UNSUCCESSFUL when the bus transfers fewer bytes.
    _Must_inspect_result_ virtual NTSTATUS Read(PVOID buffer, ULONG offset, ULONG length) = 0;
    // `length` bytes from the buffer to configuration space at `offset`; as Read.
    _Must_inspect_result_ virtual NTSTATUS Write(PVOID buffer, ULONG offset, ULONG length) = 0;
    // `length` bytes from `offset` bytes into the first capability of the list
    // with the id. STATUS_NOT_FOUND when the list has none; the status of a
    // configuration read that failed on the way.
    _Must_inspect_result_ virtual NTSTATUS FindCapability(PVOID buffer, UCHAR capabilityId, ULONG offset,
                                                          ULONG length) = 0;

protected:
    PciConfigSpaceAccessorInterface() = default;
    PciConfigSpaceAccessorInterface(const PciConfigSpaceAccessorInterface&) = delete;
    PciConfigSpaceAccessorInterface& operator=(const PciConfigSpaceAccessorInterface&) = delete;
};

}  // namespace os_resources
