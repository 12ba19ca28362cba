#pragma once
// Small stand-ins for building object trees in tests: components and info
// nodes with their own dump text and a reset counter (with the recording log
// sink and dump writer that go with them), and a fixture that provides the
// shared-string factory every name comes from, a uid source and a counting
// tree lock.
#include <initializer_list>
#include <string>

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/String.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "Support/CountingLock.h"
#include "Support/DumpRecorder.h"
#include "Support/PoolCheckedTest.h"
#include "Support/RecordingLogSink.h"
#include "Support/TestTag.h"
#include "Support/WideText.h"

namespace testing_support {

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
        : ObjectTreeNode(W(name), kstd::move(lock), kstd::move(uids), kstd::move(store), W(instanceName), dumpable,
                         1000)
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
        : InfoNode(W(name), kstd::move(uids), importance)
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
class TreeTest : public PoolCheckedTest {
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

}  // namespace testing_support
