#pragma once
// The resources of a receive queue: the common record and the receive control
// register, which the product receive queue keeps for its ring set-up. The
// receive queue base binds only the common members.
#include "HardwareAbstraction/HardwareQueueResources.h"
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "StandardLibrary/SharedPointer.h"

struct HardwareRxQueueResources : HardwareQueueResources {
    kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister;
};
