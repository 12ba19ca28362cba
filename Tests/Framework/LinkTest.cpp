/*
 * Tests framework::Link, a relay that Bind attaches to a hardware link so that each link-state
 * callback reaches one listener. Unbind, or destroying the relay, cuts it off from the hardware
 * link, and Bind with either reference empty fails and logs why. A callback is traced at
 * information level, while a direct IndicateLinkState is traced only at entry/exit level.
 * Allocation sweeps check that a Bind or LinkFactory::Create that runs out of memory leaves
 * nothing attached.
 */
#include "Framework/Link.h"

#include <gtest/gtest.h>

#include <vector>

#include "Framework/LinkFactory.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"
#include "Support/RecordingTreeTest.h"
#include "Support/TestLink.h"

using namespace testing_support;

namespace {

// Counts each kind of indication so the tests can check how many reached the listener.
class RecordingListener final : public LinkStateListener {
public:
    void IndicateLinkState() override { ++indications; }
    void IndicateLinkStateUnknown() override { ++unknowns; }
    int indications = 0;
    int unknowns = 0;
};

class LinkTest : public RecordingTreeTest {
protected:
    void SetUp() override
    {
        RecordingTreeTest::SetUp();
        hardwareLink = kstd::MakeShared<TestLink>(sc_testTag, root);
        listener = kstd::MakeShared<RecordingListener>(sc_testTag);
        ASSERT_TRUE(hardwareLink && listener);
    }
    void TearDown() override
    {
        // Reset before the base TearDown so the hardware link goes before the tree it hangs under.
        hardwareLink.Reset();
        listener.Reset();
        RecordingTreeTest::TearDown();
    }

    kstd::SharedPointer<TestLink> hardwareLink;
    kstd::SharedPointer<RecordingListener> listener;
};

TEST_F(LinkTest, EveryDispatchedLinkEventReachesTheListenerOnceAndTheRelayKeepsNothingBetween)
{
    framework::Link link(root);
    ASSERT_EQ(link.Bind(hardwareLink, listener), STATUS_SUCCESS);

    hardwareLink->DispatchLinkStateChanged();
    EXPECT_EQ(listener->indications, 1);
    hardwareLink->DispatchLinkStateChanged();
    EXPECT_EQ(listener->indications, 2);
    // A direct request also reaches the listener, without going through the hardware link.
    link.IndicateLinkState();
    EXPECT_EQ(listener->indications, 3);
    EXPECT_EQ(listener->unknowns, 0);
    EXPECT_EQ(link.GetName(), kstd::WString(u"Link"));
    // The relay is named "Link" and is left out of dumps.
    EXPECT_FALSE(link.IsDumpable());
}

TEST_F(LinkTest, TheCallbackAndTheDirectRequestDifferOnlyInTheirTraceLevel)
{
    framework::Link link(root);
    ASSERT_EQ(link.Bind(hardwareLink, listener), STATUS_SUCCESS);
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_INFORMATION);

    hardwareLink->DispatchLinkStateChanged();
    const size_t afterCallback = platform::trace::ConsumerMessages().size();
    // At information level the callback traces two messages, while a direct request adds none.
    EXPECT_EQ(afterCallback, 2u);  // entry and exit of the callback
    link.IndicateLinkState();
    EXPECT_EQ(platform::trace::ConsumerMessages().size(), afterCallback);

    platform::trace::Start(TraceFlagFramework, TraceLevelEntryExit);
    // Cleared so the count below covers only the direct request at entry/exit level.
    platform::trace::ClearMessages();
    link.IndicateLinkState();
    EXPECT_EQ(platform::trace::ConsumerMessages().size(), 2u);
    // Three indications: the callback and the two direct requests.
    EXPECT_EQ(listener->indications, 3);
}

TEST_F(LinkTest, AnUnboundOrDestroyedRelayIsCutOffFromTheHardwareLink)
{
    auto link = kstd::MakeShared<framework::Link>(sc_testTag, root);
    ASSERT_TRUE(link);
    ASSERT_EQ(link->Bind(hardwareLink, listener), STATUS_SUCCESS);
    // After Unbind a dispatch no longer reaches the listener, but the relay can be bound again.
    link->Unbind();
    hardwareLink->DispatchLinkStateChanged();
    EXPECT_EQ(listener->indications, 0);

    ASSERT_EQ(link->Bind(hardwareLink, listener), STATUS_SUCCESS);
    hardwareLink->DispatchLinkStateChanged();
    EXPECT_EQ(listener->indications, 1);
    // Destroying the relay must also detach it, so the next dispatch leaves the count at 1.
    link.Reset();
    hardwareLink->DispatchLinkStateChanged();
    EXPECT_EQ(listener->indications, 1);
}

TEST_F(LinkTest, BindRefusesEmptyReferences)
{
    framework::Link link(root);
    EXPECT_EQ(link.Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink>(), listener),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(link.Bind(hardwareLink, kstd::SharedPointer<LinkStateListener>()), STATUS_INVALID_PARAMETER);
    // Each refusal logs one message, in the order the two calls were made.
    EXPECT_EQ(logger->Messages(), (std::vector<std::u16string>{u"hardwareLink is null", u"listener is null"}));
    hardwareLink->DispatchLinkStateChanged();
    EXPECT_EQ(listener->indications, 0);
}

TEST_F(LinkTest, ABindThatFailsForWantOfMemoryLeavesTheRelayDeafAndNothingAllocated)
{
    hardwareLink.Reset();
    kstd::SharedPointer<TestLink> linkSource;
    kstd::SharedPointer<framework::Link> link;
    NTSTATUS bindStatus = STATUS_UNSUCCESSFUL;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            bindStatus = STATUS_UNSUCCESSFUL;
            linkSource = kstd::MakeShared<TestLink>(sc_testTag, root);
            link = kstd::MakeShared<framework::Link>(sc_testTag, root);
            // Either allocation can fail on its own, and that run then counts as out of memory.
            if (!linkSource || !link) {
                return STATUS_NO_MEMORY;
            }
            bindStatus = link->Bind(linkSource, listener);
            return bindStatus;
        },
        [&] {
            const int before = listener->indications;
            // linkSource is empty when its own allocation failed, so there is nothing to dispatch.
            if (linkSource) {
                linkSource->DispatchLinkStateChanged();
            }
            // The listener hears one more indication only when Bind succeeded, so a failed Bind
            // leaves nothing attached.
            EXPECT_EQ(listener->indications, before + (bindStatus == STATUS_SUCCESS ? 1 : 0));
            link.Reset();
            linkSource.Reset();
        },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    // The counts pin how many injected failures must surface as errors and how many may be
    // absorbed.
    EXPECT_EQ(result.failedRuns, 8u);
    EXPECT_EQ(result.toleratedRuns, 10u);
}

TEST_F(LinkTest, TheFactoryMakesARelayUnderTheParentOrNothing)
{
    framework::LinkFactory factory;
    kstd::SharedPointer<framework::LinkInterface> made;
    factory.Create(made, root);
    ASSERT_TRUE(made);
    // The relay hangs under the parent it was given.
    EXPECT_EQ(static_cast<framework::Link*>(made.Get())->GetParent(), root);
    made.Reset();

    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            // Create reports failure only by leaving made empty, so the lambda turns that into a
            // status.
            factory.Create(made, root);
            return made ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] { made.Reset(); },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 5u);
}

}  // namespace
