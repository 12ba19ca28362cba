#pragma once
// The framework as the driver sees it: one header per area.
#include "Platform/WdfObject.h"
#include "Platform/WdfDevice.h"
#include "Platform/WdfSync.h"
#include "Platform/WdfDma.h"
#include "Platform/WdfInterrupt.h"
#include "Platform/WdfDpc.h"
#include "Platform/WdfTimer.h"
#include "Platform/WdfWorkItem.h"
#include "Platform/WdfRequest.h"
#include "Platform/WdfIoQueue.h"
#include "Platform/PowerSetting.h"
