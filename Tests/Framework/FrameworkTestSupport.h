#pragma once
// A device tree to hang framework components under: a root whose component
// log records every entry, a counting lock, and the shared-string factory every
// name comes from.
#include <gtest/gtest.h>

#include "CountingLock.h"
#include "RecordingTreeTest.h"
#include "StandardLibrary/PoolTag.h"
#include "WideText.h"

namespace framework_testing {

constexpr ULONG sc_testTag = kstd::MakePoolTag("test");

using testing_support::LogRecord;
using testing_support::RecordingLogger;
using testing_support::Text;
using TestLock = testing_support::CountingLock;
using FrameworkTreeTest = testing_support::RecordingTreeTest;

}  // namespace framework_testing
