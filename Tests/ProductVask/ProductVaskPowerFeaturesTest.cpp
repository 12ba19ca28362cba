// The power features: the ULP and power-gating routines following the
// manageability state, the keywords read at binding, EEE low-power idle, and
// the wait for the manageability firmware to move the PCIe interface.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeviceModel/Controller.h"
#include "ObjectTree/AttributesStore.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Trace.h"
#include "ProductVask/ProductVaskHardwareLowPowerIdle.h"
#include "ProductVask/ProductVaskHardwarePhysicalInterface.h"
#include "ProductVask/ProductVaskHardwarePowerGating.h"
#include "ProductVask/ProductVaskHardwareUlp.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"
#include "Support/AllocationSweep.h"
#include "Support/DumpRecorder.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TestLink.h"
#include "Support/TestSpinLockFactory.h"
#include "TestPhy.h"

namespace {

using namespace productvask_testing;
using testing_support::DumpRecorder;
using testing_support::sc_testTag;
using testing_support::TestLink;

// The register WaitForManageabilityToMovePcie polls; the wait continues while
// kManageabilityOwnsPcie is set in it.
constexpr uint32_t kExtendedControl = 0x18;
constexpr uint32_t kManageabilityOwnsPcie = 1u << 11;

// The components under a node whose configuration store holds the keywords a test sets.
class PowerFeaturesTest : public testing_support::MappedDeviceTest {
protected:
    // The store exists before the node is built from it, so components created under the node find
    // the keywords set by each test.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        store = kstd::MakeShared<AttributesStore>(sc_testTag, testing_support::MakeSpinLockFactory());
        ASSERT_TRUE(store);
        device = std::make_unique<testing_support::TestNode>(u"Power", lock, uids, false, u"Instance", store);
        manageability = kstd::MakeShared<product_vask::ProductVaskManageabilityInterface>(sc_testTag, device.get());
        link = kstd::MakeShared<TestLink>(sc_testTag, device.get());
        phy = kstd::MakeShared<TestPhy>(sc_testTag);
        ASSERT_TRUE(manageability && link && phy);
        // The interface is bound once here; tests then switch its state with
        // SetManageabilityActive.
        ASSERT_EQ(manageability->Bind(Window(), testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
    }
    // Releases in reverse order of creation: components first, then the node, then the store and
    // the mapped device.
    void TearDown() override
    {
        phy.Reset();
        link.Reset();
        manageability.Reset();
        device.reset();
        store.Reset();
        MappedDeviceTest::TearDown();
    }
    // Adds or replaces a boolean keyword, with its length taken from the null-terminated name.
    // Only a component bound afterwards reads the new value, which is why tests rebind after each
    // SetKeyword.
    void SetKeyword(const char16_t* name, bool value)
    {
        ASSERT_EQ(store->AddOrUpdateBoolAttribute(kstd::WString(name, std::char_traits<char16_t>::length(name)), value,
                                                  AccessMode::WR, 1),
                  STATUS_SUCCESS);
    }
    // Wraps the base fixture's accessor as the shared window that each Bind takes.
    kstd::SharedPointer<os_resources::MappedRegisterWindow> Window()
    {
        return kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor);
    }
    // Makes and binds a fresh interface on every call, so it reads the store's current keyword.
    // EXPECT is used instead of ASSERT because the function returns a value.
    kstd::SharedPointer<product_vask::ProductVaskHardwarePhysicalInterface> BoundPhysicalInterface()
    {
        auto physical = kstd::MakeShared<product_vask::ProductVaskHardwarePhysicalInterface>(sc_testTag, device.get());
        EXPECT_TRUE(physical);
        EXPECT_EQ(physical->Bind(Window(), kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                                 kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability)),
                  STATUS_SUCCESS);
        return physical;
    }
    // Counts reads of offset in the controller log since the log was last cleared.
    size_t ReadsOf(uint32_t offset)
    {
        size_t reads = 0;
        for (const auto& access : controller->Log().Entries()) {
            reads += (access.kind == device_model::AccessKind::Read && access.offset == offset) ? 1 : 0;
        }
        return reads;
    }
    template <typename T>
    static std::u16string Dump(T& component)
    {
        DumpRecorder dump;
        component.Dump(dump);
        return dump.text;
    }

    kstd::SharedPointer<AttributesStore> store;
    std::unique_ptr<testing_support::TestNode> device;
    kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface> manageability;
    kstd::SharedPointer<TestLink> link;
    kstd::SharedPointer<TestPhy> phy;
};

