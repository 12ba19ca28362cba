#pragma once
// Framework interrupt objects.
//
// An interrupt belongs to a device and is connected to the device's interrupt
// line by the framework while the device is in D0. While it is connected and
// its line is asserted, its service routine runs at DEVICE_LEVEL holding the
// interrupt's lock; a DPC the routine queues runs later at DISPATCH_LEVEL.
// Once connected, the framework enables the interrupt (EvtInterruptEnable,
// before post-interrupts-enabled), and it disables it (EvtInterruptDisable)
// before it disconnects it; both callbacks run at DEVICE_LEVEL holding the
// interrupt's lock. Outside that window nobody may take the lock.
#include "Platform/WdfDevice.h"
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFINTERRUPT);
using WDFCONTEXT = PVOID;

using EVT_WDF_INTERRUPT_ISR = BOOLEAN(WDFINTERRUPT Interrupt, ULONG MessageID);
using PFN_WDF_INTERRUPT_ISR = EVT_WDF_INTERRUPT_ISR*;
using EVT_WDF_INTERRUPT_DPC = void(WDFINTERRUPT Interrupt, WDFOBJECT AssociatedObject);
using PFN_WDF_INTERRUPT_DPC = EVT_WDF_INTERRUPT_DPC*;
using EVT_WDF_INTERRUPT_ENABLE = NTSTATUS(WDFINTERRUPT Interrupt, WDFDEVICE AssociatedDevice);
using PFN_WDF_INTERRUPT_ENABLE = EVT_WDF_INTERRUPT_ENABLE*;
using EVT_WDF_INTERRUPT_DISABLE = NTSTATUS(WDFINTERRUPT Interrupt, WDFDEVICE AssociatedDevice);
using PFN_WDF_INTERRUPT_DISABLE = EVT_WDF_INTERRUPT_DISABLE*;
using EVT_WDF_INTERRUPT_SYNCHRONIZE = BOOLEAN(WDFINTERRUPT Interrupt, WDFCONTEXT Context);
using PFN_WDF_INTERRUPT_SYNCHRONIZE = EVT_WDF_INTERRUPT_SYNCHRONIZE*;

struct WDF_INTERRUPT_CONFIG {
    ULONG Size;
    PFN_WDF_INTERRUPT_ISR EvtInterruptIsr;
    PFN_WDF_INTERRUPT_DPC EvtInterruptDpc;
    // Optional. A failed enable fails the device's D0 entry.
    PFN_WDF_INTERRUPT_ENABLE EvtInterruptEnable;
    PFN_WDF_INTERRUPT_DISABLE EvtInterruptDisable;
    // The interrupt's descriptors in the raw and translated lists that prepare
    // hardware received (the same position in both). Required when the
    // interrupt is created from prepare hardware.
    PCM_PARTIAL_RESOURCE_DESCRIPTOR InterruptRaw;
    PCM_PARTIAL_RESOURCE_DESCRIPTOR InterruptTranslated;
};
using PWDF_INTERRUPT_CONFIG = WDF_INTERRUPT_CONFIG*;

inline void WDF_INTERRUPT_CONFIG_INIT(PWDF_INTERRUPT_CONFIG configuration, PFN_WDF_INTERRUPT_ISR isr,
                                      PFN_WDF_INTERRUPT_DPC dpc)
{
    *configuration = WDF_INTERRUPT_CONFIG{};
    configuration->Size = sizeof(WDF_INTERRUPT_CONFIG);
    configuration->EvtInterruptIsr = isr;
    configuration->EvtInterruptDpc = dpc;
}

// The interrupt's parent is the device. From prepare hardware without both
// descriptors: STATUS_INVALID_DEVICE_STATE. An interrupt created from prepare
// hardware is deleted by the framework once release hardware has returned; one
// created at device add lives as long as the device. The driver never deletes
// an interrupt. PASSIVE_LEVEL.
_Must_inspect_result_ NTSTATUS WdfInterruptCreate(WDFDEVICE Device, PWDF_INTERRUPT_CONFIG Configuration,
                                                  PWDF_OBJECT_ATTRIBUTES Attributes, WDFINTERRUPT* Interrupt);

// Queues the interrupt's DPC: TRUE when it was queued now, FALSE when it was
// already waiting to run. At or below DEVICE_LEVEL.
BOOLEAN WdfInterruptQueueDpcForIsr(WDFINTERRUPT Interrupt);

// Runs the callback at DEVICE_LEVEL holding the interrupt's lock, so that it
// never overlaps the service routine; returns the callback's result. At or
// below DISPATCH_LEVEL, only while the interrupt is enabled.
BOOLEAN WdfInterruptSynchronize(WDFINTERRUPT Interrupt, PFN_WDF_INTERRUPT_SYNCHRONIZE Callback, WDFCONTEXT Context);
// Takes the interrupt's lock and raises to DEVICE_LEVEL. At or below
// DISPATCH_LEVEL, only while the interrupt is enabled; never from the service
// routine, which already holds it.
void WdfInterruptAcquireLock(WDFINTERRUPT Interrupt);
// Releases it and returns to the level of the acquire.
void WdfInterruptReleaseLock(WDFINTERRUPT Interrupt);

WDFDEVICE WdfInterruptGetDevice(WDFINTERRUPT Interrupt);
