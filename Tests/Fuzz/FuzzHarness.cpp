#include "FuzzHarness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Reset.h"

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
    platform::ResetAll();
    kept.bootBaseline = platform::pool::OutstandingCount();
    for (const auto& [name, value] : settings) {
        platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, name, value);
    }
    kept.settings = settings;
    kept.harness = StartedDevice();
    if (!putBack(*kept.harness)) {
        Finding("the device just started cannot be put to the state the inputs start from");
    }
    CheckNoStrayDma();
    kept.keptBaseline = platform::pool::OutstandingCount();
}

// FNV-1a over what the input observed.
constexpr uint64_t sc_digestStart = 0xCBF29CE484222325ull;
uint64_t g_digest = sc_digestStart;

}  // namespace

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
    platform::pool::ClearFailures();
    CheckNoStrayDma();
    if (!m_bootAgain && !m_putBack(*m_harness)) {
        Trace("the device cannot be put back: the next input boots one");
        m_bootAgain = true;
    }
    CheckNoStrayDma();
    // Driver memory beyond what the put-back device holds is a leak or state
    // that no put-back undoes: the take-down tells which.
    if (m_bootAgain || platform::pool::OutstandingCount() != kept.keptBaseline) {
        TakeDownKept(kept);
    }
    static const bool digests = std::getenv("FUZZ_DIGEST") != nullptr;
    if (digests) {
        std::fprintf(stderr, "FUZZ DIGEST %016llx\n", static_cast<unsigned long long>(g_digest));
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