TEST_F(PowerFeaturesTest, TheWaitFlagComesFromItsKeywordWhoseDefaultIsFalse)
{
    auto physical = kstd::MakeShared<product_vask::ProductVaskHardwarePhysicalInterface>(sc_testTag, device.get());
    ASSERT_TRUE(physical);
    // A new interface dumps true before Bind; Bind replaces that with the keyword or its false
    // default.
    EXPECT_EQ(Dump(*physical), u"m_enableWaitForMngToMoveToPcieRegKey = true\n");

    // No keyword in the store: the default, false. The firmware is active, the
    // link up and the bit set, yet nothing waits and 0x18 is not read.
    ASSERT_EQ(physical->Bind(Window(), kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                             kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability)),
              STATUS_SUCCESS);
    EXPECT_FALSE(physical->IsWaitEnabled());
    EXPECT_EQ(Dump(*physical), u"m_enableWaitForMngToMoveToPcieRegKey = false\n");
    manageability->SetManageabilityActive(true);
    // Bit 11 is set, so a wait, had it started, would have polled.
    controller->Registers().BusWrite(kExtendedControl, kManageabilityOwnsPcie);
    controller->Log().Clear();
    const uint64_t before = platform::clock::Now();
    physical->Configure();
    EXPECT_EQ(ReadsOf(kExtendedControl), 0u);
    // The clock has not moved, so Configure did not sleep either.
    EXPECT_EQ(platform::clock::Now(), before);

    SetKeyword(u"EnableWaitForManageabilityToMoveToPcie", true);
    // Binding a new interface after SetKeyword reads true.
    EXPECT_TRUE(BoundPhysicalInterface()->IsWaitEnabled());
}

TEST_F(PowerFeaturesTest, ConfigureWaitsOnlyWhenAskedWithTheFirmwareActiveAndTheLinkUp)
{
    struct Case {
        bool keyword;
        bool active;
        UINT32 linkStatus;
        bool reads;
    };
    // Only the first row has the keyword, active firmware and link status 1. Each other row drops
    // one of the three and must not read 0x18.
    const Case cases[] = {
        {true, true, 1, true}, {false, true, 1, false}, {true, false, 1, false}, {true, true, 2, false},
    };
    // Bit 11 stays clear, so a wait that does start ends at its first read.
    controller->Registers().BusWrite(kExtendedControl, 0);
    for (const Case& c : cases) {
        SetKeyword(u"EnableWaitForManageabilityToMoveToPcie", c.keyword);
        manageability->SetManageabilityActive(c.active);
        link->status = c.linkStatus;
        // Rebound in each row so the row's keyword is the one read.
        auto physical = BoundPhysicalInterface();
        controller->Log().Clear();
        physical->Configure();
        EXPECT_EQ(ReadsOf(kExtendedControl) != 0, c.reads) << c.keyword << c.active << c.linkStatus;
    }
}

TEST_F(PowerFeaturesTest, TheWaitEndsWhenBitElevenClearsAndCountsItsMilliseconds)
{
    struct Case {
        const char* name;
        uint64_t clearsAfterMs;  // 0: clear from the start; ~0: never
        NTSTATUS status;
        bool sampled;
        uint64_t minimumMs;
        uint64_t maximumMs;
    };
    const Case cases[] = {
        {"already clear", 0, STATUS_SUCCESS, true, 0, 0},
        {"clears after 100 ms", 100, STATUS_SUCCESS, true, 100, 130},
        {"never clears", ~uint64_t(0), STATUS_DEVICE_NOT_READY, false, 1000, 1040},
    };
    for (const Case& c : cases) {
        auto physical = BoundPhysicalInterface();
        // Bit 11 starts set unless the row's bit is clear from the start.
        controller->Registers().BusWrite(kExtendedControl, c.clearsAfterMs == 0 ? 0 : kManageabilityOwnsPcie);
        const uint64_t start = platform::clock::Now();
        // Runs on each clock advance; ticks are 10000 per millisecond, as elapsedMs divides. Once
        // clearsAfterMs has passed, it clears the register with Poke.
        const int listener = platform::clock::AddListener([&](uint64_t now) {
            if (c.clearsAfterMs != ~uint64_t(0) && now - start >= c.clearsAfterMs * 10000) {
                controller->Registers().Poke(kExtendedControl, 0);
            }
        });
        controller->Log().Clear();
        EXPECT_EQ(physical->WaitForManageabilityToMovePcie(), c.status) << c.name;
        platform::clock::RemoveListener(listener);
        const uint64_t elapsedMs = (platform::clock::Now() - start) / 10000;
        EXPECT_GE(elapsedMs, c.minimumMs) << c.name;
        EXPECT_LE(elapsedMs, c.maximumMs) << c.name;
        const std::u16string histogram = Dump(*physical->GetWaitHistogram());
        // Only a wait that ends with the bit clear adds a histogram sample; a timed-out wait adds
        // none.
        EXPECT_EQ(histogram.find(c.sampled ? u"Total count: 1\n" : u"Total count: 0\n"), 0u) << c.name;
        if (c.clearsAfterMs == 100) {
            // Read every 32 ms: the bit is seen clear at 128 ms.
            EXPECT_NE(histogram.find(u"[ 128 : 160] 1"), std::u16string::npos);
        }
        if (c.status == STATUS_DEVICE_NOT_READY) {
            // Polls every 32 ms over about 1000 ms give 31 to 33 reads, allowing for the first and
            // last reads.
            EXPECT_GE(ReadsOf(kExtendedControl), 31u);
            EXPECT_LE(ReadsOf(kExtendedControl), 33u);
        }
    }
}

