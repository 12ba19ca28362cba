/*
 * Drives a BrennHardwareInterruptControl over the mapped test controller, built with fixed
 * register offsets and a valid-cause mask. SetUp binds it to the fixture's accessor and then
 * empties the access log, so each test sees only its own register accesses. TearDown destroys the
 * control before the base fixture tears down. The tests check how EnableCauses and DisableCauses
 * filter causes, write the set and clear registers and keep a shadow even when refused. They also
 * cover MaskCauses and UnmaskCauses, which skip the state check and the shadow, ReadCauses and
 * ClearCauses on the cause register, and an interrupt path that neither allocates nor traces.
 */
#include "BrennHardware/BrennHardwareInterruptControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Pool.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Trace.h"
#include "Support/MappedDeviceTest.h"
#include "Support/TreeTestDoubles.h"

namespace {

using brenn_hardware::BrennHardwareInterruptControl;
using device_model::AccessKind;
using device_model::RegisterAccess;
using os_resources::MemoryMappedIoAccessor;
using testing_support::DumpRecorder;
using testing_support::RecordingLogSink;
using testing_support::TestNode;
using testing_support::Text;

// The offsets handed to the constructor; the expected log entries name them, so a write to IMS or
// IMC appears under exactly these values.
constexpr ULONG kIcr = 0xC0;
constexpr ULONG kIcs = 0xC8;
constexpr ULONG kIms = 0xD0;
constexpr ULONG kImc = 0xD8;
constexpr ULONG kIam = 0xE0;
// Transmit, receive and the other causes of the product's sources.
constexpr ULONG kValidCauses = 0x8001 | 0xD8 | 0x501124;

class BrennHardwareInterruptControlTest : public testing_support::MappedDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MappedDeviceTest::SetUp());
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(MapRegisters());
        // kValidCauses works out to 0x5091FD, and every enable, disable, mask and unmask request
        // below is ANDed with it before anything is written.
        control = std::make_unique<BrennHardwareInterruptControl>(root.get(), kIcr, kIcs, kIms, kImc, kIam,
                                                                  kValidCauses);
        ASSERT_EQ(control->Bind(kstd::SharedPointer<MemoryMappedIoAccessor>(accessor)), STATUS_SUCCESS);
        // Emptied after Bind so no test sees accesses made while binding.
        controller->Log().Clear();
    }

    void TearDown() override
    {
        // The control goes first, while the accessor and tree it was bound to still exist.
        control.reset();
        MappedDeviceTest::TearDown();
    }

    device_model::AccessLog& Log() { return controller->Log(); }
    device_model::InterruptUnit& Unit() { return controller->Interrupts(); }

    std::unique_ptr<BrennHardwareInterruptControl> control;
};

TEST_F(BrennHardwareInterruptControlTest, EnableWritesOnlyTheValidCausesAskedForAndRecordsThem)
{
    EXPECT_EQ(Text(control->GetName()), u"Hardware Interrupt Control");
    // 0x80000004 & 0x5091FD leaves 0x4, so only 0x4 reaches IMS and the shadow; the top bit is
    // dropped.
    EXPECT_EQ(control->EnableCauses(0x80000004), STATUS_SUCCESS);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{kIms, 0x4, AccessKind::Write}}));
    EXPECT_EQ(control->GetImrShadow(), 0x4u);
    EXPECT_EQ(control->EnableCauses(0xD8), STATUS_SUCCESS);
    // The shadow accumulates: 0x4 | 0xD8 = 0xDC.
    EXPECT_EQ(control->GetImrShadow(), 0xDCu);
    // The write-one pair leaves the other sources' causes as they were.
    EXPECT_EQ(Unit().Mask(), 0xDCu);
}

