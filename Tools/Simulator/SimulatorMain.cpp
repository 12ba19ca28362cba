#include "SimulatorMain.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "OutputFile.h"
#include "Scenario.h"
#include "SimulatorOptions.h"

namespace simulator {

int SimulatorMain(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    SimulatorOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(err, "DriverSimulator: %s\n%s", error.c_str(), Usage());
        return 2;
    }
    if (options.help) {
        std::fprintf(out, "%s", Usage());
        return 0;
    }
    OutputFile::RemoveOnInterrupt();
    ScenarioOptions scenario;
    scenario.pcapPath = options.pcapPath;
    scenario.dumpPath = options.dumpPath;
    scenario.errors = err;
    const int status = RunScenario(scenario, out).ExitStatus();
    // Its text is the run's outcome too: a full disk under it fails the run.
    const bool flushed = std::fflush(out) == 0;
    const int reason = errno;
    if (!flushed || std::ferror(out) != 0) {
        std::fprintf(err, "DriverSimulator: the run's text could not be written%s%s\n", flushed ? "" : ": ",
                     flushed ? "" : std::strerror(reason));
        return status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace simulator
