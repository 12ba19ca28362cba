#pragma once
// The console report of the benchmarks, followed by each measurement set
// beside the floor it is compared with: what the driver adds is the part of
// the ratio above 1.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchmarks {

// One line of the closing table: `measured` and `floor` are benchmark names;
// both figures are divided by `perIteration` (the packets of one batch, or 1).
struct Comparison {
    std::string measured;
    std::string floor;
    double perIteration;
};

// Comparisons are added before the benchmarks run, each file adding its own.
void AddComparison(const Comparison& comparison);

class ComparingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // The table: measured, floor, both in ns (per packet where the line is
    // per packet) and how many times its floor the measurement takes.
    void PrintComparisons() const;

private:
    std::map<std::string, double> m_cpuTimes;
};

}  // namespace benchmarks
