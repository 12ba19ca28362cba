#pragma once
// Small stand-ins for building object trees in tests: components and info
// nodes with their own dump text and a reset counter, a log sink that records
// every call, a lock that counts how it is used, and a fixture that provides
// the shared-string factory every name comes from.
#include <string>
#include <vector>

#include "CountingLock.h"
#include "DumpRecorder.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/UidGenerator.h"
#include "PoolCheckedTest.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/String.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "WideText.h"

namespace tree_core_testing {

using testing_support::DumpRecorder;
using testing_support::Text;

constexpr ULONG sc_testTag = kstd::MakePoolTag("test");

using testing_support::W;

struct LoggedCall {
    LogLevel level;
    std::u16string source;
    std::u16string message;
    ULONG extra;
    ULONG fileNumber;
    ULONG line;
    NTSTATUS status;
    bool moved;
};

class RecordingLogSink : public LogSink {
public:
    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        calls.push_back({level, source ? Text(*source) : u"<none>", Text(message), extra, fileNumber, line, status,
                         false});
    }
    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        kstd::WString taken(static_cast<kstd::WString&&>(message));
        calls.push_back(
            {level, source ? Text(*source) : u"<none>", Text(taken), extra, fileNumber, line, status, true});
    }
    NTSTATUS AddListener(kstd::SharedPointer<LogListener>) override { return STATUS_SUCCESS; }

    std::vector<LoggedCall> calls;
};

// The component log of a root: an info node that is also the sink.
class RecordingLogger final : public InfoNode, public RecordingLogSink {
public:
    explicit RecordingLogger(kstd::SharedPointer<UidGenerator> uidSource)
        : InfoNode(kstd::WString(u"Logger"), static_cast<kstd::SharedPointer<UidGenerator>&&>(uidSource), 100)
    {
    }
};

using testing_support::CountingLock;

// A component with a line of its own dump text and a reset counter.
class TestNode : public ObjectTreeNode {
public:
    TestNode(const std::u16string& name, ObjectTreeNode* parent, bool dumpable = true)
        : ObjectTreeNode(W(name), parent, dumpable, 1000)
    {
    }

    // The top of a tree.
    TestNode(const std::u16string& name, kstd::SharedPointer<Lock> lock, kstd::SharedPointer<UidGenerator> uids,
             bool dumpable = false, const std::u16string& instanceName = u"Instance",
             kstd::SharedPointer<AttributesStore> store = kstd::SharedPointer<AttributesStore>())
        : ObjectTreeNode(W(name), static_cast<kstd::SharedPointer<Lock>&&>(lock),
                         static_cast<kstd::SharedPointer<UidGenerator>&&>(uids),
                         static_cast<kstd::SharedPointer<AttributesStore>&&>(store), W(instanceName), dumpable, 1000)
    {
    }

    void Dump(DumpWriter& writer) override { writer.Write(dumpText.data(), dumpText.size() * sizeof(WCHAR)); }
    void ResetStatistics() override { ++resets; }
    using ObjectTreeNode::ResetStatistics;

    std::u16string dumpText;
    int resets = 0;
};

class TestInfoNode final : public InfoNode {
public:
    TestInfoNode(const std::u16string& name, kstd::SharedPointer<UidGenerator> uids, ULONG importance = 1000)
        : InfoNode(W(name), static_cast<kstd::SharedPointer<UidGenerator>&&>(uids), importance)
    {
    }

    void OnResetStatistics() override { ++resets; }
    void DumpContents(DumpWriter& writer) override
    {
        writer.Write(contents.data(), contents.size() * sizeof(WCHAR));
    }

    std::u16string contents;
    int resets = 0;
};

inline kstd::SharedPointer<TestInfoNode> MakeInfoNode(const std::u16string& name,
                                                      const kstd::SharedPointer<UidGenerator>& uids,
                                                      const std::u16string& contents = u"")
{
    auto node = kstd::MakeShared<TestInfoNode>(sc_testTag, name, uids);
    if (node) {
        node->contents = contents;
    }
    return node;
}

inline kstd::List<ULONG64> Path(std::initializer_list<ULONG64> uids)
{
    kstd::List<ULONG64> path;
    for (ULONG64 uid : uids) {
        path.Insert(path.GetEnd(), uid);
    }
    return path;
}

// Every name comes from the shared-string factory, which the driver makes at
// start; the fixture makes it before each test and deletes it, with any
// driver trace logs a test made, before the leak check.
class TreeTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
        uids = kstd::MakeShared<UidGenerator>(sc_testTag);
        lock = kstd::MakeShared<CountingLock>(sc_testTag);
        ASSERT_TRUE(uids);
        ASSERT_TRUE(lock);
    }

    void TearDown() override
    {
        uids.Reset();
        lock.Reset();
        DeleteDriverTraceLogs();
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
    }

    kstd::SharedPointer<UidGenerator> uids;
    kstd::SharedPointer<CountingLock> lock;
};

}  // namespace tree_core_testing
