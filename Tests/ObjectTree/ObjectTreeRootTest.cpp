// Tests the tree root. The root registers a recording logger as a visible info node and as the log
// sink its descendants inherit. It gives the tree its own recorder log, or falls back to the
// default driver log and reports through the logger when that fails. It also publishes a root slot
// that every node links to, and it lets go of its children and logger when destroyed. The fixture
// creates the driver trace logs and a fresh RecordingLogger before each test; the logger captures
// reported failures. The trace and pool platform doubles let tests fail log creation or
// allocations and inspect the recorder logs that were created.
#define SOURCE_FILE_NUMBER 242

#include "ObjectTree/ObjectTreeRoot.h"

#include <gtest/gtest.h>

#include <memory>

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/IfrLogger.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"
#include "Support/RecordingLogger.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

// Fixes every constructor argument except the lock, UID source and logger, so tests vary only
// those three.
class Root final : public ObjectTreeRoot {
public:
    Root(kstd::SharedPointer<Lock> lock, kstd::SharedPointer<UidGenerator> uids,
         const kstd::SharedPointer<RecordingLogger>& logger)
        : ObjectTreeRoot(kstd::WString(u"Device"), static_cast<kstd::SharedPointer<Lock>&&>(lock),
                         static_cast<kstd::SharedPointer<UidGenerator>&&>(uids), kstd::SharedPointer<AttributesStore>(),
                         logger, kstd::WString(u"Instance 1"), false, 1000)
    {
    }
};

class ObjectTreeRootTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // A root falls back on g_driverTraceLogs' default log, so the driver logs must exist
        // before any root is made.
        ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
        logger = kstd::MakeShared<RecordingLogger>(sc_testTag, uids);
        ASSERT_TRUE(logger);
    }

    void TearDown() override
    {
        logger.Reset();
        TreeTest::TearDown();
    }

    kstd::SharedPointer<RecordingLogger> logger;
};

TEST_F(ObjectTreeRootTest, RootAttachesItsLoggerLogsToItAndGivesTheTreeItsOwnRecorderLog)
{
    Root root(lock, uids, logger);
    TestNode child(u"OS Services", &root);

    // The logger was made in SetUp before the root, so it drew UID 1 and the root drew 2.
    EXPECT_EQ(logger->GetUid(), 1u);
    EXPECT_EQ(root.GetUid(), 2u);
    ASSERT_EQ(root.GetInfoNodes().GetCount(), 1u);
    EXPECT_EQ(root.GetInfoNodes().GetFirst()->GetValue().Get(), static_cast<InfoNode*>(logger.Get()));
    EXPECT_FALSE(logger->IsHiddenFromDescription());
    EXPECT_EQ(child.GetLogSink().Get(), static_cast<LogSink*>(logger.Get()));

    ASSERT_TRUE(root.GetIfrLogger());
    // When it succeeds, the recorder log belongs to the tree rather than being the default log,
    // and children share it.
    EXPECT_NE(root.GetIfrLogger().Get(), g_driverTraceLogs->m_defaultLog.Get());
    EXPECT_EQ(child.GetIfrLogger().Get(), root.GetIfrLogger().Get());
    // The most recently created recorder log is the root's: 1024 bytes in total with 200 set aside
    // for errors, and its handle is the log the child traces to.
    platform::trace::RecorderLog log = platform::trace::RecorderLogs().back();
    EXPECT_EQ(log.identifier, "ObjectTreeRoot");
    EXPECT_EQ(log.totalBufferSize, 1024u);
    EXPECT_EQ(log.errorPartitionSize, 200u);
    EXPECT_EQ(log.handle, TraceLogOf(&child));
    EXPECT_TRUE(logger->calls.empty());
}

TEST_F(ObjectTreeRootTest, EveryNodeLinksToTheRootsSlot)
{
    Root root(lock, uids, logger);
    TestNode child(u"Child", &root);
    TestNode grandchild(u"Grandchild", &child);

    ASSERT_NE(root.GetRootLink(), nullptr);
    // The slot starts empty, and the root and every descendant share the one slot address.
    EXPECT_FALSE(*root.GetRootLink());
    EXPECT_EQ(child.GetRootLink(), root.GetRootLink());
    EXPECT_EQ(grandchild.GetRootLink(), root.GetRootLink());
}

