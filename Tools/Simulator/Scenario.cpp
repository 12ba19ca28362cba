/*
 * Runs the simulator's scenario from end to end. First it opens the capture and dump so that an
 * unwritable path stops the run before it starts. Then, under a driver harness, it brings the
 * device up, checks the adapter, grants offloads and receive settings, brings the link up, sends
 * traffic both ways, writes the wire's frames and removes the device. Each stage runs only when
 * the one before it succeeded, and ScenarioResult's flags record how far the run got for Failures
 * to turn into messages. The dump text is buffered and written after the harness is gone, and the
 * summary is printed last.
 */
#include "Scenario.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "DeviceModel/PcapWriter.h"
#include "DriverCounters.h"
#include "Framework/DeviceContext.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/TraceFlags.h"
#include "OutputFile.h"
#include "PartnerTraffic.h"
#include "ReceiveSettings.h"
#include "SimulatorOptions.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/DriverHarness.h"
#include "TextOutput.h"
#include "TrafficMix.h"
#include "TrafficRun.h"
#include "TrafficTable.h"

namespace simulator {
namespace {

// One constant serves the registry keywords, the receive settings and the receive check, so all
// three agree on the queue count.
constexpr uint32_t sc_rxQueues = 2;
// How long the link may take to come up, and the steps the clock takes meanwhile.
constexpr uint64_t sc_linkWaitMilliseconds = 10000;
// At most 1000 clock steps of 10 ms before giving up.
constexpr uint64_t sc_linkStepMilliseconds = 10;

// Prints every step with its status, failed or not, in a 28-character column.
bool Step(std::FILE* out, const char* step, NTSTATUS status)
{
    std::fprintf(out, "%-28s 0x%08X%s\n", step, static_cast<unsigned>(status),
                 status == STATUS_SUCCESS ? "" : "  FAILED");
    return status == STATUS_SUCCESS;
}

std::string AddressText(const NET_ADAPTER_LINK_LAYER_ADDRESS& address)
{
    std::string text;
    char octet[4];
    for (USHORT i = 0; i < address.Length; ++i) {
        // Four bytes hold a colon, two hex digits and the terminator; for example, a 6-byte
        // address prints as 02:00:00:00:00:02.
        std::snprintf(octet, sizeof(octet), i == 0 ? "%02X" : ":%02X", address.Address[i]);
        text += octet;
    }
    // A zero-length address prints "(none)" instead of an empty string.
    return address.Length == 0 ? "(none)" : text;
}

bool BringUp(std::FILE* out, testing_support::DriverHarness& harness)
{
    Heading(out, "Device bring-up");
    // The && chain stops at the first failing step, so later steps are neither run nor printed.
    return Step(out, "driver entry", harness.Load()) && Step(out, "device add", harness.AddDevice()) &&
           Step(out, "prepare hardware", harness.PrepareHardware()) && Step(out, "D0 entry", harness.EnterD0());
}

// What the driver told the class extension, and its data path. False without one.
bool ShowAdapter(std::FILE* out, NETADAPTER adapter, MacAddress& station)
{
    Heading(out, "The adapter as the class extension sees it");
    if (adapter == nullptr || !platform::netadapter::IsDataPathUp(adapter)) {
        std::fprintf(out, "no adapter with its data path  FAILED\n");
        return false;
    }
    const platform::netadapter::Capabilities capabilities = platform::netadapter::GetCapabilities(adapter);
    std::fprintf(out, "permanent address %s, current address %s, MTU %u\n",
                 AddressText(capabilities.permanentAddress).c_str(), AddressText(capabilities.currentAddress).c_str(),
                 static_cast<unsigned>(capabilities.mtuSize));
    std::fprintf(out, "transmit queues:");
    // Queue ids are listed from 0 up to the first id that has no queue.
    for (ULONG id = 0; platform::netadapter::TxQueue(adapter, id) != nullptr; ++id) {
        std::fprintf(out, " %u", static_cast<unsigned>(id));
    }
    std::fprintf(out, "; receive queues:");
    for (ULONG id = 0; platform::netadapter::RxQueue(adapter, id) != nullptr; ++id) {
        std::fprintf(out, " %u", static_cast<unsigned>(id));
    }
    std::fprintf(out, "\n");
    // The station address must be exactly 6 bytes; it becomes the destination of the partner's
    // frames and is passed to the transmit mix.
    if (capabilities.currentAddress.Length != station.size()) {
        std::fprintf(out, "no current address  FAILED\n");
        return false;
    }
    std::copy(capabilities.currentAddress.Address, capabilities.currentAddress.Address + station.size(),
              station.begin());
    // A data path here needs transmit queue 0; receive queues are only listed.
    return platform::netadapter::TxQueue(adapter, 0) != nullptr;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

// The operating system asks for every checksum offload both ways and for
// large sends over IPv4 and IPv6; the class extension grants what the adapter
// announced and tells the adapter. Shows what was granted.
void RequestOffloads(std::FILE* out, NETADAPTER adapter)
{
    const platform::netadapter::ChecksumRequest tx =
        platform::netadapter::RequestTxChecksum(adapter, {true, true, true});
    const platform::netadapter::ChecksumRequest rx =
        platform::netadapter::RequestRxChecksum(adapter, {true, true, true});
    // Only what the class extension granted is printed, whatever the request asked for.
    const platform::netadapter::GsoRequest gso = platform::netadapter::RequestGso(adapter, {true, true, false, false});
    std::fprintf(out, "offloads granted: transmit checksums IPv4 %s, TCP %s, UDP %s; receive checksums IPv4 %s, "
                      "TCP %s, UDP %s; LSO IPv4 %s, IPv6 %s\n",
                 OnOff(tx.ipv4), OnOff(tx.tcp), OnOff(tx.udp), OnOff(rx.ipv4), OnOff(rx.tcp), OnOff(rx.udp),
                 OnOff(gso.lsoIpv4), OnOff(gso.lsoIpv6));
}

const char* ConnectText(NET_IF_MEDIA_CONNECT_STATE state)
{
    return state == MediaConnectStateConnected      ? "connected"
           : state == MediaConnectStateDisconnected ? "disconnected"
                                                    : "unknown";
}

const char* DuplexText(NET_IF_MEDIA_DUPLEX_STATE duplex)
{
    return duplex == MediaDuplexStateFull ? "full" : duplex == MediaDuplexStateHalf ? "half" : "unknown";
}

// The link partner plugs in; the clock runs until the driver reports the link up.
bool BringLinkUp(std::FILE* out, testing_support::DriverHarness& harness)
{
    Heading(out, "Link");
    // Before the start (not known yet) and at D0 entry (no partner yet).
    size_t shown = 0;
    for (const NET_ADAPTER_LINK_STATE& state : harness.LinkStates()) {
        std::fprintf(out, "at bring-up: reported %s\n", ConnectText(state.MediaConnectState));
        ++shown;
    }
    // The elapsed time is divided by 10000 to give milliseconds, so the clock counts 100 ns ticks.
    const uint64_t start = platform::clock::Now();
    harness.Controller().Phy().ConnectPartner();
    std::fprintf(out, "link partner connected (10/100/1000 full, pause); auto-negotiation runs\n");
    bool up = false;
    // Ends at the step that sees a connected state, or after 10000 ms; every state reported in
    // that step is still printed.
    for (uint64_t waited = 0; waited < sc_linkWaitMilliseconds && !up; waited += sc_linkStepMilliseconds) {
        harness.RunFor(sc_linkStepMilliseconds);
        const std::vector<NET_ADAPTER_LINK_STATE> states = harness.LinkStates();
        for (; shown < states.size(); ++shown) {
            const NET_ADAPTER_LINK_STATE& state = states[shown];
            std::fprintf(out, "after %4llu ms: reported %s", static_cast<unsigned long long>(
                                                                 (platform::clock::Now() - start) / 10000),
                         ConnectText(state.MediaConnectState));
            if (state.MediaConnectState == MediaConnectStateConnected) {
                // TxLinkSpeed is in bits per second: 1,000,000,000 prints as 1000 Mb/s.
                std::fprintf(out, ", %llu Mb/s, %s duplex, pause type %u, auto-negotiation flags 0x%X",
                             static_cast<unsigned long long>(state.TxLinkSpeed / 1000000),
                             DuplexText(state.MediaDuplexState), static_cast<unsigned>(state.SupportedPauseFunctions),
                             static_cast<unsigned>(state.AutoNegotiationFlags));
                up = true;
            }
            std::fprintf(out, "\n");
        }
    }
    if (!up) {
        std::fprintf(out, "the link did not come up  FAILED\n");
    }
    return up;
}

// The traffic's table, for the end of the run.
TrafficTable RunTraffic(std::FILE* out, testing_support::DriverHarness& harness, const MacAddress& station,
                        ScenarioResult& result)
{
    device_model::Controller& controller = harness.Controller();
    const std::vector<TransmitCase> mix = MakeTransmitMix(station);
    Heading(out, "Transmit: the class extension's packets, as the link partner saw them");
    // Transmit runs first, then receive; each direction's check goes into `result` before the
    // table is built from both.
    const std::vector<Returned> returned = SendMix(harness.Adapter(), mix);
    result.transmit = CheckTransmit(mix, returned, controller.Partner().Received());
    PrintTransmitCases(out, result.transmit);

    const std::vector<PartnerFrame> frames = MakePartnerTraffic(station);
    Heading(out, "Receive: the link partner's frames, as the driver indicated them");
    const std::vector<IndicatedPacket> indicated =
        ReceiveFromPartner(harness.Adapter(), controller.Partner(), frames, sc_rxQueues);
    result.receive = CheckReceive(frames, indicated, sc_rxQueues);
    PrintReceiveCases(out, result.receive);
    // This is only reported; Failures does not count an empty queue.
    for (size_t queue = 0; queue < result.receive.perQueue.size(); ++queue) {
        if (result.receive.perQueue[queue] == 0) {
            std::fprintf(out, "receive queue %zu got no frame: the indirection table sent no flow there\n", queue);
        }
    }

    // The driver's counters are collected after both directions have run, so they can be compared
    // with the whole traffic.
    const TrafficTable table = TrafficTable::Make(mix, result.transmit, result.receive, frames.size(),
                                                  DriverCounters::Collect(*harness.Context()));
    result.countersAgree = table.CountersAgree();
    return table;
}

// The wire's frames into the capture; what became of them, for the end of the run.
std::string WriteWire(device_model::Controller& controller, OutputFile& capture, ScenarioResult& result)
{
    const std::vector<device_model::WireFrame> frames = controller.NetworkWire().Frames();
    const std::vector<uint8_t> bytes = device_model::PcapWriter::Encode(frames);
    // Called even when the link never came up, so the capture is written whenever the files could
    // be opened.
    result.pcapWritten = capture.Write(bytes.data(), bytes.size(), result.pcapError);
    // 128 bytes hold the text with three counts.
    char counts[128];
    std::snprintf(counts, sizeof(counts), "%zu frames (%zu from the device, %zu from the link partner)", frames.size(),
                  controller.NetworkWire().FramesFrom(device_model::WireSide::Device).size(),
                  controller.NetworkWire().FramesFrom(device_model::WireSide::Partner).size());
    return result.pcapWritten ? std::string(counts) + " written to " + capture.Path() +
                                    " (it opens in Wireshark, or: tshark -r " + ShellQuoted(capture.Path()) + ")"
                              : std::string(counts) + " NOT WRITTEN: " + result.pcapError;
}

// The object tree's views, the attributes store and the event-log entries
// written, to `out`; the entries also for the run's summary.
std::vector<platform::error_log::WrittenEntry> ShowViews(std::FILE* out, framework::DeviceContext& context)
{
    StreamDumpWriter writer(out);
    Heading(out, sc_bannerViewTitle);
    context.GetObjectTreeDumper()->WriteBannerView(writer, sc_dumpFormatText);
    Heading(out, sc_descriptionViewTitle);
    context.GetObjectTreeDumper()->WriteDescriptionView(writer, sc_dumpFormatText);
    Heading(out, sc_objectInfoViewTitle);
    context.GetObjectTreeDumper()->WriteObjectInfoView(writer, sc_dumpFormatText);
    Heading(out, sc_attributesStoreTitle);
    context.GetConfigurationStore()->Print(writer, sc_dumpFormatText);

    Heading(out, sc_eventLogTitle);
    const std::vector<platform::error_log::WrittenEntry> entries = platform::error_log::WrittenEntries();
    for (const platform::error_log::WrittenEntry& entry : entries) {
        std::fprintf(out, "event 0x%08X", static_cast<unsigned>(entry.errorCode));
        for (const std::u16string& text : entry.strings) {
            std::fprintf(out, "  \"%s\"", Narrow(text).c_str());
        }
        std::fprintf(out, "\n");
    }
    return entries;
}

// "WHAT at line N", or nothing for a part the dump does not hold (line 0).
std::string At(const std::string& what, size_t line)
{
    return line == 0 ? std::string() : what + " at line " + std::to_string(line);
}

// The parts given, after `lead` and separated by commas, as a line of its
// own; nothing when there is none.
void ShowParts(std::FILE* out, const char* lead, std::initializer_list<std::string> parts)
{
    std::string line;
    for (const std::string& part : parts) {
        if (!part.empty()) {
            // The first non-empty part follows `lead` and later ones follow ", ", so empty parts
            // leave no stray commas.
            line += (line.empty() ? lead : ", ") + part;
        }
    }
    if (!line.empty()) {
        std::fprintf(out, "  %s\n", line.c_str());
    }
}

// Where in the dump its parts stand: the object tree's views (the component
// log first in the banner view), then the rest.
void ShowDumpSections(std::FILE* out, const DumpSections& sections)
{
    std::string banner = At("banner view", sections.bannerView);
    // The component log's line is added only when the banner view was found.
    if (!banner.empty() && sections.componentLog != 0) {
        banner += " (its component log, \"" + std::string(sc_componentLogNode) + "\", at line " +
                  std::to_string(sections.componentLog) + ")";
    }
    ShowParts(out, "the object tree: ",
              {banner, At("description view", sections.descriptionView),
               At("object/info view", sections.objectInfoView)});
    ShowParts(out, "", {At("the attributes store", sections.attributesStore),
                        At("the event-log entries", sections.eventLog),
                        At("the device cleanup's trace", sections.cleanupTrace)});
}

// Each event-log entry written, its code and beside it what it means.
void ShowEventLog(std::FILE* out, const std::vector<platform::error_log::WrittenEntry>& entries)
{
    if (entries.empty()) {
        std::fprintf(out, "event log: no entry written\n");
        return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // The continuation lines are indented 11 spaces, the length of "event log: ", so the codes
        // line up.
        std::fprintf(out, "%s0x%08X  %s\n", i == 0 ? "event log: " : "           ",
                     static_cast<unsigned>(entries[i].errorCode), EventLogMeaning(entries[i]).c_str());
    }
}

// The removal's steps to `out`, what the device cleanup traced to `dump`.
bool TakeDown(std::FILE* out, std::FILE* dump, testing_support::DriverHarness& harness)
{
    Heading(out, "Device removal");
    // Both steps run even when D0 exit fails, so hardware is always released.
    const bool exited = Step(out, "D0 exit", harness.ExitD0());
    const bool released = Step(out, "release hardware", harness.ReleaseHardware());
    // Cleared so that only the messages traced while Remove runs are collected below.
    platform::trace::ClearMessages();
    harness.Remove();
    Heading(dump, sc_cleanupTraceTitle);
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        // Only "%s: %s" messages with two texts are kept, and only the second text is printed.
        if (message.format == u"%s: %s" && message.Texts().size() == 2) {
            std::fprintf(dump, "  %s\n", Narrow(message.Texts()[1]).c_str());
        }
    }
    harness.Unload();
    std::fprintf(out, "device removed, driver unloaded; the device cleanup's trace is in the dump\n");
    // Remove and Unload give no status, so only the first two steps decide the result.
    return exited && released;
}

// How many of the outcomes are not right.
template <typename Outcome>
size_t Wrong(const std::vector<Outcome>& outcomes)
{
    return static_cast<size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& outcome) { return !outcome.ok; }));
}

}  // namespace

