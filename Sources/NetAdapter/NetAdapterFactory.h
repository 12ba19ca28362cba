#pragma once
// The device context's maker of the adapter object, handed out as the tree
// node the device context holds.
#include "Framework/ComponentFactoryOf.h"
#include "NetAdapter/NetAdapter.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "StandardLibrary/PoolTag.h"

namespace net_adapter {

using NetAdapterFactory =
    framework::ComponentFactoryOf<ObjectTreeNode, NetAdapter, 0x3B, kstd::MakePoolTag("003B")>;

}  // namespace net_adapter
