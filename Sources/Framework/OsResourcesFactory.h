#pragma once
#include "Framework/ComponentFactoryOf.h"
#include "OsAbstractions/OsResources.h"
#include "StandardLibrary/PoolTag.h"

namespace framework {

// Makes the OS resources aggregate under the device context; its creation
// step (OsResourcesInterface::Initialize) is the caller's.
using OsResourcesFactory = ComponentFactoryOf<os_resources::OsResourcesInterface, os_resources::OsResources, 0x50,
                                              kstd::MakePoolTag("00e6")>;

}  // namespace framework
