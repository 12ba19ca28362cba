#include "SimulatorOptions.h"

#include <cstring>

namespace simulator {

const char* Usage()
{
    return "usage: DriverSimulator [--pcap PATH]\n"
           "  Brings the driver up against the device model, passes traffic both ways, checks it,\n"
           "  and takes the device down again. The exit status is 1 when any frame was lost or\n"
           "  corrupted, a counter disagrees or anything is left in the pool.\n"
           "  --pcap PATH   where the wire is written as a capture file (default: " SIMULATOR_DEFAULT_PCAP ")\n";
}

bool ParseOptions(int argc, const char* const argv[], SimulatorOptions& options, std::string& error)
{
    options.pcapPath = SIMULATOR_DEFAULT_PCAP;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(argv[i], "--pcap") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = "--pcap needs a path";
                return false;
            }
            options.pcapPath = argv[++i];
        } else {
            error = std::string("unknown option ") + argv[i];
            return false;
        }
    }
    return true;
}

}  // namespace simulator
