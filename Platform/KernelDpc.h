#pragma once
// Kernel DPC targeting: processors are numbered across all groups by a
// system-wide index, and a DPC can be bound to one of them.
#include "Platform/Ntddk.h"

// The kernel object behind a framework DPC; the driver only passes it on.
struct KDPC;
using PKDPC = KDPC*;

struct PROCESSOR_NUMBER {
    USHORT Group;
    UCHAR Number;
    UCHAR Reserved;
};
using PPROCESSOR_NUMBER = PROCESSOR_NUMBER*;

// Group and number of the processor with a system-wide index;
// STATUS_INVALID_PARAMETER for an index that no active processor has.
NTSTATUS KeGetProcessorNumberFromIndex(ULONG ProcIndex, PPROCESSOR_NUMBER ProcNumber);
// Runs the DPC on that processor from now on; STATUS_INVALID_PARAMETER for a
// processor that does not exist.
NTSTATUS KeSetTargetProcessorDpcEx(PKDPC Dpc, PPROCESSOR_NUMBER ProcNumber);
