#pragma once
#include "Framework/ComponentFactoryOf.h"
#include "Framework/DeviceD0EntryFlows.h"
#include "Framework/DeviceD0EntryFlowsInterface.h"
#include "StandardLibrary/PoolTag.h"

namespace framework {

// Makes the D0 entry flows under the device context.
using DeviceD0EntryFlowsFactory =
    ComponentFactoryOf<DeviceD0EntryFlowsInterface, DeviceD0EntryFlows, 0xA0, kstd::MakePoolTag("00d1")>;

}  // namespace framework
