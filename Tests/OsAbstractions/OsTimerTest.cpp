/*
 * Tests OsTimer through an OsTimerFactory bound to the fixture's device and spin-lock factory.
 * Timers are created by type, armed with Start in milliseconds and driven by the test executive's
 * simulated clock. The shared callback records the IRQL it runs at, and each timer's Dump writes
 * four counters that the tests compare against text built by Counts. Start answers whether the
 * timer was already armed, and Stop answers whether it cancelled a pending expiry. The factory's
 * ShutdownEventSources cancels armed timers and refuses later starts and creations.
 */
#include "OsAbstractions/OsTimer.h"
#include "OsAbstractions/OsTimerFactory.h"
#include "OsServicesTestFixture.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Executive.h"

namespace {

using namespace os_services_testing;
using os_services::OsTimer;
using os_services::OsTimerFactory;
using os_services::OsTimerInterface;

class OsTimerTest : public OsServicesTest {
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        m_factory = kstd::MakeShared<OsTimerFactory>(sc_testTag, Root());
        ASSERT_TRUE(m_factory);
        // Bind must succeed before any CreateTimer call, since it gives the factory its device and
        // lock factory.
        ASSERT_EQ(m_factory->Bind(m_device, kstd::SharedPointer<LockFactory>(m_spinLockFactory)), STATUS_SUCCESS);
        // The callback stores KeGetCurrentIrql so a test can check the level it ran at.
        m_callback = MakeCallback([this] { m_levelInCallback = KeGetCurrentIrql(); });
        ASSERT_TRUE(m_callback);
    }

    void TearDown() override
    {
        // Factory and callback go before the base TearDown deletes the device and checks the pool.
        m_factory.Reset();
        m_callback.Reset();
        OsServicesTest::TearDown();
    }

    // Creates through the generic CreateTimer with a type and returns an empty pointer on failure;
    // a null parent leaves the factory as the tree parent.
    kstd::SharedPointer<OsTimerInterface> Create(ULONG type, ObjectTreeNode* parent = nullptr)
    {
        kstd::SharedPointer<OsTimerInterface> timer;
        m_factory->CreateTimer(timer, W(u"Test Timer"), kstd::SharedPointer<kstd::Callback<void()>>(m_callback), type,
                               parent);
        return timer;
    }

    static std::u16string DumpOf(const kstd::SharedPointer<OsTimerInterface>& timer)
    {
        DumpRecorder writer;
        kstd::SharedPointer<OsTimer>::ConvertFrom(timer)->Dump(writer);
        return writer.text;
    }

    // Builds the four "name = value" lines Dump writes, in its order; for example, Counts(1, 0, 1,
    // 0) gives st_startCount = 1, st_expirationCount = 0, st_stopAsyncCount = 1 and
    // st_stopStopSynchronouslyCount = 0. The to_string digits are ASCII, so they widen one to one
    // into char16_t.
    static std::u16string Counts(int start, int expiration, int stop, int stopSynchronously)
    {
        auto line = [](const char16_t* name, int value) {
            std::string digits = std::to_string(value);
            return std::u16string(name) + u" = " + std::u16string(digits.begin(), digits.end()) + u"\n";
        };
        return line(u"st_startCount", start) + line(u"st_expirationCount", expiration) +
               line(u"st_stopAsyncCount", stop) + line(u"st_stopStopSynchronouslyCount", stopSynchronously);
    }

    kstd::SharedPointer<OsTimerFactory> m_factory;
    kstd::SharedPointer<TestCallback> m_callback;
    // HIGH_LEVEL matches neither expected level, so a callback that never ran fails the level
    // check.
    KIRQL m_levelInCallback = HIGH_LEVEL;
};

