// Tracked pool: every allocation is recorded with its tag, size and sequence
// number so that tests can find leaks and make chosen allocations fail.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Internal/LiveAllocationTable.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/WholeRangeChecks.h"
#include "Platform/Testing/Verifier.h"

namespace {

using platform::pool::LiveAllocation;

constexpr unsigned char kUninitializedPattern = 0xCD;
constexpr unsigned char kFreedPattern = 0xDD;
// Under AddressSanitizer a freed block is poisoned and held back from reuse,
// so any read of it is reported and the pattern could never be seen: it
// would only cost a pass over the block.
#ifdef PLATFORM_ADDRESS_SANITIZER
constexpr bool kFillFreed = false;
#else
constexpr bool kFillFreed = true;
#endif
// Larger requests fail as the real pool would.
constexpr size_t kLargestAllocation = size_t(1) << 36;

struct PoolState {
    std::mutex lock;
    platform::pool::LiveAllocationTable live;
    uint64_t sequence = 0;
    uint64_t failAt = 0;  // absolute sequence number to refuse, 0 = none
    uint32_t failTag = 0;
    bool failTagArmed = false;
    bool failAll = false;
    uint64_t injected = 0;
    platform::pool::RefusedAllocation lastRefused;
};

PoolState& State()
{
    static PoolState* state = new PoolState();  // never destroyed: used until exit
    return *state;
}

std::string TagText(uint32_t tag)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((tag >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Paged pool may fault, which the system can serve only at or below
// APC_LEVEL; the non-paged pool is reachable up to DISPATCH_LEVEL. Above that
// (an interrupt service routine, a section under an interrupt lock) no pool
// call is allowed at all.
void CheckLevel(const char* caller, bool paged)
{
    const KIRQL level = KeGetCurrentIrql();
    const KIRQL highest = paged ? APC_LEVEL : DISPATCH_LEVEL;
    if (level > highest) {
        platform::verifier::Fail("%s of %s pool at level %u", caller, paged ? "paged" : "non-paged", level);
    }
}

void* Allocate(size_t size, uint32_t tag, bool zero, bool paged)
{
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    uint64_t sequence = ++state.sequence;
    bool refuse = state.failAll || (state.failAt != 0 && sequence == state.failAt) ||
                  (state.failTagArmed && state.failTag == tag);
    if (refuse) {
        ++state.injected;
        state.lastRefused.tag = tag;
        state.lastRefused.frameCount =
            backtrace(state.lastRefused.frames, platform::pool::RefusedAllocation::kFrames);
        if (state.failAt == sequence) {
            state.failAt = 0;
        }
        return nullptr;
    }
    if (size > kLargestAllocation) {
        return nullptr;
    }
    // Zeroed memory from calloc, which AddressSanitizer does not first fill
    // with its own pattern as it does the start of a malloc block.
    void* p = zero ? std::calloc(1, size == 0 ? 1 : size) : std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        return nullptr;
    }
    if (!zero) {
        std::memset(p, kUninitializedPattern, size);
    }
    state.live.Insert(p, LiveAllocation{tag, size, sequence, paged});
    return p;
}

void Free(void* p, bool checkTag, uint32_t tag, const char* caller)
{
    if (p == nullptr) {
        platform::verifier::Fail("%s called with a null pointer", caller);
    }
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    LiveAllocation* live = state.live.Find(p);
    if (live == nullptr) {
        platform::verifier::Fail("%s of %p, which is not a live pool allocation", caller, p);
    }
    CheckLevel(caller, live->paged);
    if (checkTag && live->tag != tag) {
        platform::verifier::Fail("ExFreePoolWithTag of %p with tag %s, allocated with tag %s", p,
                                 TagText(tag).c_str(), TagText(live->tag).c_str());
    }
    if (kFillFreed) {
        std::memset(p, kFreedPattern, live->size);
    }
    state.live.Erase(live);
    std::free(p);
}

}  // namespace

PVOID ExAllocatePool2(POOL_FLAGS flags, SIZE_T numberOfBytes, ULONG tag)
{
    const bool paged = (flags & POOL_FLAG_PAGED) != 0;
    CheckLevel("ExAllocatePool2", paged);
    if (tag == 0) {
        platform::verifier::Fail("ExAllocatePool2 with tag 0");
    }
    return Allocate(numberOfBytes, tag, (flags & POOL_FLAG_UNINITIALIZED) == 0, paged);
}

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag)
{
    const bool paged = poolType == PagedPool;
    CheckLevel("ExAllocatePoolWithTag", paged);
    if (tag == 0) {
        platform::verifier::Fail("ExAllocatePoolWithTag with tag 0");
    }
    return Allocate(numberOfBytes, tag, false, paged);
}

void ExFreePool(PVOID p) { Free(p, false, 0, "ExFreePool"); }
void ExFreePoolWithTag(PVOID p, ULONG tag) { Free(p, true, tag, "ExFreePoolWithTag"); }

void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill) { std::memset(destination, fill, length); }
void RtlMoveMemory(void* destination, const void* source, SIZE_T length) { std::memmove(destination, source, length); }
SIZE_T RtlCompareMemory(const void* source1, const void* source2, SIZE_T length)
{
    auto a = static_cast<const unsigned char*>(source1);
    auto b = static_cast<const unsigned char*>(source2);
    SIZE_T i = 0;
    while (i < length && a[i] == b[i]) {
        ++i;
    }
    return i;
}

namespace platform::pool {

size_t OutstandingCount()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().live.Size();
}

size_t OutstandingBytes()
{
    std::lock_guard<std::mutex> guard(State().lock);
    size_t bytes = 0;
    State().live.ForEach([&bytes](const void*, const LiveAllocation& allocation) { bytes += allocation.size; });
    return bytes;
}

size_t OutstandingCountWithTag(uint32_t tag)
{
    std::lock_guard<std::mutex> guard(State().lock);
    size_t count = 0;
    State().live.ForEach(
        [&count, tag](const void*, const LiveAllocation& allocation) { count += allocation.tag == tag ? 1 : 0; });
    return count;
}

std::string DescribeOutstanding()
{
    std::lock_guard<std::mutex> guard(State().lock);
    // In the order they were made, the first the likeliest cause of the others.
    std::vector<LiveAllocation> live;
    live.reserve(State().live.Size());
    State().live.ForEach([&live](const void*, const LiveAllocation& allocation) { live.push_back(allocation); });
    std::sort(live.begin(), live.end(),
              [](const LiveAllocation& a, const LiveAllocation& b) { return a.sequence < b.sequence; });
    std::string text;
    for (const LiveAllocation& allocation : live) {
        char line[128];
        std::snprintf(line, sizeof(line), "  tag '%s' size %zu allocation #%llu\n", TagText(allocation.tag).c_str(),
                      allocation.size, static_cast<unsigned long long>(allocation.sequence));
        text += line;
    }
    return text;
}

uint64_t AllocationSequence()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().sequence;
}

void FailNthAllocation(uint64_t n)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().failAt = n == 0 ? 0 : State().sequence + n;
}

void FailTag(uint32_t tag)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().failTag = tag;
    State().failTagArmed = true;
}

void FailAll()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().failAll = true;
}

void ClearFailures()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().failAt = 0;
    State().failTagArmed = false;
    State().failAll = false;
    State().injected = 0;
    State().lastRefused = platform::pool::RefusedAllocation();
}

uint64_t InjectedFailureCount()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().injected;
}

RefusedAllocation LastInjectedFailure()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().lastRefused;
}

}  // namespace platform::pool