TEST_F(ObjectTreeRootTest, RootWhoseRecorderLogFailsStaysOnTheDefaultLogAndReportsIt)
{
    // Failing the next recorder-log creation makes the root keep the default log.
    platform::trace::FailNextRecorderLogCreate(STATUS_INSUFFICIENT_RESOURCES);
    Root root(lock, uids, logger);

    EXPECT_EQ(root.GetIfrLogger().Get(), g_driverTraceLogs->m_defaultLog.Get());
    ASSERT_EQ(logger->calls.size(), 1u);
    EXPECT_EQ(logger->calls[0].source, u"Device");
    // The report is made under the root's name and quotes the failed call along with its status in
    // hex.
    EXPECT_EQ(logger->calls[0].message,
              u"ifrLogger->Initialize(name, totalBufferSize, errorPartitionSize) Failed with status 0xC000009A");
}

TEST_F(ObjectTreeRootTest, DestroyedRootLeavesItsChildrenParentlessAndReleasesItsLogger)
{
    auto root = std::make_unique<Root>(lock, uids, logger);
    TestNode child(u"Child", root.get());
    // The test, the root's info node, the root's sink and the child's sink.
    ASSERT_EQ(logger.GetControlBlock()->GetUseCount(), 4);

    root.reset();

    EXPECT_EQ(child.GetParent(), nullptr);
    // Destroying the root releases its info-node entry and its own sink, two references in all,
    // and clears the child's parent.
    EXPECT_EQ(logger.GetControlBlock()->GetUseCount(), 2);  // the child still holds the sink
}

// Components are built, log and go from the interrupt DPC: a tree on a spin
// lock works at DISPATCH_LEVEL.
TEST_F(ObjectTreeRootTest, TreeOnASpinLockIsUsableAtDispatchLevel)
{
    kstd::SharedPointer<LockFactory> factory = testing_support::MakeSpinLockFactory();
    ASSERT_TRUE(factory);
    kstd::SharedPointer<Lock> spinLock = factory->Create();
    ASSERT_TRUE(spinLock);
    ASSERT_EQ(spinLock->GetIrql(), DISPATCH_LEVEL);
    Root root(spinLock, uids, logger);
    {
        // Raises the simulated IRQL for this scope, so building the queue, adding an info node,
        // reporting a failure and destroying the queue all happen at DISPATCH_LEVEL.
        platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
        TestNode queue(u"Rx Queue 0", &root);
        queue.AddInfoNode(MakeInfoNode(u"History", uids), false);
        // `m_rxRing` is not a member here, so the macro only quotes the expression as text in the
        // message.
        REPORT_FAILED_CALL(&queue, TraceFlagHardware, STATUS_UNSUCCESSFUL, m_rxRing->Refill());
        EXPECT_EQ(root.GetChildren().GetCount(), 1u);
    }
    // Leaving the scope destroyed the queue, which unregistered itself under the spin lock.
    EXPECT_EQ(root.GetChildren().GetCount(), 0u);
    ASSERT_EQ(logger->calls.size(), 1u);
    EXPECT_EQ(logger->calls[0].message, u"m_rxRing->Refill() Failed with status 0xC0000001");
}

// A root never fails to be made; whatever allocation fails inside it is
// absorbed, and nothing is left behind once it is gone.
TEST_F(ObjectTreeRootTest, RootCreationSurvivesEveryAllocationFailure)
{
    kstd::SharedPointer<Root> root;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            // Fails only when the root object itself cannot be had. The text copy, object name,
            // info-node listing and recorder log may fail, and in those runs the root must still
            // log to the logger.
            root = kstd::MakeShared<Root>(sc_testTag, lock, uids, logger);
            if (!root) {
                return STATUS_NO_MEMORY;
            }
            EXPECT_EQ(root->GetLogSink().Get(), static_cast<LogSink*>(logger.Get()));
            return STATUS_SUCCESS;
        },
        [&] {
            root.Reset();
            // Clears the reports left by runs where recorder-log creation failed, so every run
            // starts with none.
            logger->calls.clear();
        },
        testing_support::OptionalAllocations{testing_support::sc_textCopy, testing_support::sc_objectName,
                                             testing_support::sc_infoNodeListing, testing_support::sc_recorderLog});
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 12u);
}

}  // namespace
