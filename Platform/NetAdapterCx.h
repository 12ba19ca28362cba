#pragma once
// The network adapter class extension as the driver sees it: one header per area.
#include "Platform/NetAdapter.h"
#include "Platform/NetAdapterCapabilities.h"
#include "Platform/NetAdapterLinkState.h"
#include "Platform/NetConfiguration.h"
#include "Platform/NetExtension.h"
#include "Platform/NetOffload.h"
#include "Platform/NetHandles.h"
#include "Platform/NetPacketQueue.h"
#include "Platform/NetReceiveFilter.h"
#include "Platform/NetReceiveScaling.h"
#include "Platform/NetRing.h"
#include "Platform/NetWakeSource.h"
