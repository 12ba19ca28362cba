#pragma once
// Interfaces a bus driver hands the function driver on request, and the
// standard bus interface of the PCI bus: reads and writes of the function's
// configuration space at or below DISPATCH_LEVEL.
//
// The driver asks for an interface with WdfFdoQueryForInterface. The bus
// fills the record and takes one reference on the interface for the caller,
// who calls InterfaceDereference(Context) once when done with it.
#include "Platform/NtTypes.h"
#include "Platform/NtStatus.h"
#include "Platform/Sal.h"
#include "Platform/WdfDevice.h"

using PINTERFACE_REFERENCE = void (*)(PVOID Context);
using PINTERFACE_DEREFERENCE = void (*)(PVOID Context);

// The head every interface record starts with.
struct INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
};
using PINTERFACE = INTERFACE*;

struct DMA_ADAPTER;
struct DEVICE_DESCRIPTION;

using PTRANSLATE_BUS_ADDRESS = BOOLEAN (*)(PVOID Context, PHYSICAL_ADDRESS BusAddress, ULONG Length,
                                           PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress);
using PGET_DMA_ADAPTER = DMA_ADAPTER* (*)(PVOID Context, DEVICE_DESCRIPTION* DeviceDescriptor,
                                          PULONG NumberOfMapRegisters);
// Returns the number of bytes transferred.
using PGET_SET_DEVICE_DATA = ULONG (*)(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length);

// The data type of the configuration space.
#define PCI_WHICHSPACE_CONFIG 0x0

struct BUS_INTERFACE_STANDARD {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PTRANSLATE_BUS_ADDRESS TranslateBusAddress;
    PGET_DMA_ADAPTER GetDmaAdapter;
    PGET_SET_DEVICE_DATA SetBusData;
    PGET_SET_DEVICE_DATA GetBusData;
};
using PBUS_INTERFACE_STANDARD = BUS_INTERFACE_STANDARD*;

// {496B8280-6F25-11D0-BEAF-08002BE2092F}
inline constexpr GUID GUID_BUS_INTERFACE_STANDARD = {0x496B8280, 0x6F25, 0x11D0,
                                                     {0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// Asks the bus below the device for the interface of the given type, filling
// `Interface` (`Size` bytes, `Version`). STATUS_NOT_SUPPORTED when the bus has
// no such interface (or no function is on the bus). PASSIVE_LEVEL.
_Must_inspect_result_ NTSTATUS WdfFdoQueryForInterface(WDFDEVICE Fdo, const GUID* InterfaceType, PINTERFACE Interface,
                                                       USHORT Size, USHORT Version, PVOID InterfaceSpecificData);
