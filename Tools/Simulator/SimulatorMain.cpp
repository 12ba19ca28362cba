#include "SimulatorMain.h"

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
    return RunScenario(scenario, out).ExitStatus();
}

}  // namespace simulator