// The trace's conversions take no length modifier: a 64-bit number is "%u".
TEST_F(PowerFeaturesTest, TheWaitTracesItsMillisecondsWithConversionsTheTraceKnows)
{
    // All flags at verbose level, so the wait's messages reach the consumer.
    platform::trace::Start(0xFFFFFFFF, TRACE_LEVEL_VERBOSE);
    auto physical = BoundPhysicalInterface();
    controller->Registers().BusWrite(kExtendedControl, kManageabilityOwnsPcie);
    // The first wait times out with the bit set.
    EXPECT_EQ(physical->WaitForManageabilityToMovePcie(), STATUS_DEVICE_NOT_READY);
    const uint64_t start = platform::clock::Now();
    // The bit clears at 50 ms and is seen at the 64 ms read, since the 32 ms read comes before it
    // clears.
    const int listener = platform::clock::AddListener([&](uint64_t now) {
        if (now - start >= 50 * 10000) {
            controller->Registers().Poke(kExtendedControl, 0);
        }
    });
    EXPECT_EQ(physical->WaitForManageabilityToMovePcie(), STATUS_SUCCESS);
    platform::clock::RemoveListener(listener);
    std::vector<uint64_t> milliseconds;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        // Only messages whose format mentions " ms" are taken, and each one's last number is its
        // milliseconds.
        if (message.format.find(u" ms") != std::u16string::npos) {
            milliseconds.push_back(message.Numbers().back());
        }
    }
    // One message comes from the timeout (at least 1000) and one from the success at 64.
    ASSERT_EQ(milliseconds.size(), 2u);
    EXPECT_GE(milliseconds[0], 1000u);
    EXPECT_EQ(milliseconds[1], 64u);
}

TEST_F(PowerFeaturesTest, TheUlpRoutinesFollowTheManageabilityStateAndItsKeyword)
{
    // Set before construction, yet the dump shows it only because the default is also true; Bind
    // reads the store.
    SetKeyword(u"ULPMode", true);
    auto ulp = kstd::MakeShared<product_vask::ProductVaskHardwareUlp>(sc_testTag, device.get());
    ASSERT_TRUE(ulp);
    EXPECT_EQ(Dump(*ulp), u"m_ulpRegistryKeyEnabled = true\n");
    manageability->SetManageabilityActive(true);
    ASSERT_EQ(ulp->Bind(kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability)), STATUS_SUCCESS);
    // With the firmware active at Bind, the active enable routine is the manageability one.
    EXPECT_EQ(ulp->GetActiveEnableCallback().Get(), ulp->GetManageabilityEnableCallback().Get());

    // The state-changed callback updates the pair; the copies share the routines.
    manageability->SetManageabilityActive(false);
    EXPECT_EQ(ulp->GetActiveEnableCallback().Get(), ulp->GetNoManageabilityEnableCallback().Get());
    // Updating again with the state unchanged keeps the no-manageability routine.
    ulp->UpdateUlpCallbacks();
    EXPECT_EQ(ulp->GetActiveEnableCallback().Get(), ulp->GetNoManageabilityEnableCallback().Get());
    // Enable and then disable move IsInUlp both ways.
    ASSERT_EQ(ulp->EnableUlp(), STATUS_SUCCESS);
    EXPECT_TRUE(ulp->IsInUlp());
    ASSERT_EQ(ulp->DisableUlp(), STATUS_SUCCESS);
    EXPECT_FALSE(ulp->IsInUlp());

    SetKeyword(u"ULPMode", false);
    auto disabled = kstd::MakeShared<product_vask::ProductVaskHardwareUlp>(sc_testTag, device.get());
    ASSERT_EQ(disabled->Bind(kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability)), STATUS_SUCCESS);
    EXPECT_EQ(Dump(*disabled), u"m_ulpRegistryKeyEnabled = false\n");
    // With the keyword false, EnableUlp succeeds but the component does not enter ULP.
    ASSERT_EQ(disabled->EnableUlp(), STATUS_SUCCESS);
    EXPECT_FALSE(disabled->IsInUlp());
}

