#include "FuzzHarness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "NetAdapter/NetAdapter.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "Platform/Testing/Dma.h"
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

// The device the inputs share, and what the pool held before its boot and
// once it was put back.
struct Kept {
    std::unique_ptr<testing_support::DriverHarness> harness;
    BootSettings settings;
    size_t bootBaseline = 0;
    size_t keptBaseline = 0;
};

// Never destroyed: the device stays up until the process ends, and nothing
// of the platform runs during the exit's destructors.
Kept& TheKept()
{
    static Kept* kept = new Kept;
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

void TakeDownKept(Kept& kept)
{
    if (!kept.harness) {
        return;
    }
    kept.harness->TakeDown();
    kept.harness.reset();
    CheckNoStrayDma();
    CheckPoolBackTo(kept.bootBaseline);
}

void Boot(Kept& kept, const BootSettings& settings, KeptDeviceRun::PutBack putBack)
{
    TakeDownKept(kept);
    Trace("a device booted for the inputs to share");
    platform::ResetAll();
    // Nothing reads the driver's trace messages here, and a list of them that
    // grows from input to input would have the fuzzer run each input again
    // to look for a leak.
    platform::trace::SetMessageCapacity(0);
    kept.bootBaseline = platform::pool::OutstandingCount();
    for (const auto& [name, value] : settings) {
        platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, name, value);
    }
    kept.settings = settings;
    kept.harness = StartedDevice();
    if (!putBack(*kept.harness, true)) {
        Finding("the device just started cannot be put to the state the inputs start from");
    }
    ForgetTraffic(*kept.harness);
    CheckNoStrayDma();
    kept.keptBaseline = platform::pool::OutstandingCount();
}

// FNV-1a over what the input observed.
constexpr uint64_t sc_digestStart = 0xCBF29CE484222325ull;
uint64_t g_digest = sc_digestStart;

// The other processor's thread, its one piece of work and whether it is done.
class OtherProcessor {
public:
    OtherProcessor() : m_thread([this] { Serve(); }) { m_thread.detach(); }

    void Run(const std::function<void()>& work)
    {
        std::unique_lock<std::mutex> held(m_lock);
        m_work = &work;
        m_changed.notify_all();
        m_changed.wait(held, [this] { return m_work == nullptr; });
    }

private:
    void Serve()
    {
        std::unique_lock<std::mutex> held(m_lock);
        for (;;) {
            m_changed.wait(held, [this] { return m_work != nullptr; });
            (*m_work)();
            m_work = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    const std::function<void()>* m_work = nullptr;
    std::thread m_thread;
};

}  // namespace

void OnOtherProcessor(const std::function<void()>& work)
{
    // Never destroyed: its thread serves until the process ends.
    static auto* other = new OtherProcessor;
    other->Run(work);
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

KeptDeviceRun::KeptDeviceRun(const BootSettings& settings, PutBack putBack) : m_putBack(putBack)
{
    Kept& kept = TheKept();
    if (!kept.harness || kept.settings != settings) {
        Boot(kept, settings, putBack);
    }
    platform::dma::ClearFaults();
    m_harness = kept.harness.get();
    g_digest = sc_digestStart;
}

KeptDeviceRun::~KeptDeviceRun()
{
    Kept& kept = TheKept();
    static const bool digests = std::getenv("FUZZ_DIGEST") != nullptr;
    if (digests) {
        std::fprintf(stderr, "FUZZ DIGEST %016llx\n", static_cast<unsigned long long>(g_digest));
    }
    platform::pool::ClearFailures();
    CheckNoStrayDma();
    if (!m_bootAgain && !m_putBack(*m_harness, false)) {
        Trace("the device cannot be put back");
        m_bootAgain = true;
    }
    ForgetTraffic(*m_harness);
    CheckNoStrayDma();
    // Driver memory beyond what the put-back device holds is a leak or state
    // that no put-back undoes: the take-down tells which.
    if (!m_bootAgain && platform::pool::OutstandingCount() != kept.keptBaseline) {
        Trace("the input left the pool at %zu allocations, not %zu", platform::pool::OutstandingCount(),
              kept.keptBaseline);
        m_bootAgain = true;
    }
    // The input that took the device away, or had one booted with its own
    // settings, boots the one the next inputs share: an input that boots one
    // and runs on it allocates more than it frees, and the fuzzer would run
    // it again to look for a leak.
    if (m_bootAgain || !kept.settings.empty()) {
        Boot(kept, {}, m_putBack);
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