TEST_F(OsTimerTest, StopBeforeTheDueTimeKeepsTheCallbackFromRunning)
{
    auto timer = Create(os_services::sc_dispatchLevelTimer);
    ASSERT_TRUE(timer);
    // Start answers false on an idle timer; Stop at 9 ms comes before the 10 ms due time and
    // answers true because it cancels it.
    EXPECT_FALSE(timer->Start(10));
    platform::executive::RunForMilliseconds(9);
    EXPECT_TRUE(timer->Stop());
    platform::executive::RunForMilliseconds(100);
    EXPECT_EQ(m_callback->calls, 0);
    EXPECT_EQ(DumpOf(timer), Counts(1, 0, 1, 0));

    // Stopping an idle timer answers false and still counts.
    EXPECT_FALSE(timer->Stop());
    EXPECT_EQ(DumpOf(timer), Counts(1, 0, 2, 0));
}

TEST_F(OsTimerTest, RestartMovesTheDueTimeAndTheTimerFiresOnce)
{
    auto timer = Create(os_services::sc_dispatchLevelTimer);
    ASSERT_TRUE(timer);
    // The restart at 50 ms answers true and moves the due time to 150 ms: no call at 149 ms, one
    // at 150 ms, giving two starts and one expiration.
    EXPECT_FALSE(timer->Start(100));
    platform::executive::RunForMilliseconds(50);
    EXPECT_TRUE(timer->Start(100));
    platform::executive::RunForMilliseconds(99);
    EXPECT_EQ(m_callback->calls, 0);
    platform::executive::RunForMilliseconds(1);
    EXPECT_EQ(m_callback->calls, 1);
    platform::executive::RunForMilliseconds(500);
    EXPECT_EQ(m_callback->calls, 1);
    EXPECT_EQ(DumpOf(timer), Counts(2, 1, 0, 0));

    // ResetStatistics zeroes all four counters.
    kstd::SharedPointer<OsTimer>::ConvertFrom(timer)->ResetStatistics();
    EXPECT_EQ(DumpOf(timer), Counts(0, 0, 0, 0));
}

TEST_F(OsTimerTest, CallbackRunsAtTheLevelChosenAtCreation)
{
    struct Case {
        ULONG type;
        KIRQL level;
    };
    for (Case c : {Case{os_services::sc_passiveLevelTimer, PASSIVE_LEVEL},
                   Case{os_services::sc_dispatchLevelTimer, DISPATCH_LEVEL}}) {
        SCOPED_TRACE(c.type);
        // Reset for each case, so the second case cannot pass on the value left by the first.
        m_levelInCallback = HIGH_LEVEL;
        kstd::SharedPointer<OsTimerInterface> timer;
        if (c.type == os_services::sc_passiveLevelTimer) {
            m_factory->CreatePassiveLevelTimer(timer, W(u"Timer"),
                                               kstd::SharedPointer<kstd::Callback<void()>>(m_callback), nullptr);
        } else {
            m_factory->CreateDispatchLevelTimer(timer, W(u"Timer"),
                                                kstd::SharedPointer<kstd::Callback<void()>>(m_callback), nullptr);
        }
        ASSERT_TRUE(timer);
        (void)timer->Start(1);
        platform::executive::RunForMilliseconds(1);
        EXPECT_EQ(m_levelInCallback, c.level);
    }
}

TEST_F(OsTimerTest, FrameworkTimerIsSerializedAtTheChosenLevel)
{
    for (ULONG type : {os_services::sc_passiveLevelTimer, os_services::sc_dispatchLevelTimer}) {
        SCOPED_TRACE(type);
        auto timer = Create(type);
        ASSERT_TRUE(timer);
        // NewestObject is the framework timer that Create just made; it must be automatically
        // serialized, with its callback level matching the type.
        WDFOBJECT handle = platform::wdf::NewestObject();
        EXPECT_TRUE(platform::executive::IsAutomaticallySerialized(handle));
        EXPECT_EQ(platform::executive::TimerCallbackLevel(handle),
                  type == os_services::sc_passiveLevelTimer ? PASSIVE_LEVEL : DISPATCH_LEVEL);
    }
}

