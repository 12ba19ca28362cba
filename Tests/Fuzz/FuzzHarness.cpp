#include "FuzzHarness.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <semaphore.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "Driver/ProductVaskDriver.h"
#include "NetAdapter/NetAdapter.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/InterruptLines.h"
#include "Platform/Testing/Pci.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Reset.h"
#include "Platform/Testing/Trace.h"
#include "Support/TxPackets.h"

namespace fuzzing {

namespace {

void CheckNoStrayDma()
{
    const std::vector<platform::dma::Fault> faults = platform::dma::Faults();
    if (!faults.empty()) {
        Finding("the controller reached %zu bytes at logical address 0x%llx (%s), outside every live buffer",
                faults.front().length, static_cast<unsigned long long>(faults.front().logicalAddress),
                faults.front().write ? "a write" : "a read");
    }
}

void CheckPoolBackTo(size_t baseline)
{
    platform::pool::ClearFailures();
    if (platform::pool::OutstandingCount() != baseline) {
        Finding("pool still allocated after the device and the driver went:\n%s",
                platform::pool::DescribeOutstanding().c_str());
    }
}

// A device the inputs of one configuration share, and the pool allocations
// it holds once put back.
struct Kept {
    std::unique_ptr<testing_support::DriverHarness> harness;
    uint32_t slot = 0;
    size_t held = 0;
    uint64_t lastUsed = 0;
    // What a power cycle leaves with the device (the framework spin locks its
    // D0 entry makes, which are the device's children until its removal),
    // and the power cycles it has been through since its boot.
    size_t cycleGrowth = 0;
    uint32_t cycles = 0;
};

// A device that has been through this many power cycles is booted again,
// which gives back what they left with it.
constexpr uint32_t sc_mostCycles = 1024;

// The driver, loaded once, and a device kept for each configuration the
// inputs asked for (the least recently used taken down when they are more
// than sc_mostKept); the pool with every kept device put back.
struct KeptDevices {
    bool loaded = false;
    size_t keptCount = 0;
    uint64_t inputs = 0;
    std::map<BootSettings, Kept> devices;
};

// As many as the platform has register windows.
constexpr size_t sc_mostKept = 8;

// Never destroyed: the devices stay up until the process ends, and nothing
// of the platform runs during the exit's destructors.
KeptDevices& TheKept()
{
    static auto* kept = new KeptDevices;
    return *kept;
}

// What the model recorded of the traffic: the wire's frames, those the
// partner kept and the packets the transmitter dropped, which would otherwise
// grow from input to input.
void ForgetTraffic(testing_support::DriverHarness& harness)
{
    harness.Controller().NetworkWire().Clear();
    harness.Controller().Partner().ForgetReceived();
    (void)harness.Controller().Transmitter(0).TakeErrors();
}

// The bus answers configuration reads and writes from the function attached
// last: the device an input runs on is put there.
void MakeCurrent(Kept& device)
{
    platform::pci::DetachConfigSpace(device.harness->Controller().Config());
    platform::pci::AttachConfigSpace(device.harness->Controller().Config());
}

// The device removed; what it held goes back to the pool with it, or it is
// a finding.
void TakeDown(KeptDevices& kept, std::map<BootSettings, Kept>::iterator device)
{
    Trace("a device taken down");
    MakeCurrent(device->second);
    device->second.harness->TakeDown();
    device->second.harness.reset();
    CheckNoStrayDma();
    platform::pool::ClearFailures();
    const size_t after = platform::pool::OutstandingCount();
    if (after + device->second.held != kept.keptCount) {
        Finding("pool still allocated after the device went:\n%s", platform::pool::DescribeOutstanding().c_str());
    }
    kept.keptCount = after;
    kept.devices.erase(device);
}

// Driver entry on a platform put back to its boot state, once.
void LoadDriver(KeptDevices& kept)
{
    if (kept.loaded) {
        return;
    }
    platform::ResetAll();
    // Nothing reads the driver's trace messages here, and a list of them that
    // grows from input to input would have the fuzzer run each input again
    // to look for a leak.
    platform::trace::SetMessageCapacity(0);
    const NTSTATUS status = platform::driver::Load(DriverEntry);
    if (!NT_SUCCESS(status)) {
        Finding("the driver did not load: 0x%08X", static_cast<unsigned>(status));
    }
    kept.loaded = true;
    kept.keptCount = platform::pool::OutstandingCount();
}

// After a power cycle the link comes back once auto-negotiation has run
// again, as after the boot, and the put-back makes the new queues' state
// what a boot's does. It is not one after a boot: the class extension's new
// queues took their memory from the spare blocks the cycle's destroyed
// queues, transmit and receive, left, none of it as the boot's put-back
// found it.
bool BackFromPowerCycle(testing_support::DriverHarness& harness, KeptDeviceRun::PutBack putBack)
{
    harness.RunFor(testing_support::DriverHarness::sc_autoNegotiationMilliseconds + 100);
    const std::vector<NET_ADAPTER_LINK_STATE> states = harness.LinkStates();
    const bool linked = !states.empty() && states.back().MediaConnectState == MediaConnectStateConnected;
    return linked && putBack(harness, false);
}

// A device added with the settings in the registry (which it reads at device
// add, and which go again once it has), started, its link up and put back.
Kept& Boot(KeptDevices& kept, const BootSettings& settings, KeptDeviceRun::PutBack putBack,
           KeptDeviceRun::PowerCycles cycles)
{
    LoadDriver(kept);
    if (kept.devices.size() >= sc_mostKept) {
        auto oldest = kept.devices.begin();
        for (auto device = kept.devices.begin(); device != kept.devices.end(); ++device) {
            if (device->second.lastUsed < oldest->second.lastUsed) {
                oldest = device;
            }
        }
        TakeDown(kept, oldest);
    }
    // Each its own window and interrupt line: the lowest slot no kept device has.
    uint32_t slot = 0;
    while (std::any_of(kept.devices.begin(), kept.devices.end(),
                       [slot](const auto& device) { return device.second.slot == slot; })) {
        ++slot;
    }
    Trace("a device booted for the inputs of its settings to share (%zu settings, slot %u)", settings.size(), slot);
    const size_t before = platform::pool::OutstandingCount();
    device_model::ControllerOptions options;
    options.busAddress = device_model::RegisterWindow::kDefaultBusAddress + uint64_t{slot} * 0x100000;
    options.interruptLine = platform::interrupts::kDefaultLine + slot;
    Kept& device = kept.devices[settings];
    device.slot = slot;
    device.harness = std::make_unique<testing_support::DriverHarness>(options);
    device.harness->Controller().Log().SetEnabled(false);
    for (const auto& [name, value] : settings) {
        platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, name, value);
    }
    const NTSTATUS status = device.harness->StartDevice();
    for (const auto& [name, value] : settings) {
        platform::registry::RemoveValue(PLUGPLAY_REGKEY_DRIVER, name);
    }
    if (!NT_SUCCESS(status)) {
        Finding("the device did not start: 0x%08X", static_cast<unsigned>(status));
    }
    device.harness->LinkUp();
    if (!putBack(*device.harness, true)) {
        Finding("the device just started cannot be put to the state the inputs start from");
    }
    // A power cycle of its own measures what each leaves with the device.
    if (cycles == KeptDeviceRun::PowerCycles::Some) {
        const size_t beforeCycle = platform::pool::OutstandingCount();
        if (!NT_SUCCESS(device.harness->ExitD0(WdfPowerDeviceD3)) ||
            !NT_SUCCESS(device.harness->EnterD0(WdfPowerDeviceD3)) ||
            !BackFromPowerCycle(*device.harness, putBack)) {
            Finding("the device just started cannot be power-cycled back to the state the inputs start from");
        }
        device.cycleGrowth = platform::pool::OutstandingCount() - beforeCycle;
    }
    ForgetTraffic(*device.harness);
    CheckNoStrayDma();
    kept.keptCount = platform::pool::OutstandingCount();
    device.held = kept.keptCount - before;
    return device;
}

// FNV-1a over what the input observed.
constexpr uint64_t sc_digestStart = 0xCBF29CE484222325ull;
uint64_t g_digest = sc_digestStart;

// The other processor's thread and its one piece of work, handed over and
// back through a semaphore each way: one wake of the other thread and one of
// the hander, where a condition variable under one mutex woke each side again
// for the mutex the other still held (twice the switches, on one core the
// better part of the hand-over's time).
class OtherProcessor {
public:
    OtherProcessor()
    {
        if (sem_init(&m_handed, 0, 0) != 0 || sem_init(&m_done, 0, 0) != 0) {
            std::perror("fuzz harness: the other processor's semaphores");
            std::abort();
        }
        std::thread([this] { Serve(); }).detach();
    }