TEST_F(PowerFeaturesTest, PowerGatingFollowsTheManageabilityStateAndConfiguringSetsItsFlag)
{
    SetKeyword(u"DynamicPowerGating", true);
    auto gating = kstd::MakeShared<product_vask::ProductVaskHardwarePowerGating>(sc_testTag, device.get());
    ASSERT_TRUE(gating);
    EXPECT_EQ(Dump(*gating), u"m_powerGatingRegistryKeyEnabled = true\nm_configured = false\n");
    ASSERT_EQ(gating->Bind(kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability)), STATUS_SUCCESS);
    // Bound while the firmware is inactive, the no-manageability routine is chosen. Making the
    // firmware active switches it without a rebind.
    EXPECT_EQ(gating->GetActiveConfigureCallback().Get(), gating->GetNoManageabilityConfigureCallback().Get());
    manageability->SetManageabilityActive(true);
    EXPECT_EQ(gating->GetActiveConfigureCallback().Get(), gating->GetManageabilityConfigureCallback().Get());
    ASSERT_EQ(gating->ConfigurePowerGating(), STATUS_SUCCESS);
    // ConfigurePowerGating sets m_configured and DeconfigurePowerGating clears it again.
    EXPECT_EQ(Dump(*gating), u"m_powerGatingRegistryKeyEnabled = true\nm_configured = true\n");
    ASSERT_EQ(gating->DeconfigurePowerGating(), STATUS_SUCCESS);
    EXPECT_FALSE(gating->IsConfigured());
}

TEST_F(PowerFeaturesTest, LowPowerIdleConfiguresEeeInThePhyOnlyWhileEeeIsEnabled)
{
    for (bool eee : {false, true}) {
        // Each pass builds and binds a new component so its own keyword value is read.
        SetKeyword(u"*EEE", eee);
        auto idle = kstd::MakeShared<product_vask::ProductVaskHardwareLowPowerIdle>(sc_testTag, device.get());
        ASSERT_TRUE(idle);
        idle->Configure();  // not bound: nothing
        ASSERT_EQ(idle->Bind(kstd::SharedPointer<product_vask::Phy>(phy)), STATUS_SUCCESS);
        // Taken after binding, because the phy's call count carries over between loop passes.
        const int before = phy->configureEeeCalls;
        idle->Configure();
        EXPECT_EQ(phy->configureEeeCalls - before, eee ? 1 : 0) << eee;
    }
}

// A keyword set in the store reads as set whatever memory the binding finds:
// a bind that succeeds with some allocation refused has read its keyword.
// One test per keyword, so that each sweep runs to its end.
enum class KeywordOwner { Ulp, PowerGating, PhysicalInterface };

// Parameterised by which component owns the keyword, so each sweep exercises one component's bind.
class KeywordUnderShortMemoryTest : public PowerFeaturesTest, public testing::WithParamInterface<KeywordOwner> {
public:
    static const char16_t* Keyword(KeywordOwner owner)
    {
        switch (owner) {
        case KeywordOwner::Ulp:
            return u"ULPMode";
        case KeywordOwner::PowerGating:
            return u"DynamicPowerGating";
        case KeywordOwner::PhysicalInterface:
            return u"EnableWaitForManageabilityToMoveToPcie";
        }
        return u"";
    }

protected:
    using Interface = kstd::SharedPointer<product_vask::ManageabilityInterface>;

    // Binds a fresh component to `firmware`; `enabled` is its keyword's flag.
    NTSTATUS MakeAndBind(KeywordOwner owner, const Interface& firmware, bool& enabled)
    {
        // Each branch gives BindFresh a bind call and a flag getter. The physical interface also
        // takes the window and the test link.
        switch (owner) {
        case KeywordOwner::Ulp:
            return BindFresh<product_vask::ProductVaskHardwareUlp>(
                [&](auto& ulp) { return ulp.Bind(Interface(firmware)); },
                [](auto& ulp) { return ulp.IsUlpRegistryKeyEnabled(); }, enabled);
        case KeywordOwner::PowerGating:
            return BindFresh<product_vask::ProductVaskHardwarePowerGating>(
                [&](auto& gating) { return gating.Bind(Interface(firmware)); },
                [](auto& gating) { return gating.IsPowerGatingRegistryKeyEnabled(); }, enabled);
        case KeywordOwner::PhysicalInterface:
            return BindFresh<product_vask::ProductVaskHardwarePhysicalInterface>(
                [&](auto& physical) {
                    return physical.Bind(Window(), kstd::SharedPointer<hardware_abstraction::HardwareLink>(link),
                                         Interface(firmware));
                },
                [](auto& physical) { return physical.IsWaitEnabled(); }, enabled);
        }
        // Reached only for a value outside the three enumerators.
        return STATUS_INVALID_PARAMETER;
    }

