#pragma once
// The simulator's command line.
#include <string>

namespace simulator {

struct SimulatorOptions {
    // Where the wire is written as a capture file.
    std::string pcapPath;
    bool help = false;
};

// The usage text.
const char* Usage();

// Parses argv[1..]: "--pcap PATH" and "--help". False, with `error` set, for
// anything else or an option without its value.
bool ParseOptions(int argc, const char* const argv[], SimulatorOptions& options, std::string& error);

}  // namespace simulator
