/*
 * Counts lock acquisitions in one process-wide atomic: CountAcquisition adds one, AcquisitionCount
 * reads the total, and Reset sets it back to zero.
 */
#include <atomic>

#include "Platform/Internal/Locks.h"
#include "Platform/Testing/Locks.h"

namespace platform::locks {

namespace {

std::atomic<uint64_t>& Count()
{
    static std::atomic<uint64_t> count{0};
    return count;
}

}  // namespace

void CountAcquisition() { Count().fetch_add(1, std::memory_order_relaxed); }

uint64_t AcquisitionCount() { return Count().load(); }

void Reset() { Count() = 0; }

}  // namespace platform::locks
