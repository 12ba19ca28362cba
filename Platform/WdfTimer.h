#pragma once
// Framework timers: due on the virtual clock, run at PASSIVE_LEVEL or
// DISPATCH_LEVEL as the timer's execution level says (inherited from the
// parent, dispatch by default).
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFTIMER);

using EVT_WDF_TIMER = void(WDFTIMER Timer);
using PFN_WDF_TIMER = EVT_WDF_TIMER*;

struct WDF_TIMER_CONFIG {
    ULONG Size;
    PFN_WDF_TIMER EvtTimerFunc;
    // Milliseconds between expirations; 0 is a one-shot timer.
    ULONG Period;
    BOOLEAN AutomaticSerialization;
    ULONG TolerableDelay;
};
using PWDF_TIMER_CONFIG = WDF_TIMER_CONFIG*;

// One-shot, serialised, no tolerable delay.
inline void WDF_TIMER_CONFIG_INIT(PWDF_TIMER_CONFIG Config, PFN_WDF_TIMER EvtTimerFunc)
{
    *Config = WDF_TIMER_CONFIG{};
    Config->Size = sizeof(WDF_TIMER_CONFIG);
    Config->EvtTimerFunc = EvtTimerFunc;
    Config->Period = 0;
    Config->AutomaticSerialization = TRUE;
    Config->TolerableDelay = 0;
}

// The attributes must name a parent at or below a device. At or below DISPATCH_LEVEL.
_Must_inspect_result_ NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes,
                                              WDFTIMER* Timer);
// DueTime in 100-ns units: negative is relative, positive absolute system
// time. TRUE when the timer was queued already (it is restarted).
BOOLEAN WdfTimerStart(WDFTIMER Timer, LONGLONG DueTime);
// TRUE when a queued timer was removed. With Wait it also waits for a running
// callback: PASSIVE_LEVEL only, and never from the timer's own callback.
BOOLEAN WdfTimerStop(WDFTIMER Timer, BOOLEAN Wait);
