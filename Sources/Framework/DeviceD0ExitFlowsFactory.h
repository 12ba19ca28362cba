#pragma once
#include "Framework/ComponentFactoryOf.h"
#include "Framework/DeviceD0ExitFlows.h"
#include "Framework/DeviceD0ExitFlowsInterface.h"
#include "StandardLibrary/PoolTag.h"

namespace framework {

// Makes the D0 exit flows under the device context.
using DeviceD0ExitFlowsFactory =
    ComponentFactoryOf<DeviceD0ExitFlowsInterface, DeviceD0ExitFlows, 0xA2, kstd::MakePoolTag("00d2")>;

}  // namespace framework
