// The checksum and segmentation offload objects: set-up, the callback lists,
// and the configurations handed to the queues under the lock, at registration
// and with every grant.
#include <vector>

#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapterTreeTest.h"
#include "Platform/Testing/Pool.h"
#include "StandardLibrary/List.h"

namespace {

using net_adapter::ChecksumOffloadConfiguration;
using net_adapter::NetAdapterChecksumOffload;
using net_adapter::NetAdapterSegmentationOffload;
using net_adapter::SegmentationOffloadConfiguration;
using testing_support::DumpRecorder;
using testing_support::sc_testTag;

// A queue's side of a registration: what it was called with, and whether the
// offload object's lock was held meanwhile.
template <typename Configuration>
class RecordingCallback final : public kstd::Callback<void(const Configuration&)> {
public:
    // The lock argument is the address of the fixture's lock field, not its value, so each call
    // reads whatever lock the test last captured from the factory, even one captured after this
    // callback was built.
    RecordingCallback(std::vector<std::pair<int, Configuration>>* calls, int id, const testing_support::CountingLock** lock)
        : m_calls(calls), m_id(id), m_lock(lock)
    {
    }
    // This fails the expectation when the fixture never captured a lock or the offload object is
    // not holding it during the call. It then records the id next to a copy of the configuration,
    // so tests can check both the order of calls and what each one was handed.
    void Invoke(const Configuration& configuration) override
    {
        EXPECT_TRUE(*m_lock != nullptr && (*m_lock)->held) << "called without the lock";
        m_calls->push_back({m_id, configuration});
    }

private:
    // This points to a vector local to the test, which this callback does not own. Calls are only
    // checked while the test body is running.
    std::vector<std::pair<int, Configuration>>* m_calls;
    int m_id;
    // This points to the fixture's lock field and is read again on each call.
    const testing_support::CountingLock** m_lock;
};

class NetAdapterOffloadTest : public netadapter_testing::NetAdapterTreeTest {
protected:
    // The offload objects are built here but not initialized, so each test calls Initialize
    // itself. That is what lets some tests use an object that was never set up, and what makes
    // each object's lock the factory's lastLock right after Initialize.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterTreeTest::SetUp());
        checksum = kstd::MakeShared<NetAdapterChecksumOffload>(sc_testTag, root);
        segmentation = kstd::MakeShared<NetAdapterSegmentationOffload>(sc_testTag, root);
        ASSERT_TRUE(checksum && segmentation);
    }
    // Both offload objects are released before the base tear-down, so no reference they hold
    // outlives the tree and services that it tears down.
    void TearDown() override
    {
        checksum.Reset();
        segmentation.Reset();
        NetAdapterTreeTest::TearDown();
    }

    // This wraps a recorder as the callback type the offload objects take. It passes the address
    // of the lock field so the recorder sees later assignments to it.
    template <typename Configuration>
    kstd::SharedPointer<kstd::Callback<void(const Configuration&)>> Callback(
        std::vector<std::pair<int, Configuration>>& calls, int id)
    {
        return kstd::MakeShared<RecordingCallback<Configuration>>(sc_testTag, &calls, id, &lock);
    }

    kstd::SharedPointer<NetAdapterChecksumOffload> checksum;
    kstd::SharedPointer<NetAdapterSegmentationOffload> segmentation;
    // This stays null until a test copies lockFactory->lastLock after an Initialize. A recorder
    // invoked while it is null fails its lock expectation.
    const testing_support::CountingLock* lock = nullptr;
};

