#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Reset.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Wdf.h"

namespace platform {

void ResetAll()
{
    pool::ClearFailures();
    irql::Reset();
    clock::Reset();
    wdf::Reset();
    dma::Reset();
    interrupts::Reset();
    trace::Reset();
}

}  // namespace platform
