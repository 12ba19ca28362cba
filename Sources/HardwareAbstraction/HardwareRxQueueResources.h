#pragma once
// The resources of a receive queue: the common record, the receive control
// register, which the product receive queue keeps for its ring set-up, and the
// shared device control register, through which it starts its DMA reset. The
// receive queue base binds only the common members.
#include "HardwareAbstraction/HardwareQueueResources.h"
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "HardwareAbstraction/RegisterWrapper.h"
#include "StandardLibrary/SharedPointer.h"

struct HardwareRxQueueResources : HardwareQueueResources {
    kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> deviceControlRegister;
};
