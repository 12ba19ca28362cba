#pragma once
// Test controls of the tracked pool: what is allocated, and which allocation fails.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::pool {

// Allocations that are still live, and their bytes.
size_t OutstandingCount();
size_t OutstandingBytes();
size_t OutstandingCountWithTag(uint32_t tag);
// One line per live allocation: tag (as the four characters), size, sequence number.
std::string DescribeOutstanding();

// Allocations made since the process started (failed ones included).
uint64_t AllocationSequence();

// The n-th allocation from now on (1 = the next one) fails. 0 disarms.
void FailNthAllocation(uint64_t n);
// Every allocation with this tag fails until ClearFailures.
void FailTag(uint32_t tag);
// Every allocation fails until ClearFailures.
void FailAll();
void ClearFailures();
// How many allocations were refused on purpose since the last ClearFailures.
uint64_t InjectedFailureCount();

// The allocation refused on purpose last since the last ClearFailures: its
// tag (0 where there was none) and the return addresses of the calls that
// asked for it, innermost first.
struct RefusedAllocation {
    static constexpr int kFrames = 48;
    uint32_t tag = 0;
    int frameCount = 0;
    void* frames[kFrames] = {};
};
RefusedAllocation LastInjectedFailure();

// Four-character tag as the driver writes it: 'kstr' == MakeTag("kstr").
constexpr uint32_t MakeTag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

}  // namespace platform::pool