TEST_F(BrennHardwareInterruptControlTest, DisableClearsOnlyItsCausesEvenWhenTheyWereNeverEnabled)
{
    ASSERT_EQ(control->EnableCauses(0x8001 | 0x4), STATUS_SUCCESS);
    Log().Clear();
    // None of 0xD8 was enabled, yet all of it is written to IMC; the shadow 0x8005 keeps its bits
    // because none of them are in 0xD8.
    EXPECT_EQ(control->DisableCauses(0xD8), STATUS_SUCCESS);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{kImc, 0xD8, AccessKind::Write}}));
    EXPECT_EQ(control->GetImrShadow(), 0x8005u);
    // 0x80008001 is filtered to 0x8001, and 0x8005 & ~0x8001 leaves 0x4.
    EXPECT_EQ(control->DisableCauses(0x80008001), STATUS_SUCCESS);
    EXPECT_EQ(control->GetImrShadow(), 0x4u);
    EXPECT_EQ(Unit().Mask(), 0x4u);
}

// Each refusal is traced as a warning naming the causes left unwritten, the port and the status.
std::vector<std::vector<uint64_t>> RefusalWarnings()
{
    // Keeps only warning-level consumer messages and returns each one's numeric arguments in
    // order.
    std::vector<std::vector<uint64_t>> warnings;
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        if (message.level == TRACE_LEVEL_WARNING) {
            warnings.push_back(message.Numbers());
        }
    }
    return warnings;
}

TEST_F(BrennHardwareInterruptControlTest, EnableAndDisableWithoutAUsableWindowWriteNothingKeepTheRecordAndTraceTheRefusal)
{
    // Warnings under the hardware flag are enabled so the refusals below are captured.
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_WARNING);
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    // Refused as not ready, yet the shadow still takes 0x4: the record follows the request, not
    // the hardware.
    EXPECT_EQ(control->EnableCauses(0x4), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(control->GetImrShadow(), 0x4u);

    accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
    controller->SurpriseRemove();
    ULONG value;
    // After surprise removal the accessor answers with STATUS_DEVICE_REMOVED; this read's access
    // is then cleared from the log.
    EXPECT_EQ(accessor->ReadRegisterSafe(0x100, value), STATUS_DEVICE_REMOVED);
    Log().Clear();
    EXPECT_EQ(control->EnableCauses(0x8001), STATUS_DEVICE_REMOVED);
    // The refused enable still records: 0x4 | 0x8001 = 0x8005.
    EXPECT_EQ(control->GetImrShadow(), 0x8005u);
    EXPECT_EQ(control->DisableCauses(0x4), STATUS_DEVICE_REMOVED);
    // The refused disable still records: 0x8005 & ~0x4 = 0x8001.
    EXPECT_EQ(control->GetImrShadow(), 0x8001u);
    EXPECT_TRUE(Log().Empty());
    // A refusal writes nothing and reaches no log sink; its only trace is a warning.
    EXPECT_TRUE(sink->calls.empty());
    // Each warning carries the filtered causes, the register it would have written, and the
    // NTSTATUS sign-extended to 64 bits.
    EXPECT_EQ(RefusalWarnings(), (std::vector<std::vector<uint64_t>>{
                                     {0x4, kIms, uint64_t(int64_t(STATUS_DEVICE_NOT_READY))},
                                     {0x8001, kIms, uint64_t(int64_t(STATUS_DEVICE_REMOVED))},
                                     {0x4, kImc, uint64_t(int64_t(STATUS_DEVICE_REMOVED))}}));
}

TEST_F(BrennHardwareInterruptControlTest, MaskAndUnmaskWriteTheValidCausesWithoutTheStateCheckOrTheRecord)
{
    // The window is unavailable, yet both writes below still happen.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    control->MaskCauses(0x80000004);
    control->UnmaskCauses(0xFFFFFFFF);
    // The mask request 0x80000004 reaches IMC as 0x4, and the unmask request 0xFFFFFFFF reaches
    // IMS as exactly kValidCauses.
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{kImc, 0x4, AccessKind::Write},
                                                            {kIms, kValidCauses, AccessKind::Write}}));
    // Neither call touched the shadow, which stays at its initial 0.
    EXPECT_EQ(control->GetImrShadow(), 0u);
}

