// DriverSimulator: runs the scenario and exits with its status.
#include <cstdio>
#include <string>

#include "Scenario.h"
#include "SimulatorOptions.h"

int main(int argc, char* argv[])
{
    simulator::SimulatorOptions options;
    std::string error;
    if (!simulator::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), simulator::Usage());
        return 2;
    }
    if (options.help) {
        std::printf("%s", simulator::Usage());
        return 0;
    }
    return simulator::RunScenario({options.pcapPath}, stdout).ExitStatus();
}
