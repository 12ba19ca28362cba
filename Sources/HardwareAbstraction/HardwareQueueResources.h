#pragma once
// What a hardware queue is bound to: the shared objects its ring needs, made by
// the product layer and handed to each queue of a direction. The queue copies
// the references; the caller keeps its record.
#include "HardwareAbstraction/HardwareCounterGroup.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/TrafficGate.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "StandardLibrary/SharedPointer.h"

struct HardwareQueueResources {
    kstd::SharedPointer<os_resources::CommonBufferFactoryAllocationInterface> commonBufferFactory;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor;
    kstd::SharedPointer<InterruptsFactory> interruptsFactory;
    kstd::SharedPointer<TrafficGate> trafficGate;
    // May be empty: the queue then has no statistics registers to show.
    kstd::SharedPointer<HardwareCounterGroupInterface> counterGroup;
};
