#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "StandardLibrary/List.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/WeakPointer.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"

namespace {

constexpr ULONG kWithoutDefaultTag = platform::pool::MakeTag("0004");
constexpr ULONG kWithDefaultTag = platform::pool::MakeTag("0005");
constexpr ULONG kObjectTag = platform::pool::MakeTag("dptr");

// The part of a component that member callbacks rely on: it keeps what it is
// given and, when it goes, tells each kept object before releasing them all.
class Holder {
public:
    virtual ~Holder()
    {
        for (auto& kept : m_keptObjects) {
            kstd::SharedPointer<KeptObject> object(kept);
            object->OnHolderDestroyed();
        }
    }
    NTSTATUS AddObject(kstd::SharedPointer<KeptObject> object)
    {
        if (!object) {
            return STATUS_INVALID_PARAMETER;
        }
        return m_keptObjects.TryInsert(m_keptObjects.GetEnd(), object) ? STATUS_SUCCESS : STATUS_NO_MEMORY;
    }
    SIZE_T KeptCount() const { return m_keptObjects.GetCount(); }

private:
    kstd::List<kstd::SharedPointer<KeptObject>> m_keptObjects;
};

// A second base, so that the methods below live at an offset inside the component.
class Events {
public:
    virtual ~Events() = default;
    void OnTimer() { ++timerCalls; }
    NTSTATUS OnWork() { return ++workCalls == 1 ? STATUS_SUCCESS : STATUS_PENDING; }
    void OnQueue(ULONG* queue) { lastQueue = *queue; }
    void ServiceInterrupt(bool* queueDpc, bool* claimed)
    {
        *queueDpc = true;
        *claimed = true;
    }
    void OnConfiguration(ULONG& enables) { enables |= 0x4; }
    ULONG OnNotify(ULONG code, ULONG length, const void* data)
    {
        lastData = data;
        return code + length;
    }

    int timerCalls = 0;
    int workCalls = 0;
    ULONG lastQueue = 0;
    const void* lastData = nullptr;
};

class Component : public Holder, public Events {
public:
    void Own() { ++ownCalls; }
    int ownCalls = 0;
};

class MemberCallbackTest : public testing_support::PoolCheckedTest {};

TEST_F(MemberCallbackTest, InvokeCallsTheMethodOnTheTargetInEveryForm)
{
    Component component;
    auto timer = kstd::MakeMemberCallback(&component, &Component::OnTimer);
    auto own = kstd::MakeMemberCallback(&component, &Component::Own);
    auto work = kstd::MakeMemberCallback(&component, &Component::OnWork, STATUS_DEVICE_REMOVED);
    auto queue = kstd::MakeMemberCallback(&component, &Component::OnQueue);
    auto isr = kstd::MakeMemberCallback(&component, &Component::ServiceInterrupt);
    auto notify = kstd::MakeMemberCallback(&component, &Component::OnNotify);
    auto configuration = kstd::MakeMemberCallback(&component, &Component::OnConfiguration);
    ASSERT_TRUE(timer && own && work && queue && isr && notify && configuration);
    EXPECT_EQ(component.KeptCount(), 7u);

    // The event sources see them as callbacks.
    kstd::SharedPointer<kstd::Callback<void()>> timerSource(timer);
    kstd::SharedPointer<kstd::Callback<NTSTATUS()>> workSource(work);
    kstd::SharedPointer<kstd::Callback<void(bool*, bool*)>> isrSource(isr);

    timerSource->Invoke();
    own->Invoke();
    EXPECT_EQ(component.timerCalls, 1);
    EXPECT_EQ(component.ownCalls, 1);
    EXPECT_EQ(workSource->Invoke(), STATUS_SUCCESS);
    EXPECT_EQ(workSource->Invoke(), STATUS_PENDING);
    ULONG queueId = 3;
    queue->Invoke(&queueId);
    EXPECT_EQ(component.lastQueue, 3u);
    bool queueDpc = false;
    bool claimed = false;
    isrSource->Invoke(&queueDpc, &claimed);
    EXPECT_TRUE(queueDpc);
    EXPECT_TRUE(claimed);
    int payload = 0;
    EXPECT_EQ(notify->Invoke(10, 5, &payload), 15u);
    EXPECT_EQ(component.lastData, &payload);
    // A record handed by reference is the caller's own.
    ULONG enables = 0x1;
    configuration->Invoke(enables);
    EXPECT_EQ(enables, 0x5u);
}

TEST_F(MemberCallbackTest, TheTwoMakeSitesTagTheirBlocks)
{
    Component component;
    auto plain = kstd::MakeMemberCallback(&component, &Component::OnTimer);
    auto withResult = kstd::MakeMemberCallback(&component, &Component::OnWork);
    auto withDefault = kstd::MakeMemberCallback(&component, &Component::OnWork, STATUS_UNSUCCESSFUL);
    ASSERT_TRUE(plain && withResult && withDefault);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kWithoutDefaultTag), 2u);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kWithDefaultTag), 1u);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kObjectTag), 3u);
}

