#pragma once
// One entry of a receive-scaling indirection table as the adapter layer hands
// it to the hardware layer; a table is a kstd::Vector of them. The hardware
// layer sets each entry's status.
#include "Platform/Ntddk.h"

namespace hardware_abstraction {

struct IndirectionTableEntry {
    // The result for this entry; STATUS_UNSUCCESSFUL until the hardware layer sets it.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // The entry's position in the table.
    UINT32 index = 0;
    // The receive queue the entry selects.
    UINT32 queueId = 0;
};

}  // namespace hardware_abstraction
