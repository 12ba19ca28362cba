#pragma once
// Framework DPCs: queued at any level, run once per queueing at DISPATCH_LEVEL.
#include "Platform/KernelDpc.h"
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFDPC);

using EVT_WDF_DPC = void(WDFDPC Dpc);
using PFN_WDF_DPC = EVT_WDF_DPC*;

struct WDF_DPC_CONFIG {
    ULONG Size;
    PFN_WDF_DPC EvtDpcFunc;
    // Serialised with the parent device's other callbacks.
    BOOLEAN AutomaticSerialization;
};
using PWDF_DPC_CONFIG = WDF_DPC_CONFIG*;

inline void WDF_DPC_CONFIG_INIT(PWDF_DPC_CONFIG Config, PFN_WDF_DPC EvtDpcFunc)
{
    *Config = WDF_DPC_CONFIG{};
    Config->Size = sizeof(WDF_DPC_CONFIG);
    Config->EvtDpcFunc = EvtDpcFunc;
    Config->AutomaticSerialization = TRUE;
}

// The attributes must name a parent at or below a device. At or below DISPATCH_LEVEL.
_Must_inspect_result_ NTSTATUS WdfDpcCreate(PWDF_DPC_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFDPC* Dpc);
// TRUE when this call queued the DPC, FALSE when it was queued already (it still runs once).
BOOLEAN WdfDpcEnqueue(WDFDPC Dpc);
// Takes a queued DPC back: TRUE when it was queued. With Wait it also waits for
// a running callback: PASSIVE_LEVEL only, never from the DPC's own callback.
BOOLEAN WdfDpcCancel(WDFDPC Dpc, BOOLEAN Wait);
PKDPC WdfDpcWdmGetDpc(WDFDPC Dpc);
