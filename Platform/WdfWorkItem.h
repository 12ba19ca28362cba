#pragma once
// Framework work items: queued at or below DISPATCH_LEVEL, run at PASSIVE_LEVEL.
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFWORKITEM);

using EVT_WDF_WORKITEM = void(WDFWORKITEM WorkItem);
using PFN_WDF_WORKITEM = EVT_WDF_WORKITEM*;

struct WDF_WORKITEM_CONFIG {
    ULONG Size;
    PFN_WDF_WORKITEM EvtWorkItemFunc;
    BOOLEAN AutomaticSerialization;
};
using PWDF_WORKITEM_CONFIG = WDF_WORKITEM_CONFIG*;

inline void WDF_WORKITEM_CONFIG_INIT(PWDF_WORKITEM_CONFIG Config, PFN_WDF_WORKITEM EvtWorkItemFunc)
{
    *Config = WDF_WORKITEM_CONFIG{};
    Config->Size = sizeof(WDF_WORKITEM_CONFIG);
    Config->EvtWorkItemFunc = EvtWorkItemFunc;
    Config->AutomaticSerialization = TRUE;
}

// The attributes must name a parent at or below a device. At or below DISPATCH_LEVEL.
_Must_inspect_result_ NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes,
                                                 WDFWORKITEM* WorkItem);
// Queues the work item unless it is queued already. At or below DISPATCH_LEVEL.
void WdfWorkItemEnqueue(WDFWORKITEM WorkItem);
// Returns once a queued or running callback has finished. PASSIVE_LEVEL, never
// from the work item's own callback.
void WdfWorkItemFlush(WDFWORKITEM WorkItem);
