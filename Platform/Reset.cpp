/*
 * Puts every test control of the platform back to its starting state between tests, by resetting
 * each module in a fixed order.
 */
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/Files.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Pci.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/PowerPolicy.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Reset.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Wdf.h"

namespace platform {

void ResetAll()
{
    pool::ClearFailures();
    irql::Reset();
    clock::Reset();
    // The object table is reset first, because the netadapter and interrupts resets below each
    // expect it to be reset already.
    wdf::Reset();
    netadapter::Reset();
    device::ResetPnp();
    dma::Reset();
    interrupts::Reset();
    trace::Reset();
    registry::Reset();
    pci::Reset();
    power_policy::Reset();
    error_log::Reset();
    files::Reset();
}

}  // namespace platform