// Dump, GetName and IsDumpable are called without Initialize. A fresh object reports every offload
// of both directions as Disabled.
TEST_F(NetAdapterOffloadTest, FreshObjectsDumpEveryOffloadDisabled)
{
    DumpRecorder checksumDump;
    checksum->Dump(checksumDump);
    EXPECT_EQ(checksumDump.text, u"Tx Configuration:\nIPv4: Disabled\nTCP: Disabled\nUDP: Disabled\n"
                                 u"\nRx Configuration:\nIPv4: Disabled\nTCP: Disabled\nUDP: Disabled\n");
    DumpRecorder segmentationDump;
    segmentation->Dump(segmentationDump);
    EXPECT_EQ(segmentationDump.text,
              u"lsoIpv4: Disabled\nlsoIpv6: Disabled\nusoIpv4: Disabled\nusoIpv6: Disabled\n");
    EXPECT_EQ(testing_support::Text(checksum->GetName()), u"Net Adapter Checksum Offload");
    EXPECT_EQ(testing_support::Text(segmentation->GetName()), u"Net Adapter segmentation offload (GSO)");
    EXPECT_TRUE(checksum->IsDumpable());
}

TEST_F(NetAdapterOffloadTest, EachDirectionsConfigurationReachesItsOwnCallbacksInOrderUnderTheLock)
{
    ASSERT_EQ(checksum->Initialize(Services()), STATUS_SUCCESS);
    // The checksum object's Initialize was the last to ask the factory for a lock, so this is the
    // lock its callbacks must see held.
    lock = lockFactory->lastLock;
    std::vector<std::pair<int, ChecksumOffloadConfiguration>> calls;
    auto first = Callback(calls, 1);
    auto second = Callback(calls, 2);
    auto receive = Callback(calls, 3);
    ASSERT_EQ(checksum->RegisterTxConfigurationChangedCallback(first), STATUS_SUCCESS);
    ASSERT_EQ(checksum->RegisterTxConfigurationChangedCallback(second), STATUS_SUCCESS);
    ASSERT_EQ(checksum->RegisterRxConfigurationChangedCallback(receive), STATUS_SUCCESS);
    // Each registration hands its callback what is granted so far: nothing yet.
    ASSERT_EQ(calls.size(), 3u);
    // The three registration-time calls arrive in registration order (ids 1, 2, 3), and each one
    // carries the all-false starting configuration.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(calls[k].first, k + 1);
        EXPECT_FALSE(calls[k].second.ipv4 || calls[k].second.tcp || calls[k].second.udp) << k;
    }
    calls.clear();

    // A Tx grant of {ipv4 true, tcp false, udp true} reaches only the two Tx callbacks, in the
    // order they were registered. The Rx callback with id 3 gets nothing.
    checksum->SetTxConfiguration(ChecksumOffloadConfiguration{true, false, true});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_EQ(calls[1].first, 2);
    EXPECT_TRUE(calls[1].second.ipv4);
    EXPECT_FALSE(calls[1].second.tcp);
    EXPECT_TRUE(calls[1].second.udp);
    calls.clear();
    // One registered after a grant starts from it, and only its direction's.
    ASSERT_EQ(checksum->RegisterTxConfigurationChangedCallback(Callback(calls, 4)), STATUS_SUCCESS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 4);
    EXPECT_TRUE(calls[0].second.ipv4 && !calls[0].second.tcp && calls[0].second.udp);
    calls.clear();
    // An Rx grant reaches only the Rx callback with id 3. Callback 4 is on the Tx list, so it is
    // not called.
    checksum->SetRxConfiguration(ChecksumOffloadConfiguration{false, true, false});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 3);
    EXPECT_TRUE(calls[0].second.tcp);
    EXPECT_TRUE(checksum->GetRxConfiguration().tcp);
    // The lock is no longer held once SetRxConfiguration has returned.
    EXPECT_FALSE(lock->held);

    DumpRecorder dump;
    checksum->Dump(dump);
    EXPECT_EQ(dump.text, u"Tx Configuration:\nIPv4: Enabled\nTCP: Disabled\nUDP: Enabled\n"
                         u"\nRx Configuration:\nIPv4: Disabled\nTCP: Enabled\nUDP: Disabled\n");

    ASSERT_EQ(segmentation->Initialize(Services()), STATUS_SUCCESS);
    // The fixture now follows the segmentation object's lock. No checksum callback is invoked
    // after this point, so none of them checks the wrong lock.
    lock = lockFactory->lastLock;
    std::vector<std::pair<int, SegmentationOffloadConfiguration>> segmentationCalls;
    ASSERT_EQ(segmentation->RegisterConfigurationChangedCallback(Callback(segmentationCalls, 4)), STATUS_SUCCESS);
    ASSERT_EQ(segmentationCalls.size(), 1u);
    EXPECT_FALSE(segmentationCalls[0].second.lsoIpv4 || segmentationCalls[0].second.lsoIpv6);
    // The first two fields are the LSO fields, as the dump below shows (lsoIpv4 and lsoIpv6
    // Enabled).
    segmentation->SetConfiguration(SegmentationOffloadConfiguration{true, true, false, false});
    ASSERT_EQ(segmentationCalls.size(), 2u);
    EXPECT_TRUE(segmentationCalls[1].second.lsoIpv6);
    EXPECT_TRUE(segmentation->GetConfiguration().lsoIpv4);
    DumpRecorder segmentationDump;
    segmentation->Dump(segmentationDump);
    EXPECT_EQ(segmentationDump.text, u"lsoIpv4: Enabled\nlsoIpv6: Enabled\nusoIpv4: Disabled\nusoIpv6: Disabled\n");
}

