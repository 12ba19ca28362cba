// The simulator's command line as typed: each option's value joined to it or
// apart, what is refused and why, and a path as a shell word to paste.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SimulatorMain.h"
#include "SimulatorOptions.h"

namespace {

// Each case's arguments follow a program name and go through ParseOptions; a refusal is checked
// only by the start of its message, and the options are then left unchecked.
TEST(SimulatorOptionsTest, EachOptionTakesItsValueJoinedOrApart)
{
    // An empty `error` expects the paths; a path left empty, the default.
    struct Case {
        // The command line after the program name, which the loop puts in front.
        std::vector<const char*> arguments;
        std::string pcap;
        std::string dump;
        // The start of ParseOptions' message, so a reason that goes on past it still matches.
        std::string error;
    } cases[] = {
        {{"--pcap=wire.pcap"}, "wire.pcap", "", ""},
        {{"--pcap", "wire.pcap"}, "wire.pcap", "", ""},
        {{"--dump=dump.txt", "--pcap", "wire.pcap"}, "wire.pcap", "dump.txt", ""},
        {{"--dump", "dump.txt", "--pcap=wire.pcap"}, "wire.pcap", "dump.txt", ""},
        // Joined, the value cannot be taken for an option.
        {{"--pcap=-wire.pcap"}, "-wire.pcap", "", ""},
        {{"--pcap=a=b.pcap"}, "a=b.pcap", "", ""},
        {{"--pcap="}, "", "", "--pcap needs a path"},
        {{"--dump"}, "", "", "--dump needs a path"},
        {{"--dump", "--pcap=wire.pcap"}, "", "", "--dump needs a path, and --pcap=wire.pcap looks like an option"},
        {{"--pcap=a.pcap", "--pcap", "b.pcap"}, "", "", "--pcap is given twice"},
        {{"--dump", "a.txt", "--dump=b.txt"}, "", "", "--dump is given twice"},
        {{"--pcapfile=wire.pcap"}, "", "", "unknown option --pcapfile=wire.pcap"},
        {{"--pcap=x", "--dump=./x"}, "", "", "--pcap and --dump name the same file, x"},
    };
    for (const Case& c : cases) {
        // ParseOptions gets argv as main would, with argv[0] the program's name, so the first
        // option is at index 1.
        std::vector<const char*> argv{"DriverSimulator"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Each argument joined after a space, e.g. " --pcap wire.pcap", so a failure names its
        // command line.
        std::string trace;
        for (const char* argument : c.arguments) {
            trace += std::string(" ") + argument;
        }
        SCOPED_TRACE(trace);
        simulator::SimulatorOptions options;
        std::string error;
        // The parse must succeed exactly when no error is expected, and fail whenever one is.
        const bool parsed = simulator::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
        EXPECT_EQ(parsed, c.error.empty());
        if (!c.error.empty()) {
            // A prefix match: the expected "--pcap needs a path" also matches a message that
            // continues with ", and ... looks like an option".
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
            continue;
        }
        if (!c.pcap.empty()) {
            EXPECT_EQ(options.pcapPath, c.pcap);
        }
        if (!c.dump.empty()) {
            EXPECT_EQ(options.dumpPath, c.dump);
        }
    }
}

// Rewinds first, because SimulatorMain leaves the position after what it wrote, then reads byte by
// byte to end of file.
std::string ReadBack(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

// A refusal's reason is its last line, after the usage's first one, and
// nothing runs: the whole usage after it would push it off the screen.
TEST(SimulatorOptionsTest, ARefusedCommandLineEndsWithItsReason)
{
    const struct {
        std::vector<const char*> arguments;
        // The text expected between "DriverSimulator: " and the hint to run --help.
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--pcap"}, "--pcap needs a path"},
        {{"--help", "--dump=a", "--dump=b"}, "--dump is given twice"},
    };
    // The third case shows that a refusal wins over --help: the exit status is still 2, and
    // nothing goes to out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<const char*> argv{"DriverSimulator"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Temporary streams stand in for stdout and stderr so that what SimulatorMain writes can
        // be read back.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(simulator::SimulatorMain(static_cast<int>(argv.size()), argv.data(), out, err), 2);
        EXPECT_EQ(ReadBack(out), "");
        // Stderr holds exactly two lines, the usage's first line and then the reason with its
        // hint, with nothing else after them.
        EXPECT_EQ(ReadBack(err), "usage: DriverSimulator [--pcap PATH] [--dump PATH]\nDriverSimulator: " +
                                     std::string(c.reason) + " (DriverSimulator --help says more)\n");
        std::fclose(out);
        std::fclose(err);
    }
}

// Paths of plain characters stay bare; any other path is single-quoted, an embedded quote becomes
// '\'', and an empty path becomes ''.
TEST(SimulatorOptionsTest, APathIsQuotedWhereAShellWouldChangeIt)
{
    const struct {
        const char* path;
        const char* word;
    } cases[] = {
        {"/tmp/run-1/wire.pcap", "/tmp/run-1/wire.pcap"},
        {"build/release/simulator-wire.pcap", "build/release/simulator-wire.pcap"},
        {"/tmp/a capture.pcap", "'/tmp/a capture.pcap'"},
        {"/tmp/it's.pcap", "'/tmp/it'\\''s.pcap'"},
        {"$HOME/wire.pcap", "'$HOME/wire.pcap'"},
        {"~/wire.pcap", "'~/wire.pcap'"},
        {"/tmp/*.pcap", "'/tmp/*.pcap'"},
        {"", "''"},
    };
    for (const auto& c : cases) {
        // The path is printed so a failure names its case.
        EXPECT_EQ(simulator::ShellQuoted(c.path), c.word) << c.path;
    }
}

}  // namespace
