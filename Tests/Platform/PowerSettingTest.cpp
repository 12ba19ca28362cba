#include <cstring>
#include <string>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/PowerSetting.h"
#include "Support/PoolCheckedTest.h"

namespace {

using platform::power::kMaxPowerSavings;
using platform::power::kMinPowerSavings;
using platform::power::kPowerSchemePersonality;
using platform::power::kTypicalPowerSavings;

struct Call {
    std::string who;
    GUID value;
    KIRQL irql;
};
// Global, because the callback's only context is a label string, so the calls must be collected
// outside it.
std::vector<Call> g_calls;

// Checks that only the personality setting arrives, with a GUID-sized value. It copies the value
// out before logging the call.
NTSTATUS Record(LPCGUID setting, PVOID value, ULONG valueLength, PVOID context)
{
    EXPECT_EQ(std::memcmp(setting, &kPowerSchemePersonality, sizeof(GUID)), 0);
    EXPECT_EQ(valueLength, sizeof(GUID));
    GUID personality;
    std::memcpy(&personality, value, sizeof(GUID));
    g_calls.push_back({static_cast<const char*>(context), personality, KeGetCurrentIrql()});
    return STATUS_SUCCESS;
}

bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

class PowerSettingTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // Cleared after the base SetUp, so each test sees only its own calls.
        g_calls.clear();
    }
};

TEST_F(PowerSettingTest, CallbacksHearTheCurrentValueAtOnceThenEveryChangeInOrder)
{
    PVOID first = nullptr;
    PVOID second = nullptr;
    // Registering calls Record at once with the current personality, typical savings by default.
    ASSERT_EQ(PoRegisterPowerSettingCallback(nullptr, &kPowerSchemePersonality, Record,
                                             const_cast<char*>("first"), &first),
              STATUS_SUCCESS);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(Same(g_calls[0].value, kTypicalPowerSavings));

    // "first" hears Min. "second" then registers and hears Min at once. Setting Max reaches
    // "first" and then "second". That gives the five calls checked below.
    platform::power::SetActivePersonality(kMinPowerSavings);
    ASSERT_EQ(PoRegisterPowerSettingCallback(nullptr, &kPowerSchemePersonality, Record,
                                             const_cast<char*>("second"), &second),
              STATUS_SUCCESS);
    platform::power::SetActivePersonality(kMaxPowerSavings);
    // Another setting reaches neither.
    GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ULONG value = 1;
    platform::power::SetPowerSetting(other, &value, sizeof(value));

    std::vector<std::string> who;
    for (const Call& call : g_calls) {
        who.push_back(call.who);
        EXPECT_EQ(call.irql, PASSIVE_LEVEL);
    }
    EXPECT_EQ(who, (std::vector<std::string>{"first", "first", "second", "first", "second"}));
    EXPECT_TRUE(Same(g_calls[1].value, kMinPowerSavings));
    EXPECT_TRUE(Same(g_calls[2].value, kMinPowerSavings));
    EXPECT_TRUE(Same(g_calls[4].value, kMaxPowerSavings));

    EXPECT_EQ(PoUnregisterPowerSettingCallback(first), STATUS_SUCCESS);
    g_calls.clear();
    platform::power::SetActivePersonality(kTypicalPowerSavings);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].who, "second");
    EXPECT_EQ(PoUnregisterPowerSettingCallback(second), STATUS_SUCCESS);
    EXPECT_EQ(platform::power::RegistrationCount(), 0u);
    // Two successful unregistrations are counted. The failed call in the next test shows that
    // injected failures count as calls too.
    EXPECT_EQ(platform::power::UnregisterCallCount(), 2u);
}

TEST_F(PowerSettingTest, InjectedFailuresChangeNothing)
{
    PVOID handle = nullptr;
    platform::power::FailNextRegistration(STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(PoRegisterPowerSettingCallback(nullptr, &kPowerSchemePersonality, Record, nullptr, &handle),
              STATUS_INSUFFICIENT_RESOURCES);
    // A failed registration delivers no initial value.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(platform::power::RegistrationCount(), 0u);

    ASSERT_EQ(PoRegisterPowerSettingCallback(nullptr, &kPowerSchemePersonality, Record, const_cast<char*>("cb"),
                                             &handle),
              STATUS_SUCCESS);
    platform::power::FailNextUnregistration(STATUS_UNSUCCESSFUL);
    EXPECT_EQ(PoUnregisterPowerSettingCallback(handle), STATUS_UNSUCCESSFUL);
    // The failed unregistration left the handle registered, so the retry succeeds.
    EXPECT_EQ(platform::power::RegistrationCount(), 1u);
    EXPECT_EQ(PoUnregisterPowerSettingCallback(handle), STATUS_SUCCESS);
}

using PowerSettingDeathTest = PowerSettingTest;

TEST_F(PowerSettingDeathTest, MisuseStopsTheSystem)
{
    PVOID handle = nullptr;
    ASSERT_EQ(PoRegisterPowerSettingCallback(nullptr, &kPowerSchemePersonality, Record, const_cast<char*>("cb"),
                                             &handle),
              STATUS_SUCCESS);
    EXPECT_DEATH(
        {
            (void)PoUnregisterPowerSettingCallback(handle);
            (void)PoUnregisterPowerSettingCallback(handle);
        },
        "VERIFIER STOP: PoUnregisterPowerSettingCallback of .*, which is not a registration");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)PoRegisterPowerSettingCallback(nullptr, &kPowerSchemePersonality, Record, nullptr, &handle);
        },
        "VERIFIER STOP: PoRegisterPowerSettingCallback at level 2");
    // Both stops happened in child processes, so the parent's handle is still registered.
    EXPECT_EQ(PoUnregisterPowerSettingCallback(handle), STATUS_SUCCESS);
}

}  // namespace
