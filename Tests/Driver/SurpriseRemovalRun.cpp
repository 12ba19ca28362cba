/*
 * Runs one scenario with the controller removed before a chosen register access and gathers every
 * fault the run shows as text in its result; Sweep repeats it for each access the undisturbed run
 * counts, and FirstAccess searches that run's register log. Run resets the platform, builds a
 * harness, sets it up, hooks a recorder to the component log and arms the removal. It then runs
 * the steps, lets the device run on, delivers the framework's surprise removal and takes the
 * device down. DMA and I/O error log checks follow, and the pool and framework object checks come
 * only after the harness scope ends, so its teardown counts too.
 */
#include "SurpriseRemovalRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "ObjectTree/LogListener.h"
#include "ObjectTree/LogSink.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Reset.h"
#include "Platform/Testing/Wdf.h"
#include "StandardLibrary/PoolTag.h"

namespace driver_testing {
namespace {

std::string Narrow(const kstd::WString& text)
{
    std::string narrow;
    for (SIZE_T i = 0; i < text.GetLength(); ++i) {
        const WCHAR c = text.GetBuffer()[i];
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

std::string Hex(uint64_t value)
{
    // Upper-case hex with 0x: the largest 64-bit value needs 18 characters and the terminator,
    // well inside 24.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Every component-log entry of the device, as text, into the run's list
// (which outlives the device and with it the listener).
class ComponentLogRecorder final : public LogListener {
public:
    explicit ComponentLogRecorder(std::vector<std::string>& entries) : m_entries(entries) {}

    void OnLog(LogLevel level, const kstd::SharedPointer<kstd::WString>& source, const kstd::WString& message, ULONG,
               ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        // A missing source prints as '?'; the status goes through ULONG, so an error NTSTATUS
        // shows as its hex bits rather than a negative number.
        m_entries.push_back("level " + std::to_string(level) + " from " + (source ? Narrow(*source) : "?") + ": " +
                            Narrow(message) + " (status " + Hex(static_cast<ULONG>(status)) + ", file " +
                            std::to_string(fileNumber) + ", line " + std::to_string(line) + ")");
    }

private:
    // No copy: entries land straight in Run's list, which Run reads after the harness and the sink
    // are gone.
    std::vector<std::string>& m_entries;
};

constexpr ULONG sc_recorderTag = kstd::MakePoolTag("SRrc");

// Written for a link going down whatever its speed, so every disconnected report expects this one
// code.
constexpr ULONG sc_linkDownEntry = 0xA004001B;

// The event-log entry of a connected report: by speed and duplex.
ULONG LinkUpEntry(const NET_ADAPTER_LINK_STATE& state)
{
    // Speeds are in bits per second; 1 and 2.5 Gb/s give one entry whatever the duplex, and any
    // unlisted speed gives 0 in the expected list.
    const bool full = state.MediaDuplexState == MediaDuplexStateFull;
    switch (state.TxLinkSpeed) {
    case 10000000:
        return full ? 0x60040023 : 0x60040024;
    case 100000000:
        return full ? 0x60040021 : 0x60040022;
    case 1000000000:
        return 0x60040020;
    case 2500000000:
        return 0x60040039;
    default:
        return 0;
    }
}

// The I/O error log entries that the link reports from `first` on write: a
// link gone away is still a link change. Connected and disconnected reports
// each write theirs; an unknown one writes the link-down entry after a
// connected or disconnected report, and nothing after none or an unknown one.
std::vector<ULONG> LinkEntriesOf(const std::vector<NET_ADAPTER_LINK_STATE>& reports, size_t first)
{
    std::vector<ULONG> entries;
    for (size_t i = first; i < reports.size(); ++i) {
        switch (reports[i].MediaConnectState) {
        case MediaConnectStateConnected:
            entries.push_back(LinkUpEntry(reports[i]));
            break;
        case MediaConnectStateDisconnected:
            entries.push_back(sc_linkDownEntry);
            break;
        default:
            // The look back may reach before `first`: with reports connected, unknown and first =
            // 1 the result is the link-down entry alone, while unknown, unknown gives none.
            if (i != 0 && reports[i - 1].MediaConnectState != MediaConnectStateUnknown) {
                entries.push_back(sc_linkDownEntry);
            }
            break;
        }
    }
    return entries;
}

// Space-separated codes, or "none" for an empty list, so a problem shows both sides of the
// comparison.
std::string Codes(const std::vector<ULONG>& codes)
{
    std::string text;
    for (ULONG code : codes) {
        text += (text.empty() ? "" : " ") + Hex(code);
    }
    return text.empty() ? "none" : text;
}

}  // namespace

// The reset comes first so nothing from an earlier run carries over; the pool baseline taken after
// it makes the end check count only what this run left.
RemovalRunResult SurpriseRemovalRun::Run(const RemovalScenario& scenario, uint64_t k, bool keepLog)
{
    RemovalRunResult result;
    // Any text here fails the run; Sweep turns each one into a test failure.
    const auto problem = [&](const std::string& text) { result.problems.push_back(text); };
    platform::ResetAll();
    const size_t poolBaseline = platform::pool::OutstandingCount();
    std::vector<std::string> logEntries;
    {
        // The harness lives only in this block: its destruction before the pool and object checks
        // below is what those checks measure.
        testing_support::DriverHarness harness;
        device_model::Controller& controller = harness.Controller();
        // Kept for the steps only when asked for: it would grow with every run.
        controller.Log().SetEnabled(false);
        // A failed set-up ends the run with one problem and no removal armed; a null context
        // leaves no component log to listen on.
        if (!scenario.setUp(harness) || harness.Context() == nullptr) {
            problem("the set-up failed");
            return result;
        }
        const kstd::SharedPointer<LogSink>& sink = harness.Context()->GetLogSink();
        const auto recorder = kstd::MakeShared<ComponentLogRecorder>(sc_recorderTag, logEntries);
        // A null recorder from MakeShared or a failed AddListener ends the run too, since the
        // component-log check would prove nothing without it.
        if (!sink || !recorder || sink->AddListener(kstd::SharedPointer<LogListener>(recorder)) != STATUS_SUCCESS) {
            problem("no listener on the component log");
            return result;
        }
        // Entries the I/O error log had when the device went: the events of
        // what happened before (the link coming up) are no fault. After it
        // only the link's own entries may come, those of the link reports
        // made after it (the driver finds the link gone: unknown).
        size_t errorLogAtRemoval = 0;
        size_t linkReportsAtRemoval = 0;
        std::vector<NET_ADAPTER_LINK_STATE> linkReports;
        // Counting starts after the set-up, so `accesses` and k both refer to the steps alone;
        // e.g. 40 set-up accesses and k = 1 remove before access 41 of the registers.
        const uint64_t start = controller.Registers().AccessCount();
        result.setUpAccesses = start;
        // The register log starts here, so it holds only the steps' accesses, in the order
        // FirstAccess indexes.
        controller.Log().SetEnabled(keepLog);
        // A driver loop waiting on a removed device stops at this virtual deadline instead of
        // hanging; it is cleared after the take-down.
        platform::clock::SetDeadlineInMilliseconds(sc_virtualTimeBoundMilliseconds);
        if (k != 0) {
            controller.SurpriseRemoveBeforeAccess(k, [&] {
                // Runs at the removal: these counts split what came before it from what must be
                // checked after. If the removal never comes both stay 0.
                errorLogAtRemoval = platform::error_log::WrittenEntries().size();
                linkReportsAtRemoval = harness.LinkStates().size();
            });
        }
        scenario.steps(harness, result.statuses);
        result.accesses = controller.Registers().AccessCount() - start;
        result.log = controller.Log().Entries();
        controller.Log().SetEnabled(false);
        // A k beyond the steps' count leaves the controller in place; Sweep never asks for one,
        // but a direct Run does get this problem.
        if (k != 0 && !controller.Registers().IsRemoved()) {
            problem("the steps made " + std::to_string(result.accesses) + " register accesses: the removal never came");
        }
        for (NTSTATUS status : result.statuses) {
            // Without a removal any failure counts; with one only STATUS_DEVICE_REMOVED is
            // allowed, e.g. k = 3 with statuses success, STATUS_DEVICE_REMOVED passes.
            if (status != STATUS_SUCCESS && (k == 0 || status != STATUS_DEVICE_REMOVED)) {
                problem("a step failed with " + Hex(static_cast<ULONG>(status)));
            }
        }
        // The device runs on until the framework hears of the removal.
        if (harness.IsDeviceLive()) {
            harness.RunFor(sc_runAfterStepsMilliseconds);
        }
        // The adapter's record of its reports goes with the device.
        linkReports = harness.LinkStates();
        // Only for a removal: with k = 0 the device stays for TakeDown, and a device already gone,
        // as after an orderly removal in the steps, needs no delivery.
        if (k != 0 && harness.IsDeviceLive()) {
            platform::device::SurpriseRemove(harness.Device());
        }
        if (k != 0 && harness.IsDeviceLive()) {
            problem("the device is still there after its surprise removal");
        }
        // Taken down before the DMA and error-log reads, so what the driver does while coming down
        // counts in them.
        harness.TakeDown();
        platform::clock::SetDeadline(0);
        if (controller.DmaAccessesSinceRemoval() != 0) {
            problem(std::to_string(controller.DmaAccessesSinceRemoval()) + " DMA transfers after the removal");
        }
        for (const platform::dma::Fault& fault : platform::dma::Faults()) {
            problem(std::string("DMA fault: ") + (fault.write ? "write" : "read") + " of " +
                    std::to_string(fault.length) + " bytes at " + Hex(fault.logicalAddress));
        }
        const std::vector<platform::error_log::WrittenEntry> written = platform::error_log::WrittenEntries();
        std::vector<ULONG> writtenAfterRemoval;
        // With k = 0 nothing is collected and the expected list is empty, so the undisturbed run
        // checks nothing here; if the removal never came, the whole log is compared with every
        // link report.
        for (size_t i = errorLogAtRemoval; k != 0 && i < written.size(); ++i) {
            writtenAfterRemoval.push_back(static_cast<ULONG>(written[i].errorCode));
        }
        const std::vector<ULONG> expected =
            k != 0 ? LinkEntriesOf(linkReports, linkReportsAtRemoval) : std::vector<ULONG>{};
        if (writtenAfterRemoval != expected) {
            problem("I/O error log entries after the removal: " + Codes(writtenAfterRemoval) + ", where the link "
                    "reports after it write " + Codes(expected));
        }
    }
    // Read after the harness block; any component-log entry at all fails a removal.
    for (const std::string& entry : logEntries) {
        problem("component log entry: " + entry);
    }
    if (platform::pool::OutstandingCount() != poolBaseline) {
        problem("pool still allocated:\n" + platform::pool::DescribeOutstanding());
    }
    if (platform::wdf::LiveObjectCount() != 0) {
        problem(std::to_string(platform::wdf::LiveObjectCount()) + " framework objects left");
    }
    return result;
}

uint64_t SurpriseRemovalRun::Sweep(const RemovalScenario& scenario)
{
    // The undisturbed run gives the count and is checked itself; 120 accesses mean runs for k = 1
    // to 120, 121 fresh runs in all.
    const RemovalRunResult undisturbed = Run(scenario, 0);
    for (const std::string& problem : undisturbed.problems) {
        ADD_FAILURE() << scenario.name << ", undisturbed: " << problem;
    }
    for (uint64_t k = 1; k <= undisturbed.accesses; ++k) {
        const RemovalRunResult run = Run(scenario, k);
        for (const std::string& problem : run.problems) {
            ADD_FAILURE() << scenario.name << ", removed before access " << k << " of " << undisturbed.accesses
                          << ": " << problem;
        }
    }
    return undisturbed.accesses;
}

uint64_t SurpriseRemovalRun::FirstAccess(const RemovalScenario& scenario,
                                         const std::function<bool(const device_model::RegisterAccess&)>& matches)
{
    const RemovalRunResult undisturbed = Run(scenario, 0, true);
    // Log entry i is access i + 1, the k Run removes just before; e.g. a match at index 0 returns
    // 1.
    for (size_t i = 0; i < undisturbed.log.size(); ++i) {
        if (matches(undisturbed.log[i])) {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace driver_testing
