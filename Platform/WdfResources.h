#pragma once
// The hardware resources the framework hands a device at prepare hardware:
// one list of descriptors, raw and translated alike here (the bus addresses
// are the addresses MmMapIoSpaceEx maps). The lists are the framework's and
// are valid from prepare hardware until release hardware has returned.
#include "Platform/NtTypes.h"
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFCMRESLIST);

// Descriptor types.
#define CmResourceTypeNull 0
#define CmResourceTypePort 1
#define CmResourceTypeInterrupt 2
#define CmResourceTypeMemory 3

// Share dispositions.
#define CmResourceShareUndetermined 0
#define CmResourceShareDeviceExclusive 1
#define CmResourceShareDriverExclusive 2
#define CmResourceShareShared 3

// Interrupt flags.
#define CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE 0x0000
#define CM_RESOURCE_INTERRUPT_LATCHED 0x0001
#define CM_RESOURCE_INTERRUPT_MESSAGE 0x0002

// Memory flags.
#define CM_RESOURCE_MEMORY_READ_WRITE 0x0000

struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
        struct {
            // The line the device signals on.
            ULONG Level;
            ULONG Vector;
            ULONG_PTR Affinity;
        } Interrupt;
    } u;
};
using PCM_PARTIAL_RESOURCE_DESCRIPTOR = CM_PARTIAL_RESOURCE_DESCRIPTOR*;

// The number of descriptors in the list. At or below DISPATCH_LEVEL.
ULONG WdfCmResourceListGetCount(WDFCMRESLIST List);
// The descriptor at the index, or null beyond the end. At or below DISPATCH_LEVEL.
PCM_PARTIAL_RESOURCE_DESCRIPTOR WdfCmResourceListGetDescriptor(WDFCMRESLIST List, ULONG Index);
