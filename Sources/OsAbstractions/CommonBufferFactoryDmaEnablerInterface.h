#pragma once
// The DMA enabler that the common-buffer factory made, for the components
// that set up DMA transfers.
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"

namespace os_resources {

// The DMA-enabler view of the factory.
class CommonBufferFactoryDmaEnablerInterface {
public:
    virtual ~CommonBufferFactoryDmaEnablerInterface() = default;
    virtual WDFDMAENABLER GetDmaEnabler() = 0;

protected:
    CommonBufferFactoryDmaEnablerInterface() = default;
    CommonBufferFactoryDmaEnablerInterface(const CommonBufferFactoryDmaEnablerInterface&) = delete;
    CommonBufferFactoryDmaEnablerInterface& operator=(const CommonBufferFactoryDmaEnablerInterface&) = delete;
};

}  // namespace os_resources
