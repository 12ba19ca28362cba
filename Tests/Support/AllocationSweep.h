#pragma once
// Fails the 1st, 2nd, 3rd ... allocation of an operation in turn until a run
// asks for fewer allocations than it was allowed: that run, in which nothing
// failed, must succeed and ends the sweep. Every run leaves nothing allocated
// once `undo` has run. A run in which an allocation failed must return a
// status other than STATUS_SUCCESS (the driver takes nothing else for
// success), unless the test names that allocation as optional.
//
// An optional allocation is named by its pool tag and, where that tag is not
// optional everywhere, by a function that runs when it is asked for (a frame
// of its call stack), with what the operation does without it. The sweep
// counts the runs it tolerated and prints them by name, and fails the test
// for a name no run needed (a stale mark). The functions are found through
// the test executable's exported symbols, so a site must have external
// linkage.
#include <functional>
#include <initializer_list>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Pool.h"

namespace testing_support {

// Stands for every tag in an OptionalAllocation.
constexpr ULONG sc_anyTag = 0;

// An allocation whose failure the operation survives by design.
struct OptionalAllocation {
    // The pool tag, or sc_anyTag.
    ULONG tag;
    // The qualified name of a function that runs when the allocation is asked
    // for, as the demangler writes it without its parameters; null for any.
    const char* site;
    // What the operation does without it.
    const char* reason;
};

// The allocations of one sweep whose failure may leave the operation
// successful: none unless the test names them.
class OptionalAllocations {
public:
    OptionalAllocations() = default;
    OptionalAllocations(std::initializer_list<OptionalAllocation> allocations) : m_allocations(allocations) {}

    // These and `more`.
    OptionalAllocations With(std::initializer_list<OptionalAllocation> more) const;

    // The entry that names this refused allocation, or null. An entry that
    // names a site goes before one that names none.
    const OptionalAllocation* Find(const platform::pool::RefusedAllocation& refused) const;
    const std::vector<OptionalAllocation>& All() const { return m_allocations; }

private:
    std::vector<OptionalAllocation> m_allocations;
};

// Allocations the driver does without by design.
//
// A text buffer: a copy that cannot be made is an empty text (a label or a
// state text of a dump, a history entry's time, a name before it is shared).
constexpr OptionalAllocation sc_textCopy{platform::pool::MakeTag("kstr"), nullptr,
                                         "a text that cannot be copied is empty"};
// A name the string factory cannot share is its default text ("Failed to
// allocate string"); the object works under that name.
constexpr OptionalAllocation sc_objectName{sc_anyTag, "kstd::StringFactory::MakeString",
                                           "a name that cannot be shared is the string factory's default text"};
// A node its parent cannot list keeps its parent link and works; only the
// dumps leave it out.
constexpr OptionalAllocation sc_childListing{platform::pool::MakeTag("lts_"), "ObjectTreeNode::AddChild",
                                             "a child its parent cannot list is left out of dumps"};
constexpr OptionalAllocation sc_infoNodeListing{platform::pool::MakeTag("lts_"), "ObjectTreeNode::AddInfoNode",
                                                "an info node its component cannot list is left out of dumps"};
constexpr OptionalAllocation sc_collectionListing{platform::pool::MakeTag("lts_"), "AttributesStore::AddToDump",
                                                  "a collection the store cannot list is left out of its dump"};
// An object's own recorder log: without it the object traces to the log it had.
constexpr OptionalAllocation sc_recorderLog{sc_anyTag, "NamedObject::CreateIfrLogger",
                                            "an object whose own recorder log cannot be made traces to the one it had"};

// What a tree node may be made without: a text, its name, and its place in
// its parent's listing.
OptionalAllocations NodeNameAndListing();

struct SweepResult {
    // Runs whose injected failure made the operation fail.
    unsigned failedRuns = 0;
    // Runs that succeeded although an optional allocation failed.
    unsigned toleratedRuns = 0;
    // Whether a run without an injected failure took place and succeeded.
    bool succeeded = false;
};

// `operation` runs once per step and returns its status. `undo` runs after
// every step (failed or not) and must release whatever a successful run made.
// Records a test failure when a run returns STATUS_SUCCESS although an
// allocation that is not optional failed, when a run leaks, when the run
// without a failure does not succeed, when an allocation named optional never
// failed harmlessly, or when the operation never completes within `maxSteps`.
SweepResult SweepAllocationFailures(const std::function<NTSTATUS()>& operation,
                                    const std::function<void()>& undo = [] {},
                                    const OptionalAllocations& optional = {}, unsigned maxSteps = 10000);

// The same over one step of a longer life: before each run `prepare` brings
// about, with nothing failing, what the step needs (a device up to that
// step); then the step's allocations fail in turn. `undo` takes down what
// `prepare` and the run made: the pool must be as it was before `prepare`.
// A failure `prepare` records ends the sweep.
SweepResult SweepStepAllocationFailures(const std::function<void()>& prepare,
                                        const std::function<NTSTATUS()>& operation,
                                        const std::function<void()>& undo, const OptionalAllocations& optional = {},
                                        unsigned maxSteps = 10000);

}  // namespace testing_support