TEST_F(NetAdapterOffloadTest, OneUnregisterRemovesEveryEntryOfACallbackAndNothingElse)
{
    ASSERT_EQ(checksum->Initialize(Services()), STATUS_SUCCESS);
    lock = lockFactory->lastLock;
    std::vector<std::pair<int, ChecksumOffloadConfiguration>> calls;
    auto twice = Callback(calls, 1);
    auto other = Callback(calls, 2);
    ASSERT_EQ(checksum->RegisterTxConfigurationChangedCallback(twice), STATUS_SUCCESS);
    ASSERT_EQ(checksum->RegisterTxConfigurationChangedCallback(other), STATUS_SUCCESS);
    // Registering the same callback twice adds a second entry, so the list now holds three
    // entries: twice, other, twice.
    ASSERT_EQ(checksum->RegisterTxConfigurationChangedCallback(twice), STATUS_SUCCESS);
    calls.clear();
    // This re-sends the current Tx configuration to every entry, so the three entries give three
    // calls.
    checksum->ConfigTxQueuesChecksumOffload();
    EXPECT_EQ(calls.size(), 3u);

    calls.clear();
    // Neither call changes the Tx list. The first callback was never registered, and the second
    // unregisters from the Rx list, which does not hold this callback. The Tx list still gives
    // three calls.
    checksum->UnregisterTxConfigurationChangedCallback(Callback(calls, 9));  // never registered
    checksum->UnregisterRxConfigurationChangedCallback(twice);               // not on that list
    checksum->ConfigTxQueuesChecksumOffload();
    EXPECT_EQ(calls.size(), 3u);

    calls.clear();
    // One unregister removes both entries of twice, leaving only other (id 2).
    checksum->UnregisterTxConfigurationChangedCallback(twice);
    checksum->ConfigTxQueuesChecksumOffload();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 2);

    calls.clear();
    checksum->UnregisterTxConfigurationChangedCallback(other);
    // With the Tx list empty and the Rx list never used, neither Config call invokes anything.
    checksum->ConfigTxQueuesChecksumOffload();  // an empty list
    checksum->ConfigRxQueuesChecksumOffload();
    EXPECT_TRUE(calls.empty());
}