std::vector<std::string> ScenarioResult::Failures() const
{
    std::vector<std::string> failures;
    const auto fail = [&](bool ok, const std::string& text) {
        if (!ok) {
            failures.push_back(text);
        }
    };
    // Each later check is also met when an earlier stage failed, so a failure is reported once: a
    // failed bring-up leaves dataPath false, but "no data path" is not added.
    fail(broughtUp, "a bring-up step failed");
    fail(!broughtUp || dataPath, "the adapter has no data path");
    fail(!dataPath || linkUp, "the link did not come up");
    // Traffic checks count only when traffic was run.
    if (linkUp) {
        const size_t sentWrong = Wrong(transmit.cases);
        fail(sentWrong == 0, std::to_string(sentWrong) + " of " + std::to_string(transmit.cases.size()) +
                                 " packets not sent as they should have been");
        fail(transmit.extraFrames == 0, std::to_string(transmit.extraFrames) + " frames on the wire nobody sent");
        const size_t receivedWrong = Wrong(receive.frames);
        fail(receivedWrong == 0, std::to_string(receivedWrong) + " of " + std::to_string(receive.frames.size()) +
                                     " of the link partner's frames lost or corrupted");
        fail(receive.strayPackets == 0,
             std::to_string(receive.strayPackets) + " packets indicated that the link partner never sent");
        fail(countersAgree, "a driver's counter disagrees with the traffic");
    }
    // The file's own error text serves as the failure message.
    fail(pcapWritten, pcapError);
    fail(dumpWritten, dumpError);
    fail(!broughtUp || takenDown, "a removal step failed");
    fail(poolLeft == 0, std::to_string(poolLeft) + " allocations left in the pool");
    return failures;
}

