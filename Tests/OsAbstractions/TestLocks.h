#pragma once
// Locks for tests that look at how a lock is used (each says whether it is
// held and at which level it claims to hold its holder) and a factory of them
// that can also be told to give no lock at all.
#include "CountingLock.h"

namespace os_services_testing {

using FlagLock = testing_support::CountingLock;
using FlagLockFactory = testing_support::CountingLockFactory;

}  // namespace os_services_testing