TEST_F(BrennHardwareInterruptControlTest, ReadCausesReturnsTheCauseWordAndRemembersIt)
{
    ASSERT_EQ(control->EnableCauses(0x4), STATUS_SUCCESS);
    Unit().RaiseCauses(0x4);
    // ReadCauses returns the raw word, top bit included, and stores that same word as the ICR
    // shadow.
    EXPECT_EQ(control->ReadCauses(), 0x80000004u);
    EXPECT_EQ(control->GetIcrShadow(), 0x80000004u);
    // The read acknowledged the asserted causes.
    EXPECT_EQ(control->ReadCauses(), 0u);
    // The shadow is overwritten on every read, so a read with no causes leaves it at 0.
    EXPECT_EQ(control->GetIcrShadow(), 0u);
}

TEST_F(BrennHardwareInterruptControlTest, CauseWordOfAGoneDeviceReadsAsNoCause)
{
    ASSERT_EQ(control->EnableCauses(0x4), STATUS_SUCCESS);
    Unit().RaiseCauses(0x4);
    ASSERT_EQ(control->ReadCauses(), 0x80000004u);
    controller->Registers().ForceAllOnes(kIcr);
    // A read of all ones is treated as no cause at all, both in the return value and in the
    // shadow.
    EXPECT_EQ(control->ReadCauses(), 0u);
    EXPECT_EQ(control->GetIcrShadow(), 0u);
}

TEST_F(BrennHardwareInterruptControlTest, ClearCausesWritesTheWordAsGivenWhateverTheValidCauses)
{
    Unit().RaiseCauses(0x00010000);  // not one of this object's causes
    // ClearCauses applies no valid-cause filter: 0x7FFFFFFF is written verbatim and clears the
    // unrelated 0x10000 cause too.
    EXPECT_EQ(control->ClearCauses(0x7FFFFFFF), STATUS_SUCCESS);
    EXPECT_EQ(Log().Entries(), (std::vector<RegisterAccess>{{kIcr, 0x7FFFFFFF, AccessKind::Write}}));
    EXPECT_EQ(Unit().Causes(), 0u);
}

TEST_F(BrennHardwareInterruptControlTest, InterruptPathNeitherAllocatesNorTraces)
{
    ASSERT_EQ(control->EnableCauses(0x4), STATUS_SUCCESS);
    Unit().RaiseCauses(0x4);
    // Every flag at every level is on, so any trace call on this path would show up.
    platform::trace::Start(0xFFFFFFFF, 0xFF);
    // Pool allocation counter sampled before the path and compared after it.
    const uint64_t allocations = platform::pool::AllocationSequence();
    const ULONG causes = control->ReadCauses();
    control->MaskCauses(causes);
    control->UnmaskCauses(causes);
    EXPECT_EQ(control->ClearCauses(0x7FFFFFFF), STATUS_SUCCESS);
    EXPECT_EQ(platform::pool::AllocationSequence(), allocations);
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
    EXPECT_TRUE(platform::trace::RecordedMessages().empty());
}

TEST_F(BrennHardwareInterruptControlTest, DumpShowsBothShadowsInHexadecimal)
{
    ASSERT_EQ(control->EnableCauses(0xD8), STATUS_SUCCESS);
    Unit().RaiseCauses(0x80);
    ASSERT_EQ(control->ReadCauses(), 0x80000080u);
    DumpRecorder writer;
    control->Dump(writer);
    // Dump writes the enable shadow, then the cause shadow, each in uppercase hexadecimal after
    // 0x.
    EXPECT_EQ(writer.text, u"m_ImrShadow = 0xD8\nm_IcrShadow = 0x80000080\n");
}

TEST_F(BrennHardwareInterruptControlTest, BindWithoutAnAccessorIsReported)
{
    // A second, unbound control, so the fixture's bound one stays untouched.
    BrennHardwareInterruptControl other(root.get(), kIcr, kIcs, kIms, kImc, kIam, kValidCauses);
    EXPECT_EQ(other.Bind(kstd::SharedPointer<MemoryMappedIoAccessor>()), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].message, u"mmioAccessor is null");
    // The report carries the binding file's number, 120.
    EXPECT_EQ(sink->calls[0].fileNumber, 120u);
}

}  // namespace
