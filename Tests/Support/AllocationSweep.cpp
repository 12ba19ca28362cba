/*
 * Carries out the allocation sweep: each step clears earlier injections, runs `prepare`, arms
 * failure of the step-th allocation and runs the operation. It then reads whether a failure was
 * injected and where, and runs `undo` before comparing the pool's outstanding count. A refused
 * allocation is matched against optional entries through the demangled names of its stack frames,
 * resolved with dladdr and cached. Tolerated runs are counted per entry, and the run without an
 * injection reports each entry.
 */
#include "Support/AllocationSweep.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace testing_support {

namespace {

// Writes the four tag bytes from the high byte down and shows any byte outside printable ASCII as
// '?', e.g. 0x41420743 gives 'AB?C'.
std::string TagText(ULONG tag)
{
    if (tag == sc_anyTag) {
        return "any tag";
    }
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((tag >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text + "'";
}

// The demangled name of the function a return address lies in, or empty
// where the executable does not export it. Each address is looked up once:
// the lookup walks the executable's whole symbol table, and a sweep asks for
// the same call chains again and again.
const std::string& FunctionAt(void* address)
{
    // References handed out stay valid because std::map never moves its nodes on insertion.
    static std::map<void*, std::string> names;
    const auto known = names.find(address);
    if (known != names.end()) {
        return known->second;
    }
    // The entry is made before the lookup, so an address that dladdr cannot name is also cached,
    // as an empty name.
    std::string& name = names[address];
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr) {
        return name;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    // If demangling fails, the raw symbol name is used; std::free does nothing for null.
    name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    std::free(demangled);
    return name;
}

std::string Describe(const OptionalAllocation& allocation)
{
    return "an allocation (" + TagText(allocation.tag) + ")" +
           (allocation.site != nullptr ? std::string(" of ") + allocation.site : std::string());
}

// The site must be followed directly by '('. So "ObjectTreeNode::AddChild" matches
// "ObjectTreeNode::AddChild(...)" but not "ObjectTreeNode::AddChildren(...)".
bool IsSite(const std::string& function, const char* site)
{
    const size_t length = std::strlen(site);
    return function.compare(0, length, site) == 0 && function.size() > length && function[length] == '(';
}

// The functions the refused allocation was asked for from, innermost first,
// up to the sweep, for a message that shows where to look.
std::string CallChain(const platform::pool::RefusedAllocation& refused)
{
    std::string chain;
    for (int frame = 0; frame < refused.frameCount; ++frame) {
        const std::string& function = FunctionAt(refused.frames[frame]);
        // Frames from the sweep function outward are not shown, and neither are unnamed frames or
        // pool internals.
        if (function.find("testing_support::Sweep") != std::string::npos) {
            break;
        }
        if (function.empty() || function.find("platform::pool") != std::string::npos) {
            continue;
        }
        chain += "\n    " + function;
    }
    return chain;
}

}  // namespace

OptionalAllocations OptionalAllocations::With(std::initializer_list<OptionalAllocation> more) const
{
    // Works on a copy, so the entries it is called on are left unchanged.
    OptionalAllocations combined = *this;
    combined.m_allocations.insert(combined.m_allocations.end(), more);
    return combined;
}

const OptionalAllocation* OptionalAllocations::Find(const platform::pool::RefusedAllocation& refused) const
{
    // Frames are walked innermost first, so the innermost frame that matches any entry with a site
    // decides. Within one frame, the earlier entry wins.
    for (int frame = 0; frame < refused.frameCount; ++frame) {
        const std::string& function = FunctionAt(refused.frames[frame]);
        for (const OptionalAllocation& allocation : m_allocations) {
            if (allocation.site != nullptr && (allocation.tag == sc_anyTag || allocation.tag == refused.tag) &&
                IsSite(function, allocation.site)) {
                return &allocation;
            }
        }
    }
    // Only when no site matches do entries without a site match by tag alone.
    for (const OptionalAllocation& allocation : m_allocations) {
        if (allocation.site == nullptr && (allocation.tag == sc_anyTag || allocation.tag == refused.tag)) {
            return &allocation;
        }
    }
    return nullptr;
}

OptionalAllocations NodeNameAndListing()
{
    return OptionalAllocations{sc_textCopy, sc_objectName, sc_childListing};
}

SweepResult SweepAllocationFailures(const std::function<NTSTATUS()>& operation,
                                    const std::function<void()>& undo, const OptionalAllocations& optional,
                                    unsigned maxSteps)
{
    // An empty `prepare` makes this a sweep of the whole operation.
    return SweepStepAllocationFailures([] {}, operation, undo, optional, maxSteps);
}

SweepResult SweepStepAllocationFailures(const std::function<void()>& prepare,
                                        const std::function<NTSTATUS()>& operation,
                                        const std::function<void()>& undo, const OptionalAllocations& optional,
                                        unsigned maxSteps)
{
    SweepResult result;
    // Keyed by the address of each entry in optional.All(). These addresses stay stable because
    // `optional` is not changed during the sweep.
    std::map<const OptionalAllocation*, unsigned> tolerated;
    for (unsigned step = 1; step <= maxSteps; ++step) {
        // Taken before `prepare`, so `undo` must also free what `prepare` made.
        const size_t before = platform::pool::OutstandingCount();
        platform::pool::ClearFailures();
        prepare();
        // A failure recorded by `prepare` ends the sweep once `undo` has run.
        if (::testing::Test::HasFailure()) {
            undo();
            return result;
        }
        platform::pool::FailNthAllocation(step);
        const NTSTATUS status = operation();
        // Both are read before the injection state is cleared. Clearing also lets `undo` run with
        // nothing failing.
        const bool injected = platform::pool::InjectedFailureCount() != 0;
        const platform::pool::RefusedAllocation refused = platform::pool::LastInjectedFailure();
        platform::pool::ClearFailures();
        // Steps 1 to step - 1 each had an injection. For example, an operation with 3 allocations
        // injects in steps 1 to 3, and step 4 is the clean run that reports "of 3 runs".
        if (!injected) {
            // The operation needed fewer than `step` allocations: this was the clean run.
            EXPECT_EQ(status, STATUS_SUCCESS) << "operation failed with no injected failure";
            result.succeeded = status == STATUS_SUCCESS;
            undo();
            EXPECT_EQ(platform::pool::OutstandingCount(), before)
                << "leak after the successful run:\n" << platform::pool::DescribeOutstanding();
            for (const OptionalAllocation& allocation : optional.All()) {
                const auto runs = tolerated.find(&allocation);
                if (runs == tolerated.end()) {
                    ADD_FAILURE() << Describe(allocation) << " is named optional (" << allocation.reason
                                  << ") but no run succeeded without it";
                    continue;
                }
                std::printf("[ sweep    ] %u of %u runs succeeded without %s: %s\n", runs->second, step - 1,
                            Describe(allocation).c_str(), allocation.reason);
            }
            return result;
        }
        // A failing status counts as a failed run whether or not the refused allocation is
        // optional.
        if (status != STATUS_SUCCESS) {
            ++result.failedRuns;
        } else if (const OptionalAllocation* allocation = optional.Find(refused)) {
            ++result.toleratedRuns;
            ++tolerated[allocation];
        } else {
            ADD_FAILURE() << "allocation " << step << " (" << TagText(refused.tag)
                          << ") failed but the operation returned STATUS_SUCCESS; it was asked for from:"
                          << CallChain(refused);
        }
        undo();
        EXPECT_EQ(platform::pool::OutstandingCount(), before)
            << "leak when allocation " << step << " failed:\n" << platform::pool::DescribeOutstanding();
        // HasFailure covers every failure of the current test so far, so any failure already
        // recorded ends the sweep after this step's check.
        if (::testing::Test::HasFailure()) {
            return result;
        }
    }
    // Reached only when every step up to maxSteps had an allocation refused.
    ADD_FAILURE() << "operation never completed within " << maxSteps << " allocations";
    return result;
}

}  // namespace testing_support