TEST_F(MemberCallbackTest, CallbackOfADestroyedTargetCallsNothingAndReturnsItsDefault)
{
    auto component = std::make_unique<Component>();
    kstd::SharedPointer<kstd::Callback<void()>> timer(kstd::MakeMemberCallback(component.get(), &Component::OnTimer));
    kstd::SharedPointer<kstd::Callback<NTSTATUS()>> work(
        kstd::MakeMemberCallback(component.get(), &Component::OnWork, STATUS_DEVICE_REMOVED));
    kstd::SharedPointer<kstd::Callback<NTSTATUS()>> workWithoutDefault(
        kstd::MakeMemberCallback(component.get(), &Component::OnWork));
    ASSERT_TRUE(timer && work && workWithoutDefault);

    // Freed memory would show a destroyed target being called.
    component.reset();
    timer->Invoke();
    EXPECT_EQ(work->Invoke(), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(work->Invoke(), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(workWithoutDefault->Invoke(), STATUS_SUCCESS);
    // The event sources' references were the last ones.
    EXPECT_EQ(timer.GetControlBlock()->GetUseCount(), 1);
}

TEST_F(MemberCallbackTest, UnbindIsFinalAndHarmlessTwice)
{
    Component component;
    auto work = kstd::MakeMemberCallback(&component, &Component::OnWork, STATUS_NOT_SUPPORTED);
    ASSERT_TRUE(work);
    work->Unbind();
    work->Unbind();
    static_cast<KeptObject*>(work.Get())->OnHolderDestroyed();
    EXPECT_EQ(work->Invoke(), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(component.workCalls, 0);
}

TEST_F(MemberCallbackTest, NullMethodOrNullTargetNeverCalls)
{
    Component component;
    using WorkMethod = NTSTATUS (Component::*)();
    auto noMethod = kstd::MakeMemberCallback(&component, static_cast<WorkMethod>(nullptr), STATUS_CANCELLED);
    auto noTimerMethod = kstd::MakeMemberCallback(&component, static_cast<void (Component::*)()>(nullptr));
    auto noTarget = kstd::MakeMemberCallback(static_cast<Component*>(nullptr), &Component::OnWork, STATUS_TIMEOUT);
    ASSERT_TRUE(noMethod && noTimerMethod && noTarget);
    EXPECT_EQ(noMethod->Invoke(), STATUS_CANCELLED);
    noTimerMethod->Invoke();
    EXPECT_EQ(noTarget->Invoke(), STATUS_TIMEOUT);
    EXPECT_EQ(component.workCalls, 0);
    EXPECT_EQ(component.ownCalls, 0);
    // A callback without a target has nobody to keep it.
    EXPECT_EQ(component.KeptCount(), 2u);
}

TEST_F(MemberCallbackTest, TheTargetKeepsItsCallbacksAliveUntilItIsDestroyed)
{
    auto component = std::make_unique<Component>();
    kstd::WeakPointer<kstd::Callback<void()>> observer;
    {
        kstd::SharedPointer<kstd::Callback<void()>> source(
            kstd::MakeMemberCallback(component.get(), &Component::OnTimer));
        ASSERT_TRUE(source);
        observer = kstd::WeakPointer<kstd::Callback<void()>>(source);
    }
    // The event source let go; the target still holds the callback, bound.
    auto revived = observer.Lock();
    ASSERT_TRUE(revived);
    revived->Invoke();
    EXPECT_EQ(component->timerCalls, 1);
    revived.Reset();

    component.reset();
    EXPECT_FALSE(observer.Lock());
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kObjectTag), 0u);
}

// A callback its target could not keep was handed out bound: nothing would
// unbind it when the target went, and a late event called freed memory.
TEST_F(MemberCallbackTest, AFailedMakeOrKeepHandsOutNothingAndLeavesNothingAllocated)
{
    std::unique_ptr<Component> component;
    kstd::SharedPointer<kstd::Callback<NTSTATUS()>> callback;
    auto result = testing_support::SweepAllocationFailures(
        [&]() -> NTSTATUS {
            component = std::make_unique<Component>();
            callback = kstd::MakeMemberCallback(component.get(), &Component::OnWork, STATUS_UNSUCCESSFUL);
            if (!callback) {
                EXPECT_EQ(component->KeptCount(), 0u);
                return STATUS_NO_MEMORY;
            }
            return STATUS_SUCCESS;
        },
        [&] {
            callback.Reset();
            component.reset();
        });
    EXPECT_EQ(result.failedRuns, 3u) << "the block, the callback and the target's list node";
    EXPECT_TRUE(result.succeeded);
}

// Unbinding while another processor invokes: each Invoke either calls a live
// target through the pair it read or returns the default, never a half-unbound one.
TEST_F(MemberCallbackTest, InvokeRacingUnbindCallsOnlyThroughWhatItRead)
{
    Component component;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        auto callback = kstd::MakeMemberCallback(&component, &Component::OnWork, STATUS_DEVICE_REMOVED);
        ASSERT_TRUE(callback);
        std::atomic<bool> started{false};
        std::atomic<bool> unbound{false};
        std::thread invoker([&] {
            started = true;
            // Bounded by the unbinding: the first call that starts after it
            // must see the default, so an unbinding that does not take ends
            // the loop with a failure instead of spinning for ever.
            for (;;) {
                const bool after = unbound.load();
                const NTSTATUS result = callback->Invoke();
                if (result == STATUS_DEVICE_REMOVED) {
                    break;
                }
                if (after) {
                    ADD_FAILURE() << "a call after Unbind still reached the target";
                    break;
                }
            }
        });
        while (!started) {
        }
        callback->Unbind();
        unbound = true;
        invoker.join();
    }
    EXPECT_EQ(component.KeptCount(), SIZE_T(kRounds));
}

}  // namespace