TEST_F(OsTimerTest, CallbackThatRestartsTheTimerGivesAPeriod)
{
    kstd::SharedPointer<OsTimerInterface> timer;
    // The callback restarts the timer, so a timer started at 0 fires at 10, 20, 30, 40 and 50 ms
    // within 55 ms: five expirations and six starts, the first start plus one per callback.
    auto callback = MakeCallback([&timer] { (void)timer->Start(10); });
    m_factory->CreatePassiveLevelTimer(timer, W(u"Periodic"), kstd::move(callback), nullptr);
    ASSERT_TRUE(timer);
    (void)timer->Start(10);
    platform::executive::RunForMilliseconds(55);
    EXPECT_EQ(DumpOf(timer), Counts(6, 5, 0, 0));
    // At 55 ms the restart made at 50 ms is still pending, so StopSynchronously answers true and
    // no further expiry follows.
    EXPECT_TRUE(timer->StopSynchronously());
    platform::executive::RunForMilliseconds(100);
    EXPECT_EQ(DumpOf(timer), Counts(6, 5, 0, 1));
}

TEST_F(OsTimerTest, UnknownTypeCreatesNoFrameworkTimer)
{
    size_t objectsBefore = platform::wdf::LiveObjectCount();
    // Type 2 is neither of the known types: no framework object is created, and the factory logs
    // the Initialize failure.
    EXPECT_FALSE(Create(2));
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objectsBefore);
    EXPECT_EQ(LogMessages(),
              std::vector<std::u16string>{u"timer->Initialize(type, m_device) Failed with status 0xC000000D"});
}

TEST_F(OsTimerTest, EmptyCallbackOrFrameworkFailureGivesNoTimer)
{
    kstd::SharedPointer<OsTimerInterface> timer;
    // A null callback is refused before any framework object is made, with its own log line.
    m_factory->CreatePassiveLevelTimer(timer, W(u"No Callback"), kstd::SharedPointer<kstd::Callback<void()>>(),
                                       nullptr);
    EXPECT_FALSE(timer);

    // Failing allocations under the framework object tag makes WdfTimerCreate fail; its status
    // appears both in its own line and in the factory's Initialize line.
    platform::pool::FailTag(platform::wdf::kObjectTag);
    timer = Create(os_services::sc_dispatchLevelTimer);
    platform::pool::ClearFailures();
    EXPECT_FALSE(timer);
    EXPECT_EQ(LogMessages(),
              (std::vector<std::u16string>{
                  u"callback is null",
                  u"WdfTimerCreate(&timerConfig, &attributes, &m_timer) Failed with status 0xC000009A",
                  u"timer->Initialize(type, m_device) Failed with status 0xC000009A"}));
}

TEST_F(OsTimerTest, TreeParentIsTheGivenNodeOrElseTheFactory)
{
    auto own = Create(os_services::sc_dispatchLevelTimer);
    auto other = Create(os_services::sc_dispatchLevelTimer, Root());
    ASSERT_TRUE(own && other);
    // With no parent given, the factory becomes the timer's tree parent; timers are not dumpable.
    EXPECT_EQ(kstd::SharedPointer<OsTimer>::ConvertFrom(own)->GetParent(), m_factory.Get());
    EXPECT_EQ(kstd::SharedPointer<OsTimer>::ConvertFrom(other)->GetParent(), Root());
    EXPECT_FALSE(kstd::SharedPointer<OsTimer>::ConvertFrom(own)->IsDumpable());
}

TEST_F(OsTimerTest, ShutdownCancelsAnArmedTimerAndRefusesNewStarts)
{
    auto timer = Create(os_services::sc_passiveLevelTimer);
    ASSERT_TRUE(timer);
    (void)timer->Start(10);
    // Shutdown disarms the 10 ms timer; after it, a Start arms nothing, the callback never runs
    // and the factory creates no timer.
    m_factory->ShutdownEventSources();
    EXPECT_EQ(platform::executive::ArmedTimerCount(), 0u);
    EXPECT_FALSE(timer->Start(10));
    EXPECT_EQ(platform::executive::ArmedTimerCount(), 0u);
    platform::executive::RunForMilliseconds(100);
    EXPECT_EQ(m_callback->calls, 0);
    EXPECT_FALSE(Create(os_services::sc_passiveLevelTimer));
}

}  // namespace
