/*
 * Tests the ProductVask manageability interface and NVM object against a mapped test device. The
 * fixture creates the interface under the test root, and BindIt binds it to the device's register
 * window with a spin-lock factory. NamedCallback records each invocation by name in the fixture's
 * calls vector, which is how order and count are observed. Registration needs a prior bind, and
 * callbacks run in registration order only when the active state actually changes. The last test
 * binds an NVM object the same way and reads its empty PHY configuration.
 */
#include "ProductVask/ProductVaskManageabilityInterface.h"

#include <string>
#include <vector>

#include "ProductVask/ProductVaskHardwareNvm.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestSpinLockFactory.h"

namespace {

using product_vask::ManageabilityStateChangedCallback;
using product_vask::ProductVaskManageabilityInterface;

class NamedCallback final : public ManageabilityStateChangedCallback {
public:
    // The reference ties each callback to the fixture's calls vector, so callbacks must be
    // released before the fixture is destroyed.
    NamedCallback(std::string name, std::vector<std::string>& calls) : m_name(std::move(name)), m_calls(calls) {}
    void Invoke() override { m_calls.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_calls;
};

class ManageabilityInterfaceTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        manageability = kstd::MakeShared<ProductVaskManageabilityInterface>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(manageability);
    }
    void TearDown() override
    {
        // The interface, with the callbacks it holds, is released before the base fixture's own
        // TearDown runs.
        manageability.Reset();
        MappedDeviceTest::TearDown();
    }
    // An ASSERT inside a void helper only returns from the helper, so tests wrap BindIt in
    // ASSERT_NO_FATAL_FAILURE to stop on failure.
    void BindIt()
    {
        ASSERT_EQ(manageability->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor),
                                      testing_support::MakeSpinLockFactory()),
                  STATUS_SUCCESS);
    }
    kstd::SharedPointer<ManageabilityStateChangedCallback> Callback(const std::string& name)
    {
        return kstd::MakeShared<NamedCallback>(testing_support::sc_testTag, name, calls);
    }

    kstd::SharedPointer<ProductVaskManageabilityInterface> manageability;
    std::vector<std::string> calls;
};

TEST_F(ManageabilityInterfaceTest, CallbacksRunInRegistrationOrderOnEveryChange)
{
    ASSERT_NO_FATAL_FAILURE(BindIt());
    for (const char* name : {"first", "second", "third"}) {
        ASSERT_EQ(manageability->RegisterStateChangedCallback(Callback(name)), STATUS_SUCCESS);
    }
    EXPECT_FALSE(manageability->IsManageabilityActive());
    // false to true runs all three callbacks, the repeated true runs none and true to false runs
    // all three again: six calls in all.
    manageability->SetManageabilityActive(true);
    EXPECT_TRUE(manageability->IsManageabilityActive());
    manageability->SetManageabilityActive(true);  // no change, no callbacks
    manageability->SetManageabilityActive(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third", "first", "second", "third"}));
}

TEST_F(ManageabilityInterfaceTest, AnEmptyCallbackIsRefusedWithNoMemoryAndLeavesTheListAlone)
{
    ASSERT_NO_FATAL_FAILURE(BindIt());
    ASSERT_EQ(manageability->RegisterStateChangedCallback(Callback("kept")), STATUS_SUCCESS);
    // A null callback is refused with STATUS_NO_MEMORY rather than STATUS_INVALID_PARAMETER, and
    // the reason is logged as text.
    EXPECT_EQ(manageability->RegisterStateChangedCallback(kstd::SharedPointer<ManageabilityStateChangedCallback>()),
              STATUS_NO_MEMORY);
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message, u"callback is null");
    // A direct invocation shows the list still holds only the kept callback.
    manageability->InvokeStateChangedCallbacks();
    EXPECT_EQ(calls, std::vector<std::string>{"kept"});
}

TEST_F(ManageabilityInterfaceTest, RegistrationBeforeBindIsRefusedAndBindNeedsItsReferences)
{
    // Without Bind there is no lock, so registration returns STATUS_INVALID_DEVICE_STATE and
    // invocation runs nothing.
    EXPECT_EQ(manageability->RegisterStateChangedCallback(Callback("early")), STATUS_INVALID_DEVICE_STATE);
    manageability->InvokeStateChangedCallbacks();  // no lock yet: nothing runs, nothing breaks
    // Bind needs both the register window and the lock factory; either one null gives
    // STATUS_INVALID_PARAMETER.
    EXPECT_EQ(manageability->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(),
                                  testing_support::MakeSpinLockFactory()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(manageability->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor),
                                  kstd::SharedPointer<LockFactory>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ManageabilityInterfaceTest, AFreshDumpShowsManageabilityInactive)
{
    testing_support::DumpRecorder dump;
    manageability->Dump(dump);
    // An unbound interface still dumps, with the active flag false.
    EXPECT_EQ(dump.text, u"m_active = false\n");
}

TEST_F(ManageabilityInterfaceTest, TheNvmRefusesAnEmptyWindowAndHasNoPhyConfigurationYet)
{
    auto nvm = kstd::MakeShared<product_vask::ProductVaskHardwareNvm>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(nvm);
    EXPECT_EQ(nvm->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>()), STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(nvm->IsBound());
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message, u"mmioAccessor is null");
    EXPECT_EQ(nvm->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor)), STATUS_SUCCESS);
    EXPECT_TRUE(nvm->IsBound());
    // With nothing configured, the count is 0, and index 0 is answered with 0 for both offset and
    // value rather than with an error.
    EXPECT_EQ(nvm->GetPhyConfigurationCount(), 0u);
    EXPECT_EQ(nvm->GetPhyConfigurationFullOffset(0), 0u);
    EXPECT_EQ(nvm->GetPhyConfigurationValue(0), 0);
}

}  // namespace
