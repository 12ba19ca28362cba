/*
 * Records the CPU time of each benchmark as the console reporter prints it, then prints one table
 * line for each registered comparison. The comparisons sit in a function-local static list that
 * AddComparison fills before the runs. PrintComparisons reads that list after the runs and looks
 * both names up in the times ReportRuns kept.
 */
#include "ComparingReporter.h"

#include <cstdio>

namespace benchmarks {

namespace {

std::vector<Comparison>& Comparisons()
{
    static std::vector<Comparison> comparisons;
    return comparisons;
}

}  // namespace

void AddComparison(const Comparison& comparison) { Comparisons().push_back(comparison); }

void ComparingReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Only iteration runs that ran at least once are kept. A later run of the same name
        // replaces the earlier time.
        if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
            m_cpuTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }
}

void ComparingReporter::PrintComparisons() const
{
    std::printf("\n%-30s %10s  %-30s %10s  %s\n", "measured", "ns", "floor", "ns", "times the floor");
    for (const Comparison& comparison : Comparisons()) {
        const auto measured = m_cpuTimes.find(comparison.measured);
        const auto floor = m_cpuTimes.find(comparison.floor);
        // A comparison is skipped if its measured or floor benchmark did not run, or if its floor
        // took no time, so there is never a division by zero.
        if (measured == m_cpuTimes.end() || floor == m_cpuTimes.end() || floor->second <= 0) {
            continue;
        }
        std::printf("%-30s %10.2f  %-30s %10.2f  %.2f\n", comparison.measured.c_str(),
                    measured->second / comparison.perIteration, comparison.floor.c_str(),
                    floor->second / comparison.perIteration, measured->second / floor->second);
    }
}

}  // namespace benchmarks
