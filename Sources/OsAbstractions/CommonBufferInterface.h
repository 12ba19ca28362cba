#pragma once
// A DMA common buffer as its users see it: its address for the processor,
// its address for the device and its length.
#include "Platform/Ntddk.h"

namespace os_resources {

class CommonBufferInterface {
public:
    virtual ~CommonBufferInterface() = default;
    virtual PVOID GetVirtualAddress() const = 0;
    virtual PHYSICAL_ADDRESS GetLogicalAddress() const = 0;
    virtual ULONG GetLength() const = 0;

protected:
    CommonBufferInterface() = default;
    CommonBufferInterface(const CommonBufferInterface&) = delete;
    CommonBufferInterface& operator=(const CommonBufferInterface&) = delete;
};

}  // namespace os_resources
