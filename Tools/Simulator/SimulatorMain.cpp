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
        // The usage's first line, then the reason, last on the screen: the whole usage would push it off.
        const char* usage = Usage();
        const int firstLine = static_cast<int>(std::strcspn(usage, "\n"));
        std::fprintf(err, "%.*s\nDriverSimulator: %s (DriverSimulator --help says more)\n", firstLine, usage,
                     error.c_str());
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
