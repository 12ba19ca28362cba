/*
 * Clears the executive's queues, then the power settings, then the framework objects, in that
 * order.
 */
#include "Platform/Internal/Executive.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Testing/PowerSetting.h"
#include "Platform/Testing/Wdf.h"

namespace platform::wdf {

void Reset()
{
    executive::ResetQueues();
    power::Reset();
    ResetObjects();
}

}  // namespace platform::wdf