TEST_F(NetAdapterOffloadTest, EmptyCallbacksAreReportedAndAnObjectNotSetUpRefusesRegistration)
{
    std::vector<std::pair<int, ChecksumOffloadConfiguration>> calls;
    // Before Initialize, registration returns STATUS_INVALID_DEVICE_STATE. A Config call with
    // nothing registered still returns normally.
    EXPECT_EQ(checksum->RegisterTxConfigurationChangedCallback(Callback(calls, 1)), STATUS_INVALID_DEVICE_STATE);
    checksum->ConfigTxQueuesChecksumOffload();  // nothing registered, nothing locked
    ASSERT_EQ(checksum->Initialize(Services()), STATUS_SUCCESS);
    ASSERT_EQ(segmentation->Initialize(Services()), STATUS_SUCCESS);
    // The log is cleared so that only the three null-callback messages below are left to compare.
    logger->calls.clear();
    // Here {} is an empty shared pointer. Register and Unregister both log "callback is null";
    // only Register returns a status.
    EXPECT_EQ(checksum->RegisterRxConfigurationChangedCallback({}), STATUS_INVALID_PARAMETER);
    checksum->UnregisterTxConfigurationChangedCallback({});
    EXPECT_EQ(segmentation->RegisterConfigurationChangedCallback({}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"callback is null", u"callback is null", u"callback is null"}));
    EXPECT_EQ(logger->calls[0].fileNumber, 102u);
    EXPECT_EQ(logger->calls[2].fileNumber, 111u);
}

TEST_F(NetAdapterOffloadTest, SetUpRefusesMissingServicesOrLocksAndASecondCallKeepingNothing)
{
    // An empty OsServices pointer is refused with STATUS_INVALID_PARAMETER and logs "osServices is
    // null".
    EXPECT_EQ(checksum->Initialize({}), STATUS_INVALID_PARAMETER);
    // These services carry an empty lock factory, which Initialize also refuses with
    // STATUS_INVALID_PARAMETER.
    auto noFactory = kstd::MakeShared<testing_support::TestOsServices>(sc_testTag, root, kstd::SharedPointer<LockFactory>());
    ASSERT_TRUE(noFactory);
    EXPECT_EQ(segmentation->Initialize(kstd::SharedPointer<os_services::OsServices>(noFactory)), STATUS_INVALID_PARAMETER);
    // When the factory hands back no lock, Initialize returns STATUS_NO_MEMORY and logs "m_lock is
    // null".
    lockFactory->giveNoLock = true;
    EXPECT_EQ(checksum->Initialize(Services()), STATUS_NO_MEMORY);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"osServices is null", u"lockFactory is null", u"m_lock is null"}));
    std::vector<std::pair<int, ChecksumOffloadConfiguration>> calls;
    // None of the failed Initialize calls left the object set up, so registration is still
    // refused.
    EXPECT_EQ(checksum->RegisterTxConfigurationChangedCallback(Callback(calls, 1)), STATUS_INVALID_DEVICE_STATE);
    lockFactory->giveNoLock = false;
    ASSERT_EQ(checksum->Initialize(Services()), STATUS_SUCCESS);
    // Once one Initialize has succeeded, a second one is refused with STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(checksum->Initialize(Services()), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(NetAdapterOffloadTest, RegisteringWithoutMemoryFailsInsteadOfLosingTheCallback)
{
    ASSERT_EQ(checksum->Initialize(Services()), STATUS_SUCCESS);
    ASSERT_EQ(segmentation->Initialize(Services()), STATUS_SUCCESS);
    lock = lockFactory->lastLock;
    std::vector<std::pair<int, SegmentationOffloadConfiguration>> calls;
    auto callback = Callback(calls, 1);
    // This makes list-node allocations fail, so adding an entry to either object's callback list
    // fails. Register reports STATUS_NO_MEMORY instead of returning success without the entry.
    platform::pool::FailTag(kstd::sc_listNodePoolTag);
    EXPECT_EQ(segmentation->RegisterConfigurationChangedCallback(callback), STATUS_NO_MEMORY);
    std::vector<std::pair<int, ChecksumOffloadConfiguration>> checksumCalls;
    EXPECT_EQ(checksum->RegisterTxConfigurationChangedCallback(Callback(checksumCalls, 2)), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    // With allocations working again, a grant calls nothing. That shows the failed registration
    // left no entry behind and never called the callback.
    segmentation->SetConfiguration(SegmentationOffloadConfiguration{true, false, false, false});
    EXPECT_TRUE(calls.empty());
    // Segmentation's Initialize ran last, so lastLock is its lock. The lock is released again
    // after the failed registrations and the grant.
    EXPECT_TRUE(lockFactory->lastLock != nullptr && !lockFactory->lastLock->held);
}

}  // namespace
