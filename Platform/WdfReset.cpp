#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Testing/Wdf.h"

namespace platform::wdf {

void Reset()
{
    ResetObjects();
}

}  // namespace platform::wdf
