#pragma once
// A driver tree root whose component log records every entry (source, text,
// file and status), over a counting tree lock and the shared-string factory.
// Components under test hang below `root`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CountingLock.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "PoolCheckedTest.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "WideText.h"

namespace testing_support {

struct LogRecord {
    std::u16string source;
    std::u16string message;
    ULONG fileNumber;
    NTSTATUS status;
};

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
    NTSTATUS AddListener(kstd::SharedPointer<LogListener>) override { return STATUS_SUCCESS; }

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

class RecordingTreeTest : public PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
        constexpr ULONG tag = kstd::MakePoolTag("test");
        auto uids = kstd::MakeShared<UidGenerator>(tag);
        auto treeLock = kstd::MakeShared<CountingLock>(tag);
        ASSERT_TRUE(uids && treeLock);
        logger = kstd::MakeShared<RecordingLogger>(tag, uids);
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

}  // namespace testing_support