    void Run(const std::function<void()>& work)
    {
        m_work.store(&work);
        sem_post(&m_handed);
        Wait(m_done);
    }

private:
    static void Wait(sem_t& semaphore)
    {
        while (sem_wait(&semaphore) != 0) {
            // Interrupted by a signal, the post is still to come; anything
            // else would never end.
            if (errno != EINTR) {
                std::perror("fuzz harness: waiting for the other processor");
                std::abort();
            }
        }
    }

    void Serve()
    {
        for (;;) {
            Wait(m_handed);
            (*m_work.load())();
            sem_post(&m_done);
        }
    }

    sem_t m_handed;
    sem_t m_done;
    std::atomic<const std::function<void()>*> m_work{nullptr};
};

}  // namespace

void OnOtherProcessor(const std::function<void()>& work)
{
    // Never destroyed: its thread serves until the process ends.
    static auto* other = new OtherProcessor;
    other->Run(work);
}

void NoLeakScanPerInput(int* argc, char*** argv)
{
    static std::vector<char*> arguments;
    static char noLeakScan[] = "-detect_leaks=0";
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, noLeakScan);
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
}

void Trace(const char* format, ...)
{
    static const bool tracing = std::getenv("FUZZ_TRACE") != nullptr;
    if (!tracing) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
}

