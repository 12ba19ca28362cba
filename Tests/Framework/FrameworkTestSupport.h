#pragma once
// A device tree to hang framework components under: a root whose component
// log records every entry, a counting lock, and the shared-string factory every
// name comes from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CountingLock.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/Lock.h"
#include "PoolCheckedTest.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "WideText.h"

namespace framework_testing {

constexpr ULONG sc_testTag = kstd::MakePoolTag("test");

using testing_support::Text;

struct LogRecord {
    std::u16string source;
    std::u16string message;
    NTSTATUS status;
};

class RecordingLogger final : public InfoNode, public LogSink {
public:
    explicit RecordingLogger(kstd::SharedPointer<UidGenerator> uidSource)
        : InfoNode(kstd::WString(u"Logger"), static_cast<kstd::SharedPointer<UidGenerator>&&>(uidSource), 100)
    {
    }
    void Log(LogLevel, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message, ULONG, ULONG, ULONG,
             NTSTATUS status) override
    {
        records.push_back({source ? Text(*source) : u"", Text(message), status});
    }
    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        kstd::WString taken(static_cast<kstd::WString&&>(message));
        Log(level, source, taken, extra, fileNumber, line, status);
    }
    void AddListener(kstd::SharedPointer<LogListener>) override {}

    std::vector<std::u16string> Messages() const
    {
        std::vector<std::u16string> messages;
        for (const LogRecord& record : records) {
            messages.push_back(record.message);
        }
        return messages;
    }

    std::vector<LogRecord> records;
};

using TestLock = testing_support::CountingLock;

class FrameworkTreeTest : public testing_support::PoolCheckedTest {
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
        root = new ObjectTreeRoot(kstd::WString(u"Root"), kstd::SharedPointer<Lock>(treeLock),
                                  static_cast<kstd::SharedPointer<UidGenerator>&&>(uids),
                                  kstd::SharedPointer<AttributesStore>(), logger, kstd::WString(u"Instance"), false,
                                  1000);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        logger.Reset();
        DeleteDriverTraceLogs();
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
    }

    ObjectTreeRoot* root = nullptr;
    kstd::SharedPointer<RecordingLogger> logger;
};

}  // namespace framework_testing