// A refused run never passes, even though its flags would give no failure messages.
bool ScenarioResult::Passed() const { return !refused && Failures().empty(); }

// 2 when the files could not be opened, 1 when the run failed, 0 when it passed.
int ScenarioResult::ExitStatus() const { return refused ? 2 : Passed() ? 0 : 1; }

ScenarioResult RunScenario(const ScenarioOptions& options, std::FILE* out)
{
    ScenarioResult result;
    // Both files can be written, or the run is not made.
    OutputFile capture("the capture");
    OutputFile dump("the dump");
    std::string refusal;
    // The dump is not opened when the capture fails, so `refusal` holds the first reason; on
    // return both OutputFile destructors give up what they opened.
    if (!capture.Open(options.pcapPath, refusal) || !dump.Open(options.dumpPath, refusal)) {
        std::fprintf(options.errors, "DriverSimulator: %s\n", refusal.c_str());
        result.refused = true;
        return result;
    }
    // The dump is built in memory because its file is written only after the harness has been
    // destroyed.
    TextBuffer dumpText;
    std::vector<platform::error_log::WrittenEntry> eventLog;
    std::string wire;
    TrafficTable table;
    // The framework area at information level: the build banner, the
    // life-cycle steps; error traces of every area.
    platform::trace::AttachConsumer(TraceFlagFramework, TRACE_LEVEL_INFORMATION);
    {
        // Scoped so the harness is destroyed before tracing stops and the pool is counted.
        testing_support::DriverHarness harness;
        // Before BringUp, because the keywords must be in place before device add.
        InstallReceiveScalingKeywords(sc_rxQueues);
        result.broughtUp = BringUp(out, harness);
        // Zeroed; ShowAdapter fills it in.
        MacAddress station{};
        if (result.broughtUp) {
            result.dataPath = ShowAdapter(out, harness.Adapter(), station);
        }
        if (result.dataPath) {
            RequestOffloads(out, harness.Adapter());
            // A refused receive setting also counts as no data path, so the link is not brought
            // up.
            result.dataPath = ApplyReceiveSettings(out, harness.Adapter(), sc_rxQueues);
        }
        if (result.dataPath) {
            result.linkUp = BringLinkUp(out, harness);
        }
        if (result.linkUp) {
            table = RunTraffic(out, harness, station, result);
        }
        // Runs whatever happened before, so even a failed run writes its capture.
        wire = WriteWire(harness.Controller(), capture, result);
        if (result.broughtUp) {
            eventLog = ShowViews(dumpText.Stream(), *harness.Context());
            result.takenDown = TakeDown(out, dumpText.Stream(), harness);
        } else {
            // No dump to show them in: the summary still tells what a failed
            // bring-up wrote.
            eventLog = platform::error_log::WrittenEntries();
        }
        // A start that failed has removed the device already; the rest goes here.
        harness.TakeDown();
    }
    platform::trace::DetachConsumer();

    // Read after the harness scope, so anything its destruction freed is not counted as left.
    result.poolLeft = platform::pool::OutstandingCount();
    const std::string dumped = dumpText.Text();
    result.dumpWritten = dump.Write(dumped.data(), dumped.size(), result.dumpError);

    // The outcome last, where it is seen without scrolling.
    if (result.linkUp) {
        Heading(out, "Traffic");
        table.Print(out);
    }
    Heading(out, "Result");
    std::fprintf(out, "wire: %s\n", wire.c_str());
    if (result.dumpWritten) {
        // ", empty" is added when nothing was buffered, as after a failed bring-up, which shows no
        // views.
        std::fprintf(out, "dump: written to %s%s\n", dump.Path().c_str(), dumped.empty() ? ", empty" : "");
        ShowDumpSections(out, FindDumpSections(dumped));
    } else {
        std::fprintf(out, "dump: NOT WRITTEN: %s\n", result.dumpError.c_str());
    }
    ShowEventLog(out, eventLog);
    if (result.poolLeft != 0) {
        std::fprintf(out, "pool: %zu allocations left:\n%s", result.poolLeft,
                     platform::pool::DescribeOutstanding().c_str());
    } else {
        std::fprintf(out, "pool: empty\n");
    }
    // Write errors also go to the error stream, not just to the output.
    for (const std::string* error : {&result.pcapError, &result.dumpError}) {
        if (!error->empty()) {
            std::fprintf(options.errors, "DriverSimulator: %s\n", error->c_str());
        }
    }
    const std::vector<std::string> failures = result.Failures();
    if (failures.empty()) {
        std::fprintf(out, "\nPASSED\n");
    } else {
        std::fprintf(out, "\nFAILED:");
        for (size_t i = 0; i < failures.size(); ++i) {
            // The failures are joined on one line: "FAILED: first; second".
            std::fprintf(out, "%s %s", i == 0 ? "" : ";", failures[i].c_str());
        }
        std::fprintf(out, "\n");
    }
    // Flushed so the whole summary is out before the caller acts on the result.
    std::fflush(out);
    return result;
}

}  // namespace simulator