void Finding(const char* format, ...)
{
    std::fflush(stdout);
    std::fprintf(stderr, "FUZZ FINDING: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

void Observe(const void* bytes, size_t length)
{
    const auto* at = static_cast<const uint8_t*>(bytes);
    for (size_t k = 0; k < length; ++k) {
        g_digest = (g_digest ^ at[k]) * 0x100000001B3ull;
    }
}

std::vector<platform::netadapter::TxPacket> KnownContextPackets()
{
    testing_support::PacketSpec shape;
    shape.l3 = testing_support::PacketL3::Ipv6;
    shape.l4 = testing_support::PacketL4::Udp;
    std::vector<platform::netadapter::TxPacket> packets{testing_support::MakeTxPacket(shape, true)};
    shape.l3 = testing_support::PacketL3::Ipv4;
    shape.l4 = testing_support::PacketL4::Tcp;
    packets.push_back(testing_support::MakeTxPacket(shape, true));
    return packets;
}

bool DrainTransmitQueue(testing_support::DriverHarness& harness, NETPACKETQUEUE queue)
{
    for (int round = 0; round < 8 && platform::netadapter::HeldPacketCount(queue) != 0; ++round) {
        platform::netadapter::Advance(queue);
        harness.RunFor(5);
    }
    platform::netadapter::Advance(queue);
    (void)platform::netadapter::TakeCompletedTxPackets(queue);
    return platform::netadapter::HeldPacketCount(queue) == 0;
}

bool FreshTransmitDecisions(testing_support::DriverHarness& harness)
{
    net_adapter::NetAdapterTxQueue* queue = harness.AdapterObject()->GetTxQueue(0);
    if (queue == nullptr) {
        return false;
    }
    queue->ResetDecisions();
    queue->ResetStatistics();
    return true;
}

uint32_t TransmitDecisionsTaken(testing_support::DriverHarness& harness)
{
    const net_adapter::NetAdapterTxQueue* queue = harness.AdapterObject()->GetTxQueue(0);
    return queue != nullptr ? queue->DecisionsTaken() : 0;
}

bool UseEveryTransmitFragmentBuffer(testing_support::DriverHarness& harness, NETPACKETQUEUE queue)
{
    const NET_RING* fragments = NetRingCollectionGetFragmentRing(NetTxQueueGetRingCollection(queue));
    const platform::netadapter::TxPacket small = testing_support::MakeTxPacket(testing_support::PacketSpec{});
    for (uint32_t posted = 0; posted < fragments->NumberOfElements;) {
        const uint32_t before = posted;
        while (posted < fragments->NumberOfElements && platform::netadapter::PostTxPacket(queue, small) != 0) {
            ++posted;
        }
        if (posted == before || !DrainTransmitQueue(harness, queue)) {
            return false;
        }
    }
    return true;
}

SentFramesObserved::SentFramesObserved(device_model::Wire& wire) : m_wire(wire)
{
    m_wire.AddListener(device_model::WireSide::Partner, this);
}

SentFramesObserved::~SentFramesObserved() { m_wire.RemoveListener(device_model::WireSide::Partner, this); }

void SentFramesObserved::FrameArrived(const device_model::WireFrame& frame)
{
    const size_t length = frame.bytes.size();
    const size_t crc = length < device_model::Wire::kCrcLength ? 0 : length - device_model::Wire::kCrcLength;
    Observe(length);
    Observe(frame.bytes.data() + crc, length - crc);
}

FuzzRun::FuzzRun()
{
    platform::ResetAll();
    m_baseline = platform::pool::OutstandingCount();
}

FuzzRun::~FuzzRun()
{
    CheckNoStrayDma();
    CheckPoolBackTo(m_baseline);
}

KeptDeviceRun::KeptDeviceRun(const BootSettings& settings, PutBack putBack, PowerCycles cycles)
    : m_settings(settings), m_putBack(putBack), m_cycles(cycles)
{
    KeptDevices& kept = TheKept();
    auto found = kept.devices.find(settings);
    Kept& device = found != kept.devices.end() ? found->second : Boot(kept, settings, putBack, cycles);
    device.lastUsed = ++kept.inputs;
    MakeCurrent(device);
    platform::dma::ClearFaults();
    m_harness = device.harness.get();
    g_digest = sc_digestStart;
}

KeptDeviceRun::~KeptDeviceRun()
{
    KeptDevices& kept = TheKept();
    static const bool digests = std::getenv("FUZZ_DIGEST") != nullptr;
    if (digests) {
        std::fprintf(stderr, "FUZZ DIGEST %016llx\n", static_cast<unsigned long long>(g_digest));
    }
    platform::pool::ClearFailures();
    CheckNoStrayDma();
    Kept& device = kept.devices.find(m_settings)->second;
    const bool cycled = m_powerCycles != 0;
    if (!m_bootAgain && cycled && !BackFromPowerCycle(*m_harness, m_putBack)) {
        Trace("the device cannot be put back after its power cycles");
        m_bootAgain = true;
    }
    if (!m_bootAgain && !cycled && !m_putBack(*m_harness, false)) {
        Trace("the device cannot be put back");
        m_bootAgain = true;
    }
    ForgetTraffic(*m_harness);
    CheckNoStrayDma();
    // Driver memory beyond what the put-back device holds, and its power
    // cycles leave with it, is a leak or state that no put-back undoes: the
    // take-down tells which.
    const size_t expected = kept.keptCount + m_powerCycles * device.cycleGrowth;
    if (!m_bootAgain && platform::pool::OutstandingCount() != expected) {
        Trace("the input left the pool at %zu allocations, not %zu", platform::pool::OutstandingCount(), expected);
        m_bootAgain = true;
    }
    if (!m_bootAgain && cycled) {
        kept.keptCount = expected;
        device.held += m_powerCycles * device.cycleGrowth;
        device.cycles += m_powerCycles;
        m_bootAgain = device.cycles >= sc_mostCycles;
    }
    // The input that took its device away boots the one the next inputs of
    // its settings share: an input that boots one and runs on it allocates
    // more than it frees, and the fuzzer would run it again to look for a leak.
    if (m_bootAgain) {
        TakeDown(kept, kept.devices.find(m_settings));
        (void)Boot(kept, m_settings, m_putBack, m_cycles);
    }
}

std::unique_ptr<testing_support::DriverHarness> MakeHarness()
{
    auto harness = std::make_unique<testing_support::DriverHarness>();
    harness->Controller().Log().SetEnabled(false);
    return harness;
}

std::unique_ptr<testing_support::DriverHarness> StartedDevice()
{
    auto harness = MakeHarness();
    const NTSTATUS status = harness->BringUp();
    if (!NT_SUCCESS(status)) {
        Finding("the device did not start: 0x%08X", static_cast<unsigned>(status));
    }
    harness->LinkUp();
    return harness;
}

}  // namespace fuzzing
