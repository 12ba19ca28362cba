/*
 * Checks the two power-flow objects that pass each WDF power step on to a list of handlers.
 * JournalHandler appends "<name> <step>" to a vector owned by the fixture, so one journal records
 * the order in which every handler ran across a whole flow, and it can return a chosen failure for
 * one named step. The tests check that entry flows call handlers in the order they were added and
 * stop at the first failure, and that exit flows call all handlers in reverse order and return the
 * first failure. They also check that both flows reject empty and over-capacity additions, and
 * that the factories build each flow under the given parent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/DeviceD0EntryFlows.h"
#include "Framework/DeviceD0EntryFlowsFactory.h"
#include "Framework/DeviceD0ExitFlows.h"
#include "Framework/DeviceD0ExitFlowsFactory.h"
#include "Support/AllocationSweep.h"
#include "Support/RecordingTreeTest.h"

using namespace testing_support;

namespace {

// Records every step it is called for in a shared journal, and fails the steps it is told to.
class JournalHandler final : public framework::DevicePowerHandler {
public:
    // The journal is borrowed, not owned, so it must outlive the handler; the fixture's member
    // vector outlives every flow made in a test body.
    JournalHandler(std::string name, std::vector<std::string>* journal) : m_name(std::move(name)), m_journal(journal) {}

    NTSTATUS EvtPrepareHardware(WDFCMRESLIST, WDFCMRESLIST) override { return Note("prepare"); }
    // The previous state is journaled as its integer value, so in the expectations below
    // WdfPowerDeviceD3Final shows as "entry from 5" and WdfPowerDeviceD3 as "entry from 4".
    NTSTATUS EvtD0Entry(WDF_POWER_DEVICE_STATE previous) override
    {
        return Note("entry from " + std::to_string(previous));
    }
    NTSTATUS EvtPostInterruptsEnabled(WDF_POWER_DEVICE_STATE) override { return Note("post"); }
    NTSTATUS EvtD0Exit(WDF_POWER_DEVICE_STATE target) override { return Note("exit to " + std::to_string(target)); }
    // Release returns no status, so a failure set for this step is journaled but never reaches the
    // flow.
    void EvtReleaseHardware() override { (void)Note("release"); }

    // Compared against the whole journaled step text, such as "exit to 5"; left empty it never
    // matches, because every step text is non-empty.
    std::string failing;
    NTSTATUS failure = STATUS_UNSUCCESSFUL;

private:
    // The step is journaled before the status is chosen, so a failing step still appears in the
    // journal.
    NTSTATUS Note(const std::string& step)
    {
        m_journal->push_back(m_name + " " + step);
        return step == failing ? failure : STATUS_SUCCESS;
    }

    std::string m_name;
    std::vector<std::string>* m_journal;
};

// Takes no part in anything: the base's steps do nothing and succeed.
class IdleHandler final : public framework::DevicePowerHandler {};

class DeviceD0FlowsTest : public RecordingTreeTest {
protected:
    kstd::SharedPointer<JournalHandler> Handler(const std::string& name)
    {
        // On allocation failure the test is marked failed but the empty pointer is still returned,
        // and AddHandler then rejects it.
        auto handler = kstd::MakeShared<JournalHandler>(sc_testTag, name, &journal);
        EXPECT_TRUE(handler);
        return handler;
    }

    std::vector<std::string> journal;
};

TEST_F(DeviceD0FlowsTest, EntryStepsCallTheHandlersInTheOrderTheyWereAdded)
{
    framework::DeviceD0EntryFlows flows(root);
    ASSERT_EQ(flows.AddHandler(Handler("a")), STATUS_SUCCESS);
    // The idle handler sits between a and b to show that a handler overriding nothing adds no
    // journal lines and does not break the chain.
    ASSERT_EQ(flows.AddHandler(kstd::MakeShared<IdleHandler>(sc_testTag)), STATUS_SUCCESS);
    ASSERT_EQ(flows.AddHandler(Handler("b")), STATUS_SUCCESS);

    EXPECT_EQ(flows.EvtPrepareHardware(nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(flows.EvtD0Entry(WdfPowerDeviceD3Final), STATUS_SUCCESS);
    EXPECT_EQ(flows.EvtD0EntryPostInterruptsEnabled(WdfPowerDeviceD3Final), STATUS_SUCCESS);
    EXPECT_EQ(journal, (std::vector<std::string>{"a prepare", "b prepare", "a entry from 5", "b entry from 5", "a post",
                                                 "b post"}));
    // A run in which no handler fails logs nothing.
    EXPECT_TRUE(logger->calls.empty());
    EXPECT_EQ(flows.GetName(), kstd::WString(u"D0 Entry Flows"));
    EXPECT_FALSE(flows.IsDumpable());
}

TEST_F(DeviceD0FlowsTest, AnEntryStepStopsAtTheFirstHandlerThatFailsAndReportsIt)
{
    framework::DeviceD0EntryFlows flows(root);
    auto a = Handler("a");
    // Fails only when entered from D3 (journaled as 4), which matches the call below.
    a->failing = "entry from 4";
    a->failure = STATUS_DEVICE_NOT_READY;
    ASSERT_EQ(flows.AddHandler(a), STATUS_SUCCESS);
    ASSERT_EQ(flows.AddHandler(Handler("b")), STATUS_SUCCESS);

    EXPECT_EQ(flows.EvtD0Entry(WdfPowerDeviceD3), STATUS_DEVICE_NOT_READY);
    // b never runs, because the step returns as soon as a fails.
    EXPECT_EQ(journal, (std::vector<std::string>{"a entry from 4"}));
    // The logged status is a's STATUS_DEVICE_NOT_READY.
    EXPECT_EQ(logger->Messages(),
              (std::vector<std::u16string>{u"handler->EvtD0Entry(previousState) Failed with status 0xC00000A3"}));
}

TEST_F(DeviceD0FlowsTest, LeavingD0CallsEveryHandlerLastAddedFirstAndReturnsTheFirstFailure)
{
    framework::DeviceD0ExitFlows flows(root);
    auto a = Handler("a");
    a->failing = "exit to 5";
    a->failure = STATUS_IO_TIMEOUT;
    // b keeps the default failure, so a and b both fail, each with a different status.
    auto b = Handler("b");
    b->failing = "exit to 5";
    ASSERT_EQ(flows.AddHandler(a), STATUS_SUCCESS);
    ASSERT_EQ(flows.AddHandler(b), STATUS_SUCCESS);
    ASSERT_EQ(flows.AddHandler(Handler("c")), STATUS_SUCCESS);

    // The handlers run c, b, a, and b is the first to fail. Its default STATUS_UNSUCCESSFUL is
    // returned instead of a's STATUS_IO_TIMEOUT, yet a is still called.
    EXPECT_EQ(flows.EvtD0Exit(WdfPowerDeviceD3Final), STATUS_UNSUCCESSFUL);
    flows.EvtReleaseHardware();
    EXPECT_EQ(journal, (std::vector<std::string>{"c exit to 5", "b exit to 5", "a exit to 5", "c release", "b release",
                                                 "a release"}));
    // Both failures are logged in call order, b's first and then a's.
    EXPECT_EQ(logger->Messages(),
              (std::vector<std::u16string>{u"handler->EvtD0Exit(targetState) Failed with status 0xC0000001",
                                           u"handler->EvtD0Exit(targetState) Failed with status 0xC00000B5"}));
    EXPECT_EQ(flows.GetName(), kstd::WString(u"D0 Exit Flows"));
}

TEST_F(DeviceD0FlowsTest, BothFlowsRefuseAnEmptyHandlerAndOneMoreThanTheyHold)
{
    framework::DeviceD0EntryFlows entry(root);
    framework::DeviceD0ExitFlows exit(root);
    EXPECT_EQ(entry.AddHandler(kstd::SharedPointer<framework::DevicePowerHandler>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(exit.AddHandler(kstd::SharedPointer<framework::DevicePowerHandler>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(logger->Messages(), (std::vector<std::u16string>{u"handler is null", u"handler is null"}));
    // Fills both flows to capacity with the entry flow's constant; the exit flow refusing its next
    // addition shows that the same limit holds there.
    for (ULONG i = 0; i < framework::DeviceD0EntryFlows::sc_maxHandlers; ++i) {
        ASSERT_EQ(entry.AddHandler(Handler("entry")), STATUS_SUCCESS);
        ASSERT_EQ(exit.AddHandler(Handler("exit")), STATUS_SUCCESS);
    }
    EXPECT_EQ(entry.AddHandler(Handler("sixth")), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(exit.AddHandler(Handler("sixth")), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(entry.EvtD0Entry(WdfPowerDeviceD3Final), STATUS_SUCCESS);
    // Only the five entry handlers ran. Adding a handler journals nothing, and the refused sixth
    // handler is never called.
    EXPECT_EQ(journal.size(), 5u);
}

TEST_F(DeviceD0FlowsTest, TheFactoriesMakeTheFlowsUnderTheParentOrNothing)
{
    framework::DeviceD0EntryFlowsFactory entryFactory;
    framework::DeviceD0ExitFlowsFactory exitFactory;
    kstd::SharedPointer<framework::DeviceD0EntryFlowsInterface> entry;
    kstd::SharedPointer<framework::DeviceD0ExitFlowsInterface> exit;
    entryFactory.Create(entry, root);
    exitFactory.Create(exit, root);
    ASSERT_TRUE(entry && exit);
    // The cast relies on each factory making the concrete flow type.
    EXPECT_EQ(static_cast<framework::DeviceD0EntryFlows*>(entry.Get())->GetParent(), root);
    EXPECT_EQ(static_cast<framework::DeviceD0ExitFlows*>(exit.Get())->GetParent(), root);
    // Released so that the sweep starts from empty pointers.
    entry.Reset();
    exit.Reset();

    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            entryFactory.Create(entry, root);
            exitFactory.Create(exit, root);
            // Create is judged a success only by whether both out-pointers were filled.
            return entry && exit ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            entry.Reset();
            exit.Reset();
        },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 4u);
    EXPECT_EQ(result.toleratedRuns, 10u);
}

}  // namespace
