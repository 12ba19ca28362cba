#pragma once
// The simulator's command line.
#include <string>

namespace simulator {

struct SimulatorOptions {
    // Where the wire is written as a capture file.
    std::string pcapPath;
    // Where the object tree's views, the attributes store, the event-log
    // entries and the device cleanup's trace are written.
    std::string dumpPath;
    bool help = false;
};

// The usage text.
const char* Usage();

// Parses argv[1..]: "--pcap PATH", "--dump PATH" (or "--pcap=PATH",
// "--dump=PATH") and "--help". False, with `error` set, for anything else, an
// option without its value, a value apart from its option that looks like an
// option, an option given twice, or both files at one path.
bool ParseOptions(int argc, const char* const argv[], SimulatorOptions& options, std::string& error);

// `word` as one word of a shell's command line, to be pasted: as it is when
// nothing in it is special to the shell, else in single quotes.
std::string ShellQuoted(const std::string& word);

}  // namespace simulator
