/*
 * Provides a fixture template that runs the path fixture's own SetUp first, then builds a counter
 * group on its root, binds the group to the fixture's register accessor and adds its counters.
 * Totals reads the group's values through a fresh recorder.
 */
#pragma once
// A statistics register group over a path fixture's register window, and the
// group's exported totals by counter name.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "HardwareAbstraction/HardwareCounterGroup.h"
#include "ObjectTree/AttributeSink.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Support/DumpRecorder.h"

namespace netadapter_testing {

// Exports into a new recorder on each call, so the map reflects the registers at the moment of the
// call.
inline std::map<std::u16string, ULONG64> Totals(HardwareCounterGroup& group)
{
    testing_support::CounterRecorder sink;
    group.ExportAttributes(sink);
    return sink.counters;
}

template <typename PathTest, typename Counters>
class CountersOnPath : public PathTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PathTest::SetUp());
        counters = std::make_unique<Counters>(this->root);
        ASSERT_EQ(counters->Bind(kstd::SharedPointer<os_resources::MemoryMappedIoAccessor>(this->accessor)),
                  STATUS_SUCCESS);
        counters->AddCounters();
    }
    // The group is released before the path fixture tears down, so it never outlives the root and
    // accessor it was bound to.
    void TearDown() override
    {
        counters.reset();
        PathTest::TearDown();
    }

    std::unique_ptr<Counters> counters;
};

}  // namespace netadapter_testing
