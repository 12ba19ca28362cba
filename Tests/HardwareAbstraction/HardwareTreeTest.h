#pragma once
// A device tree to hang hardware components under: a root with a component
// log that records every entry, counting test locks and their factories, and
// sinks that keep dump text and exported attributes.
#include <gtest/gtest.h>

#include <string>

#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/SharedPointer.h"
#include "Support/CountingLock.h"
#include "Support/DumpRecorder.h"
#include "Support/RecordingTreeTest.h"
#include "Support/TestTag.h"
#include "Support/WideText.h"

namespace hardware_testing {

using namespace testing_support;

class HardwareTreeTest : public RecordingTreeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RecordingTreeTest::SetUp());
        lockFactory = kstd::MakeShared<CountingLockFactory>(sc_testTag);
        ASSERT_TRUE(lockFactory);
    }

    void TearDown() override
    {
        lockFactory.Reset();
        RecordingTreeTest::TearDown();
    }

    // Component-log entries whose text is `message`.
    size_t LogEntriesWithText(const std::u16string& message) const
    {
        size_t count = 0;
        for (const LoggedCall& call : logger->calls) {
            count += call.message == message ? 1 : 0;
        }
        return count;
    }

    kstd::SharedPointer<CountingLockFactory> lockFactory;
};

}  // namespace hardware_testing
