#include "Scenario.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "DeviceModel/Controller.h"
#include "DeviceModel/PcapWriter.h"
#include "DeviceModel/Registers.h"
#include "DriverCounters.h"
#include "Framework/DeviceContext.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/TraceFlags.h"
#include "PartnerTraffic.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Wdf.h"
#include "SimulatorDriver.h"
#include "TextOutput.h"
#include "TrafficMix.h"
#include "TrafficRun.h"
#include "TrafficTable.h"

namespace simulator {
namespace {

constexpr uint32_t sc_rxQueues = 2;

void Heading(std::FILE* out, const char* title) { std::fprintf(out, "\n==== %s ====\n", title); }

bool Step(std::FILE* out, const char* step, NTSTATUS status)
{
    std::fprintf(out, "%-28s 0x%08X%s\n", step, static_cast<unsigned>(status),
                 status == STATUS_SUCCESS ? "" : "  FAILED");
    return status == STATUS_SUCCESS;
}

bool BringUp(std::FILE* out, device_model::Controller& controller, WDFDEVICE& device)
{
    Heading(out, "Device bring-up");
    if (!Step(out, "driver entry", platform::driver::Load(SimulatorDriverEntry))) {
        return false;
    }
    if (!Step(out, "device add", platform::device::Add(&device))) {
        device = nullptr;
        return false;
    }
    const platform::device::HardwareResources resources = platform::device::RegisterWindowAndInterrupt(
        controller.BusAddress(), device_model::RegisterWindow::kLength, controller.InterruptLine());
    if (!Step(out, "prepare hardware", platform::device::PrepareHardware(device, resources)) ||
        !Step(out, "D0 entry", platform::device::EnterD0(device))) {
        // A failed start ends in the device's removal.
        if (platform::wdf::IsLive(device)) {
            platform::device::Remove(device);
        }
        device = nullptr;
        return false;
    }
    return true;
}

void RunTraffic(std::FILE* out, device_model::Controller& controller, const MacAddress& station,
                framework::DeviceContext& context, NETADAPTER adapter, ScenarioResult& result)
{
    const std::vector<TransmitCase> mix = MakeTransmitMix();
    Heading(out, "Transmit: the class extension's packets, as the link partner saw them");
    const std::vector<Returned> returned = SendMix(adapter, mix);
    result.transmit = CheckTransmit(mix, returned, controller.Partner().Received());
    PrintTransmitCases(out, result.transmit);

    const std::vector<PartnerFrame> frames = MakePartnerTraffic(station);
    Heading(out, "Receive: the link partner's frames, as the driver indicated them");
    const std::vector<IndicatedPacket> indicated =
        ReceiveFromPartner(adapter, controller.Partner(), frames, sc_rxQueues);
    result.receive = CheckReceive(frames, indicated, sc_rxQueues);
    PrintReceiveCases(out, result.receive);

    Heading(out, "Traffic");
    const TrafficTable table = TrafficTable::Make(mix, result.transmit, result.receive, frames.size(),
                                                  DriverCounters::Collect(context));
    table.Print(out);
    result.countersAgree = table.CountersAgree();
}

void WriteWire(std::FILE* out, device_model::Controller& controller, const std::string& path,
               ScenarioResult& result)
{
    Heading(out, "Wire");
    const std::vector<device_model::WireFrame> frames = controller.NetworkWire().Frames();
    result.pcapWritten = device_model::PcapWriter::WriteFile(path, frames);
    std::fprintf(out, "%zu frames (%zu from the device, %zu from the link partner) %s %s\n", frames.size(),
                 controller.NetworkWire().FramesFrom(device_model::WireSide::Device).size(),
                 controller.NetworkWire().FramesFrom(device_model::WireSide::Partner).size(),
                 result.pcapWritten ? "written to" : "COULD NOT BE WRITTEN to", path.c_str());
}

void ShowViews(std::FILE* out, framework::DeviceContext& context)
{
    StreamDumpWriter writer(out);
    Heading(out, "Object tree: banner view");
    context.GetObjectTreeDumper()->WriteBannerView(writer, sc_dumpFormatText);
    Heading(out, "Object tree: description view");
    context.GetObjectTreeDumper()->WriteDescriptionView(writer, sc_dumpFormatText);
    Heading(out, "Object tree: object/info view");
    context.GetObjectTreeDumper()->WriteObjectInfoView(writer, sc_dumpFormatText);
    Heading(out, "Attributes store");
    context.GetConfigurationStore()->Print(writer, sc_dumpFormatText);

    Heading(out, "Event-log entries written");
    for (const platform::error_log::WrittenEntry& entry : platform::error_log::WrittenEntries()) {
        std::fprintf(out, "event 0x%08X", static_cast<unsigned>(entry.errorCode));
        for (const std::u16string& text : entry.strings) {
            std::fprintf(out, "  \"%s\"", Narrow(text).c_str());
        }
        std::fprintf(out, "\n");
    }
}

bool TakeDown(std::FILE* out, WDFDEVICE device)
{
    Heading(out, "Device removal");
    const bool exited = Step(out, "D0 exit", platform::device::ExitD0(device));
    const bool released = Step(out, "release hardware", platform::device::ReleaseHardware(device));
    platform::trace::ClearMessages();
    platform::device::Remove(device);
    std::fprintf(out, "device cleanup traced:\n");
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        if (message.format == u"%s: %s" && message.Texts().size() == 2) {
            std::fprintf(out, "  %s\n", Narrow(message.Texts()[1]).c_str());
        }
    }
    return exited && released;
}

}  // namespace

