#pragma once
// The framework as the driver sees it: one header per area.
#include "Platform/WdfObject.h"
#include "Platform/WdfDevice.h"
#include "Platform/WdfSync.h"
#include "Platform/WdfDma.h"
