#pragma once
// The pool tag of everything a test allocates for itself, so that a leak
// report tells test objects from the driver's.
#include "StandardLibrary/PoolTag.h"

namespace testing_support {

constexpr ULONG sc_testTag = kstd::MakePoolTag("test");

}  // namespace testing_support
