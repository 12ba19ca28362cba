#pragma once
#include "Framework/ComponentFactoryOf.h"
#include "Framework/Link.h"
#include "Framework/LinkInterface.h"
#include "StandardLibrary/PoolTag.h"

namespace framework {

// Makes the link relay under the device context.
using LinkFactory = ComponentFactoryOf<LinkInterface, Link, 0x37, kstd::MakePoolTag("00d0")>;

}  // namespace framework
