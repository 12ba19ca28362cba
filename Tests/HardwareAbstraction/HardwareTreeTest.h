#pragma once
// A device tree to hang hardware components under: a root with a component
// log that records every entry, counting test locks and their factories, and
// sinks that keep dump text and exported attributes.
#include <gtest/gtest.h>

#include <string>

#include "CountingLock.h"
#include "DumpRecorder.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/TraceFlags.h"
#include "RecordingTreeTest.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "WideText.h"

namespace hardware_testing {

constexpr ULONG sc_testTag = kstd::MakePoolTag("test");

using testing_support::AttributeRecorder;
using testing_support::DumpRecorder;
using testing_support::LogRecord;
using testing_support::RecordingLogger;
using testing_support::Text;
using testing_support::W;
using TestLock = testing_support::CountingLock;
using testing_support::FailingLockFactory;
using TestLockFactory = testing_support::CountingLockFactory;

class HardwareTreeTest : public testing_support::RecordingTreeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RecordingTreeTest::SetUp());
        lockFactory = kstd::MakeShared<TestLockFactory>(sc_testTag);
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
        for (const LogRecord& record : logger->records) {
            count += record.message == message ? 1 : 0;
        }
        return count;
    }

    kstd::SharedPointer<TestLockFactory> lockFactory;
};

}  // namespace hardware_testing
