/*
 * Takes and releases the framework interrupt's lock for the Lock interface.
 */
#include "OsAbstractions/InterruptLock.h"

namespace os_resources {

void InterruptLock::Acquire() { WdfInterruptAcquireLock(m_interrupt); }

void InterruptLock::Release() { WdfInterruptReleaseLock(m_interrupt); }

}  // namespace os_resources
