#pragma once
// The driver-wide records a driver's entry routine makes (shared strings,
// trace logs, build information), for a test that loads an entry routine of
// its own, and their end after the driver's unload.
#include <gtest/gtest.h>

#include "ObjectTree/BuildInformation.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"

namespace testing_support {

// A failure is the test's (ASSERT_NO_FATAL_FAILURE stops it there).
inline void StartDriverWideServices()
{
    ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    CreateBuildInformation(kstd::WString(u"Test Driver"));
}

inline void StopDriverWideServices()
{
    DestroyBuildInformation();
    DeleteDriverTraceLogs();
    kstd::StringFactory::Destroy();
}

}  // namespace testing_support