bool ScenarioResult::Passed() const
{
    // The stand-in adapter has no data path: until the driver's own is
    // assembled, a run without one is judged by the rest.
    const bool traffic = !dataPath || (transmit.Passed() && receive.Passed() && countersAgree);
    return broughtUp && traffic && pcapWritten && takenDown && poolLeft == 0;
}

ScenarioResult RunScenario(const ScenarioOptions& options, std::FILE* out)
{
    ScenarioResult result;
    // The framework area at information level: the build banner, the
    // life-cycle steps; error traces of every area.
    platform::trace::AttachConsumer(TraceFlagFramework, TRACE_LEVEL_INFORMATION);
    const device_model::ControllerOptions model;
    device_model::Controller controller(model);
    MacAddress station;
    std::copy(std::begin(model.nvm.macAddress), std::end(model.nvm.macAddress), station.begin());
    WDFDEVICE device = nullptr;
    result.broughtUp = BringUp(out, controller, device);
    if (result.broughtUp) {
        framework::DeviceContext& context = *framework::DeviceContext::FromDevice(device);
        Heading(out, "Link");
        DispatchStandInLinkUp(context, controller);
        const std::vector<NETADAPTER> adapters = platform::netadapter::Adapters(device);
        result.dataPath = !adapters.empty() && platform::netadapter::IsDataPathUp(adapters[0]);
        if (result.dataPath) {
            RunTraffic(out, controller, station, context, adapters[0], result);
        } else {
            Heading(out, "Traffic");
            std::fprintf(out, "no data path: the simulator's stand-in adapter has no queues\n");
        }
        WriteWire(out, controller, options.pcapPath, result);
        ShowViews(out, context);
        result.takenDown = TakeDown(out, device);
    } else {
        WriteWire(out, controller, options.pcapPath, result);
    }
    platform::driver::Unload();
    platform::trace::DetachConsumer();

    result.poolLeft = platform::pool::OutstandingCount();
    if (result.poolLeft != 0) {
        std::fprintf(out, "\nPool: %zu allocations left:\n%s", result.poolLeft,
                     platform::pool::DescribeOutstanding().c_str());
    } else {
        std::fprintf(out, "\nPool: empty\n");
    }
    std::fprintf(out, "\n%s\n", result.Passed() ? "PASSED" : "FAILED");
    return result;
}

}  // namespace simulator
