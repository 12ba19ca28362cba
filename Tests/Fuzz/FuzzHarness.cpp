#include "FuzzHarness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Reset.h"

namespace fuzzing {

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

FuzzRun::FuzzRun()
{
    platform::ResetAll();
    m_baseline = platform::pool::OutstandingCount();
}

FuzzRun::~FuzzRun()
{
    platform::pool::ClearFailures();
    const std::vector<platform::dma::Fault> faults = platform::dma::Faults();
    if (!faults.empty()) {
        Finding("the controller reached %zu bytes at logical address 0x%llx (%s), outside every live buffer",
                faults.front().length, static_cast<unsigned long long>(faults.front().logicalAddress),
                faults.front().write ? "a write" : "a read");
    }
    if (platform::pool::OutstandingCount() != m_baseline) {
        Finding("pool still allocated after the device and the driver went:\n%s",
                platform::pool::DescribeOutstanding().c_str());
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
