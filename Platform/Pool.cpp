// Tracked pool: every allocation is recorded with its tag, size and sequence
// number so that tests can find leaks and make chosen allocations fail.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Verifier.h"

namespace {

struct Allocation {
    uint32_t tag;
    size_t size;
    uint64_t sequence;
};

constexpr unsigned char kUninitializedPattern = 0xCD;
constexpr unsigned char kFreedPattern = 0xDD;
// Larger requests fail as the real pool would.
constexpr size_t kLargestAllocation = size_t(1) << 36;

struct PoolState {
    std::mutex lock;
    std::map<const void*, Allocation> live;
    uint64_t sequence = 0;
    uint64_t failAt = 0;  // absolute sequence number to refuse, 0 = none
    uint32_t failTag = 0;
    bool failTagArmed = false;
    bool failAll = false;
    uint64_t injected = 0;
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

void* Allocate(size_t size, uint32_t tag, bool zero)
{
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    uint64_t sequence = ++state.sequence;
    bool refuse = state.failAll || (state.failAt != 0 && sequence == state.failAt) ||
                  (state.failTagArmed && state.failTag == tag);
    if (refuse) {
        ++state.injected;
        if (state.failAt == sequence) {
            state.failAt = 0;
        }
        return nullptr;
    }
    if (size > kLargestAllocation) {
        return nullptr;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        return nullptr;
    }
    std::memset(p, zero ? 0 : kUninitializedPattern, size);
    state.live[p] = Allocation{tag, size, sequence};
    return p;
}

void Free(void* p, bool checkTag, uint32_t tag)
{
    if (p == nullptr) {
        platform::verifier::Fail("ExFreePool called with a null pointer");
    }
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.live.find(p);
    if (it == state.live.end()) {
        platform::verifier::Fail("ExFreePool of %p, which is not a live pool allocation", p);
    }
    if (checkTag && it->second.tag != tag) {
        platform::verifier::Fail("ExFreePoolWithTag of %p with tag %s, allocated with tag %s", p,
                                 TagText(tag).c_str(), TagText(it->second.tag).c_str());
    }
    std::memset(p, kFreedPattern, it->second.size);
    state.live.erase(it);
    std::free(p);
}

}  // namespace

PVOID ExAllocatePool2(POOL_FLAGS flags, SIZE_T numberOfBytes, ULONG tag)
{
    if (tag == 0) {
        platform::verifier::Fail("ExAllocatePool2 with tag 0");
    }
    return Allocate(numberOfBytes, tag, (flags & POOL_FLAG_UNINITIALIZED) == 0);
}

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T numberOfBytes, ULONG tag)
{
    if (tag == 0) {
        platform::verifier::Fail("ExAllocatePoolWithTag with tag 0");
    }
    return Allocate(numberOfBytes, tag, false);
}

void ExFreePool(PVOID p) { Free(p, false, 0); }
void ExFreePoolWithTag(PVOID p, ULONG tag) { Free(p, true, tag); }

void RtlZeroMemory(void* destination, SIZE_T length) { std::memset(destination, 0, length); }
void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill) { std::memset(destination, fill, length); }
void RtlCopyMemory(void* destination, const void* source, SIZE_T length) { std::memcpy(destination, source, length); }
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
    return State().live.size();
}

size_t OutstandingBytes()
{
    std::lock_guard<std::mutex> guard(State().lock);
    size_t bytes = 0;
    for (auto& entry : State().live) {
        bytes += entry.second.size;
    }
    return bytes;
}

size_t OutstandingCountWithTag(uint32_t tag)
{
    std::lock_guard<std::mutex> guard(State().lock);
    size_t count = 0;
    for (auto& entry : State().live) {
        count += entry.second.tag == tag ? 1 : 0;
    }
    return count;
}

std::string DescribeOutstanding()
{
    std::lock_guard<std::mutex> guard(State().lock);
    std::string text;
    for (auto& entry : State().live) {
        char line[128];
        std::snprintf(line, sizeof(line), "  tag '%s' size %zu allocation #%llu\n",
                      TagText(entry.second.tag).c_str(), entry.second.size,
                      static_cast<unsigned long long>(entry.second.sequence));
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
}

uint64_t InjectedFailureCount()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().injected;
}

}  // namespace platform::pool