    template <typename Component, typename BindCall, typename FlagOf>
    NTSTATUS BindFresh(BindCall bind, FlagOf flag, bool& enabled)
    {
        // A refused allocation returns STATUS_NO_MEMORY before any bind and leaves enabled
        // unchanged.
        auto component = kstd::MakeShared<Component>(sc_testTag, device.get());
        if (!component) {
            return STATUS_NO_MEMORY;
        }
        const NTSTATUS status = bind(*component);
        // The flag is read whatever the bind status; the caller checks it only after a successful
        // bind.
        enabled = flag(*component);
        return status;
    }
};

TEST_P(KeywordUnderShortMemoryTest, AKeywordSetReadsSetWhenMemoryIsShortAtBinding)
{
    // The keyword is set once, before the sweep, and every run reads the same store.
    SetKeyword(Keyword(GetParam()), true);
    unsigned boundRuns = 0;
    // The body returns the first failing step's status to the sweep. Only runs that bind fully are
    // counted, and each of them must read the keyword as set.
    testing_support::SweepAllocationFailures(
        [&] {
            // Each run's own firmware interface: the component registers with
            // it, and it goes with the run.
            auto firmware = kstd::MakeShared<product_vask::ProductVaskManageabilityInterface>(sc_testTag, device.get());
            if (!firmware) {
                return STATUS_NO_MEMORY;
            }
            NTSTATUS status = firmware->Bind(Window(), testing_support::MakeSpinLockFactory());
            if (status != STATUS_SUCCESS) {
                return status;
            }
            bool enabled = false;
            status = MakeAndBind(GetParam(), Interface(firmware), enabled);
            if (status == STATUS_SUCCESS) {
                ++boundRuns;
                EXPECT_TRUE(enabled) << "bound run " << boundRuns;
            }
            return status;
        },
        [] {}, testing_support::NodeNameAndListing());
    // More than one bound run is required, so that a bind with some allocation refused is among
    // them.
    EXPECT_GT(boundRuns, 1u);
}

INSTANTIATE_TEST_SUITE_P(PowerFeatures, KeywordUnderShortMemoryTest,
                         testing::Values(KeywordOwner::Ulp, KeywordOwner::PowerGating,
                                         KeywordOwner::PhysicalInterface),
                         [](const testing::TestParamInfo<KeywordOwner>& info) {
                             // Narrows the keyword char by char for the test name; all three
                             // keywords are plain ASCII letters.
                             const std::u16string keyword = KeywordUnderShortMemoryTest::Keyword(info.param);
                             return std::string(keyword.begin(), keyword.end());
                         });

TEST_F(PowerFeaturesTest, BindingRefusesAnEmptyReference)
{
    auto physical = kstd::MakeShared<product_vask::ProductVaskHardwarePhysicalInterface>(sc_testTag, device.get());
    auto ulp = kstd::MakeShared<product_vask::ProductVaskHardwareUlp>(sc_testTag, device.get());
    auto gating = kstd::MakeShared<product_vask::ProductVaskHardwarePowerGating>(sc_testTag, device.get());
    auto idle = kstd::MakeShared<product_vask::ProductVaskHardwareLowPowerIdle>(sc_testTag, device.get());
    ASSERT_TRUE(physical && ulp && gating && idle);
    // The empty link reference is refused even though the window and firmware are given.
    EXPECT_EQ(physical->Bind(Window(), {}, kstd::SharedPointer<product_vask::ManageabilityInterface>(manageability)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ulp->Bind({}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(gating->Bind({}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(idle->Bind({}), STATUS_INVALID_PARAMETER);
    // Unbound components stay inert: Configure returns, and EnableUlp succeeds without entering
    // ULP.
    physical->Configure();
    EXPECT_EQ(ulp->EnableUlp(), STATUS_SUCCESS);
    EXPECT_FALSE(ulp->IsInUlp());
}

}  // namespace
