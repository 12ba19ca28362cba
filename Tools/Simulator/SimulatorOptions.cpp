#include "SimulatorOptions.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace simulator {
namespace {

// The value of `option` at argv[i], as "OPTION=VALUE" or "OPTION VALUE"
// (the next argument, then taken); false with `error` set when there is none,
// or when the next argument looks like an option (a file of such a name is
// still there as ./NAME or OPTION=NAME).
bool TakePath(int argc, const char* const argv[], int& i, const std::string& option, std::string& path,
              std::string& error)
{
    const char* const joined = argv[i] + option.size();
    if (*joined == '=') {
        if (joined[1] == '\0') {
            error = option + " needs a path";
            return false;
        }
        path = joined + 1;
        return true;
    }
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = option + " needs a path";
        return false;
    }
    const std::string value = argv[++i];
    if (value[0] == '-') {
        error = option + " needs a path, and " + value + " looks like an option (for a file of that name, write ./" +
                value + ")";
        return false;
    }
    path = value;
    return true;
}

// The file a path names, as its folder resolved and its own name, so that
// two spellings of one place give one answer ("x" and "./x", "a/../x").
std::string PlaceOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    // A folder that cannot be resolved is refused later, with its own reason.
    if (::realpath(folder.c_str(), resolved) == nullptr) {
        return path;
    }
    return std::string(resolved) + "/" + name;
}

// Whether two paths name one file: one place, or, for files already there,
// one file behind links.
bool SameFile(const std::string& first, const std::string& second)
{
    if (PlaceOf(first) == PlaceOf(second)) {
        return true;
    }
    struct stat firstStatus {};
    struct stat secondStatus {};
    return ::stat(first.c_str(), &firstStatus) == 0 && ::stat(second.c_str(), &secondStatus) == 0 &&
           firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

// Whether argv[i] is `option`, alone or as "OPTION=VALUE".
bool IsOption(const char* argument, const char* option)
{
    const size_t length = std::strlen(option);
    return std::strncmp(argument, option, length) == 0 && (argument[length] == '\0' || argument[length] == '=');
}

}  // namespace

const char* Usage()
{
    return "usage: DriverSimulator [--pcap PATH] [--dump PATH]\n"
           "  Brings the driver up against the device model, passes traffic both ways, checks it,\n"
           "  and takes the device down again. Ends with the traffic's table, where the files went\n"
           "  and PASSED, or FAILED with its reasons. The exit status is 1 when any frame was lost\n"
           "  or corrupted, a counter disagrees, anything is left in the pool or a file could not\n"
           "  be written, 2 when the command line is wrong or a file's path cannot be written (found\n"
           "  before the run), 130 when interrupted; a file is written whole or not at all.\n"
           "  --pcap PATH   where the wire is written as a capture file (default: " SIMULATOR_DEFAULT_PCAP ")\n"
           "  --dump PATH   where the object tree's views, the attributes store, the event-log entries\n"
           "                and the device cleanup's trace are written (default: " SIMULATOR_DEFAULT_DUMP ")\n"
           "  An option's value may also be joined to it: --pcap=PATH, --dump=PATH.\n";
}

bool ParseOptions(int argc, const char* const argv[], SimulatorOptions& options, std::string& error)
{
    options.pcapPath = SIMULATOR_DEFAULT_PCAP;
    options.dumpPath = SIMULATOR_DEFAULT_DUMP;
    bool pcapGiven = false;
    bool dumpGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            options.help = true;
        } else if (IsOption(argv[i], "--pcap") || IsOption(argv[i], "--dump")) {
            const bool pcap = argv[i][2] == 'p';
            const std::string option = pcap ? "--pcap" : "--dump";
            // Given twice, the last path would be taken without a word.
            bool& given = pcap ? pcapGiven : dumpGiven;
            if (given) {
                error = option + " is given twice";
                return false;
            }
            given = true;
            if (!TakePath(argc, argv, i, option, pcap ? options.pcapPath : options.dumpPath, error)) {
                return false;
            }
        } else {
            error = std::string("unknown option ") + argv[i];
            return false;
        }
    }
    if (SameFile(options.pcapPath, options.dumpPath)) {
        error = "--pcap and --dump name the same file, " + options.pcapPath;
        return false;
    }
    return true;
}

std::string ShellQuoted(const std::string& word)
{
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_-+=,.:/@%") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace simulator
