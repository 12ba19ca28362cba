#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Reset.h"

namespace platform {

void ResetAll()
{
    pool::ClearFailures();
    irql::Reset();
    clock::Reset();
}

}  // namespace platform
