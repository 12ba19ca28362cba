#pragma once
// DMA enablers and common buffers.
//
// A common buffer is memory both the processor and the device reach: the driver
// uses its virtual address, the device its logical (device-side) address, which
// differs from the virtual one. The device model can reach a buffer only
// through its logical address and only while the buffer lives.
#include "Platform/WdfDevice.h"
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFDMAENABLER);
WDF_DECLARE_HANDLE(WDFCOMMONBUFFER);

enum WDF_DMA_PROFILE {
    WdfDmaProfileInvalid = 0,
    WdfDmaProfilePacket,
    WdfDmaProfileScatterGather,
    WdfDmaProfilePacket64,
    WdfDmaProfileScatterGather64,
    WdfDmaProfileScatterGatherDuplex,
    WdfDmaProfileScatterGather64Duplex,
};

struct WDF_DMA_ENABLER_CONFIG {
    ULONG Size;
    WDF_DMA_PROFILE Profile;
    // Largest single transfer in bytes.
    size_t MaximumLength;
};
using PWDF_DMA_ENABLER_CONFIG = WDF_DMA_ENABLER_CONFIG*;

inline void WDF_DMA_ENABLER_CONFIG_INIT(PWDF_DMA_ENABLER_CONFIG config, WDF_DMA_PROFILE profile, size_t maximumLength)
{
    *config = WDF_DMA_ENABLER_CONFIG{};
    config->Size = sizeof(WDF_DMA_ENABLER_CONFIG);
    config->Profile = profile;
    config->MaximumLength = maximumLength;
}

// The enabler's parent is the device. A profile without 64 in its name gives
// the device 32-bit logical addresses. PASSIVE_LEVEL.
_Must_inspect_result_ NTSTATUS WdfDmaEnablerCreate(WDFDEVICE Device, PWDF_DMA_ENABLER_CONFIG Config,
                                                   PWDF_OBJECT_ATTRIBUTES Attributes, WDFDMAENABLER* DmaEnablerHandle);

struct WDF_COMMON_BUFFER_CONFIG {
    ULONG Size;
    // Alignment as a mask: 15 asks for 16-byte alignment.
    ULONG AlignmentRequirement;
};
using PWDF_COMMON_BUFFER_CONFIG = WDF_COMMON_BUFFER_CONFIG*;

inline void WDF_COMMON_BUFFER_CONFIG_INIT(PWDF_COMMON_BUFFER_CONFIG config, ULONG alignmentRequirement)
{
    *config = WDF_COMMON_BUFFER_CONFIG{};
    config->Size = sizeof(WDF_COMMON_BUFFER_CONFIG);
    config->AlignmentRequirement = alignmentRequirement;
}

// The buffer's parent is its DMA enabler. Its memory is not cleared. PASSIVE_LEVEL;
// the buffer is deleted (by the driver or with its enabler) at PASSIVE_LEVEL only.
_Must_inspect_result_ NTSTATUS WdfCommonBufferCreate(WDFDMAENABLER DmaEnabler, size_t Length,
                                                     PWDF_OBJECT_ATTRIBUTES Attributes, WDFCOMMONBUFFER* CommonBuffer);
_Must_inspect_result_ NTSTATUS WdfCommonBufferCreateWithConfig(WDFDMAENABLER DmaEnabler, size_t Length,
                                                               PWDF_COMMON_BUFFER_CONFIG Config,
                                                               PWDF_OBJECT_ATTRIBUTES Attributes,
                                                               WDFCOMMONBUFFER* CommonBuffer);
// Any level.
PVOID WdfCommonBufferGetAlignedVirtualAddress(WDFCOMMONBUFFER CommonBuffer);
PHYSICAL_ADDRESS WdfCommonBufferGetAlignedLogicalAddress(WDFCOMMONBUFFER CommonBuffer);
size_t WdfCommonBufferGetLength(WDFCOMMONBUFFER CommonBuffer);
