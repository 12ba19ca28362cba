#pragma once
// A device tree to hang hardware components under: a root with a component
// log that records every entry, plain test locks and their factories, and
// sinks that keep dump text and exported attributes.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/TraceFlags.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "CountingLock.h"
#include "DumpRecorder.h"
#include "OsAbstractions/Lock.h"
#include "OsAbstractions/LockFactory.h"
#include "PoolCheckedTest.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "WideText.h"

namespace hardware_testing {

constexpr ULONG sc_testTag = kstd::MakePoolTag("test");

using testing_support::Text;

using testing_support::W;

using testing_support::AttributeRecorder;
using testing_support::DumpRecorder;

struct LogRecord {
    std::u16string source;
    std::u16string message;
    ULONG fileNumber;
    NTSTATUS status;
};

// The root's component log: keeps the source, text, file and status of each entry.
class RecordingLogger final : public InfoNode, public LogSink {
public:
    explicit RecordingLogger(kstd::SharedPointer<UidGenerator> uidSource)
        : InfoNode(kstd::WString(u"Logger"), static_cast<kstd::SharedPointer<UidGenerator>&&>(uidSource), 100)
    {
    }
    void Log(LogLevel, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message, ULONG,
             ULONG fileNumber, ULONG, NTSTATUS status) override
    {
        records.push_back({source ? Text(*source) : u"", Text(message), fileNumber, status});
    }
    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        kstd::WString taken(static_cast<kstd::WString&&>(message));
        Log(level, source, taken, extra, fileNumber, line, status);
    }
    void AddListener(kstd::SharedPointer<LogListener>) override {}

    std::vector<LogRecord> records;
};

using TestLock = testing_support::CountingLock;
using testing_support::FailingLockFactory;

class TestLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override
    {
        auto made = kstd::MakeShared<TestLock>(sc_testTag);
        lastLock = made.Get();
        lock = made;
    }
    TestLock* lastLock = nullptr;
};

class HardwareTreeTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
        auto uids = kstd::MakeShared<UidGenerator>(sc_testTag);
        auto treeLock = kstd::MakeShared<TestLock>(sc_testTag);
        ASSERT_TRUE(uids && treeLock);
        logger = kstd::MakeShared<RecordingLogger>(sc_testTag, uids);
        ASSERT_TRUE(logger);
        root = new ObjectTreeRoot(kstd::WString(u"Root"), kstd::SharedPointer<Lock>(treeLock), kstd::move(uids),
                                  kstd::SharedPointer<AttributesStore>(), logger, kstd::WString(u"Instance"), false,
                                  1000);
        lockFactory = kstd::MakeShared<TestLockFactory>(sc_testTag);
        ASSERT_TRUE(lockFactory);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        logger.Reset();
        lockFactory.Reset();
        DeleteDriverTraceLogs();
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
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

    ObjectTreeRoot* root = nullptr;
    kstd::SharedPointer<RecordingLogger> logger;
    kstd::SharedPointer<TestLockFactory> lockFactory;
};

}  // namespace hardware_testing
