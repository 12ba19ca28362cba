// The simulator's files as a user meets them: paths that cannot be written,
// a full disk, a write that stops part-way, an option given for a path, a
// file replaced, and an interrupt. Each case runs the simulator's program in
// a child process (it may end by a signal, or change the process's file size
// limit), with its own folder as working folder, its output and its stderr in
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "DeviceModel/PcapWriter.h"
#include "SimulatorMain.h"

// Ctrl-C at the worst moment of making a file: when set, the first file this
// process makes exclusively (the simulator's temporary file) is interrupted as
// soon as it is there, before the simulator can have put it in its
// interrupt's list. Every open of this executable's own code comes here.
std::atomic<bool> g_interruptOnceMade{false};

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    const int descriptor = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (descriptor >= 0 && (flags & O_EXCL) != 0 && g_interruptOnceMade.exchange(false)) {
        std::raise(SIGINT);
    }
    return descriptor;
}

namespace {

const char sc_oldCapture[] = "a capture of an earlier run";

mode_t Permissions(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
// The last name of a path.
std::string Last(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// Ctrl-C pressed while the run prints its first line: the files are open by then.
ssize_t InterruptAtFirstLine(void*, const char*, size_t size)
{
    std::raise(SIGINT);
    return static_cast<ssize_t>(size);
}

class SimulatorFilesDeathTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Where each case's own files go, apart from what the simulator writes.
        char records[] = "/tmp/simulator-records-XXXXXX";
        ASSERT_NE(::mkdtemp(records), nullptr);
        recordFolder = records;
        Fresh();
    }

    void TearDown() override { Remove(recordFolder); Remove(folder); }

    static void Remove(const std::string& path)
    {
        if (!path.empty()) {
            const std::string command = "chmod -R u+w '" + path + "' && rm -rf '" + path + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }

    // A new, empty folder for the simulator's files.
    void Fresh()
    {
        Remove(folder);
        char pattern[] = "/tmp/simulator-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    // Where the run's text goes: to a file the test reads, to a stream
    // whose first line is interrupted, or to a full disk.
    enum class Out { Recorded, Interrupted, Full };

    // In the child: the program on `arguments`, from `folder`; exits with its
    // status. `unprivileged`: as nobody, when run as root (to whom every
    // folder is writable).
    [[noreturn]] void Simulate(const std::vector<std::string>& arguments, Out to = Out::Recorded,
                               bool unprivileged = false)
    {
        const int errors = ::open((recordFolder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0 || ::chdir(folder.c_str()) != 0) {
            std::_Exit(99);
        }
        // As from a terminal, whatever the test runner ignores.
        std::signal(SIGINT, SIG_DFL);
        std::FILE* out = to == Out::Interrupted
                             ? fopencookie(nullptr, "w", {nullptr, InterruptAtFirstLine, nullptr, nullptr})
                             : std::fopen(to == Out::Full ? "/dev/full" : (recordFolder + "/stdout").c_str(), "w");
        if (out == nullptr) {
            std::_Exit(99);
        }
        if (to == Out::Interrupted) {
            std::setvbuf(out, nullptr, _IONBF, 0);
        }
        constexpr uid_t sc_nobody = 65534;
        if (unprivileged && ::geteuid() == 0 &&
            (::chmod(folder.c_str(), 0755) != 0 || ::setgid(sc_nobody) != 0 || ::setuid(sc_nobody) != 0)) {
            std::_Exit(98);
        }
        std::vector<const char*> argv{"DriverSimulator"};
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        const int status = simulator::SimulatorMain(static_cast<int>(argv.size()), argv.data(), out, stderr);
        std::fclose(out);
        std::fflush(stderr);
        std::_Exit(status);
    }

    std::string Stdout() const { return Read(recordFolder + "/stdout"); }
    std::string Stderr() const { return Read(recordFolder + "/stderr"); }

    std::string folder;
    std::string recordFolder;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(SimulatorFilesDeathTest, EveryPathThatCannotBeWrittenIsRefusedBeforeTheRunWithItsReason)
{
    using Arguments = std::vector<std::string>;
    // "@" in a reason stands for the case's folder.
    struct Case {
        const char* name;
        std::function<Arguments(const std::string& folder)> arguments;
        std::string reason;
        // Run as nobody: root writes to a read-only folder.
        bool unprivileged = false;
    } cases[] = {
        {"a missing folder", [](const std::string& f) { return Arguments{"--pcap", f + "/missing/wire.pcap"}; },
         "the capture cannot be written to @/missing/wire.pcap: the folder @/missing does not exist"},
        {"a folder named as the file", [](const std::string& f) { return Arguments{"--pcap", f}; },
         "the capture cannot be written to @: it is a folder"},
        {"a read-only folder",
         [](const std::string& f) {
             ::mkdir((f + "/read-only").c_str(), 0555);
             return Arguments{"--pcap", f + "/read-only/wire.pcap"};
         },
         "the capture cannot be written to @/read-only/wire.pcap: the folder @/read-only cannot be written to "
         "(Permission denied)",
         true},
        // Not even root makes files there.
        {"a folder nobody can write", [](const std::string&) { return Arguments{"--pcap", "/sys/wire.pcap"}; },
         "the capture cannot be written to /sys/wire.pcap: the folder /sys cannot be written to"},
        {"a file in place of a folder",
         [](const std::string& f) {
             Put(f + "/plain", "");
             return Arguments{"--pcap", f + "/plain/wire.pcap"};
         },
         "the capture cannot be written to @/plain/wire.pcap: Not a directory"},
        {"the dump into a missing folder",
         [](const std::string& f) { return Arguments{"--dump", f + "/missing/dump.txt"}; },
         "the dump cannot be written to @/missing/dump.txt: the folder @/missing does not exist"},
        {"an option for the capture's path", [](const std::string&) { return Arguments{"--pcap", "--help"}; },
         "--pcap needs a path, and --help looks like an option (for a file of that name, write ./--help)"},
        {"an option for the dump's path", [](const std::string&) { return Arguments{"--dump", "-h"}; },
         "--dump needs a path, and -h looks like an option"},
        {"both at one path", [](const std::string& f) { return Arguments{"--pcap", f + "/x", "--dump", f + "/x"}; },
         "--pcap and --dump name the same file, @/x"},
        {"the capture's path given twice",
         [](const std::string& f) { return Arguments{"--pcap", f + "/a.pcap", "--pcap", f + "/b.pcap"}; },
         "--pcap is given twice"},
        {"both at one path spelled two ways",
         [](const std::string& f) { return Arguments{"--pcap", f + "/x", "--dump", f + "/../" + Last(f) + "/./x"}; },
         "--pcap and --dump name the same file, @/x"},
        // Root may write it too, yet it was made read-only.
        {"a capture without write permission",
         [](const std::string& f) {
             Put(f + "/wire.pcap", sc_oldCapture);
             ::chmod((f + "/wire.pcap").c_str(), 0444);
             return Arguments{"--pcap", f + "/wire.pcap"};
         },
         "the capture cannot be written to @/wire.pcap: the file there may not be written"},
        // The folder lets the file be replaced, the file's own permission does not.
        {"a capture the user may not write, in a folder the user may write",
         [](const std::string& f) {
             ::mkdir((f + "/shared").c_str(), 0777);
             ::chmod((f + "/shared").c_str(), 0777);
             Put(f + "/shared/wire.pcap", sc_oldCapture);
             ::chmod((f + "/shared/wire.pcap").c_str(), 0464);
             return Arguments{"--pcap", f + "/shared/wire.pcap", "--dump", f + "/shared/dump.txt"};
         },
         "the capture cannot be written to @/shared/wire.pcap: the file there may not be written (Permission "
         "denied)",
         true},
        {"both at one file behind a link",
         [](const std::string& f) {
             Put(f + "/wire.pcap", "an old capture");
             (void)::symlink((f + "/wire.pcap").c_str(), (f + "/link").c_str());
             return Arguments{"--pcap", f + "/wire.pcap", "--dump", f + "/link"};
         },
         "--pcap and --dump name the same file, @/wire.pcap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::vector<std::string> arguments = c.arguments(folder);
        const std::vector<std::string> before = Names(folder);
        EXPECT_EXIT(Simulate(arguments, Out::Recorded, c.unprivileged), testing::ExitedWithCode(2), "");
        std::string reason = c.reason;
        for (size_t at = reason.find('@'); at != std::string::npos; at = reason.find('@')) {
            reason.replace(at, 1, folder);
        }
        EXPECT_TRUE(Contains(Stderr(), "DriverSimulator: " + reason)) << Stderr();
        // Nothing run, nothing written: no file named after the option, no temporary file.
        EXPECT_EQ(Stdout(), "");
        EXPECT_EQ(Names(folder), before);
    }
}

TEST_F(SimulatorFilesDeathTest, AFullDiskFailsTheRunWithItsReasonOnStderrAndInTheVerdict)
{
    EXPECT_EXIT(Simulate({"--pcap", "/dev/full", "--dump", folder + "/dump.txt"}), testing::ExitedWithCode(1), "");
    const std::string reason = "the capture could not be written to /dev/full: No space left on device";
    EXPECT_TRUE(Contains(Stderr(), "DriverSimulator: " + reason + "\n")) << Stderr();
    const std::string out = Stdout();
    EXPECT_TRUE(Contains(out, "\nFAILED: " + reason + "\n")) << out;
    EXPECT_EQ(out.substr(out.rfind("\nFAILED")), "\nFAILED: " + reason + "\n");
    // The dump, which could be written, is there whole.
    EXPECT_TRUE(Contains(Read(folder + "/dump.txt"), "what the device cleanup traced"));
}

TEST_F(SimulatorFilesDeathTest, TheRunsTextOnAFullDiskFailsTheRun)
{
    EXPECT_EXIT(Simulate({"--pcap", folder + "/wire.pcap", "--dump", folder + "/dump.txt"}, Out::Full),
                testing::ExitedWithCode(1), "");
    // The reason, where the stream still has it: a write before the last may have failed.
    EXPECT_EQ(Stderr().rfind("DriverSimulator: the run's text could not be written", 0), 0u) << Stderr();
}

TEST_F(SimulatorFilesDeathTest, AWriteThatStopsPartWayLeavesTheOldCaptureAndNoPartOfTheNewOne)
{
    const std::string capture = folder + "/wire.pcap";
    Put(capture, sc_oldCapture);
    // Files of at most 16 KiB (the capture is larger, what the run prints
    // smaller): the write stops part-way.
    constexpr rlim_t sc_fileLimit = 16384;
    const auto limited = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{sc_fileLimit, sc_fileLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Simulate({"--pcap", capture, "--dump", "/dev/null"});
    };
    EXPECT_EXIT(limited(), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(Contains(Stderr(), "DriverSimulator: the capture could not be written to " + capture +
                                       ": File too large; the file already there is left as it was\n"))
        << Stderr();
    EXPECT_TRUE(Read(capture) == sc_oldCapture);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"wire.pcap"});
}

// Each file given as the user likes (the path joined to its option or apart),
// at a path a shell would split: the new files replace the old whole, with
// their permissions, and the hint to read the capture can be pasted.
TEST_F(SimulatorFilesDeathTest, FilesWrittenWholeReplaceTheOldOnesWithTheirPermissions)
{
    const std::string capture = folder + "/it's a capture.pcap";
    const std::string dump = folder + "/dump.txt";
    Put(capture, sc_oldCapture);
    Put(dump, "an old dump");
    ASSERT_EQ(::chmod(capture.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dump.c_str(), 0664), 0);
    EXPECT_EXIT(Simulate({"--pcap=" + capture, "--dump", dump}), testing::ExitedWithCode(0), "");
    const std::string bytes = Read(capture);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8 | uint8_t(bytes[2]) << 16 | uint32_t(uint8_t(bytes[3])) << 24,
              device_model::PcapWriter::kMagic);
    EXPECT_TRUE(Contains(Read(dump), "what the device cleanup traced"));
    EXPECT_EQ(Permissions(capture), 0600u);
    EXPECT_EQ(Permissions(dump), 0664u);
    std::vector<std::string> names = Names(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dump.txt", "it's a capture.pcap"}));
    EXPECT_TRUE(Contains(Stdout(), "tshark -r '" + folder + "/it'\\''s a capture.pcap')")) << Stdout();
    EXPECT_EQ(Stderr(), "");
}

TEST_F(SimulatorFilesDeathTest, AnInterruptAsTheTemporaryFileIsMadeLeavesNoFile)
{
    const std::string capture = folder + "/wire.pcap";
    const auto interrupted = [&] {
        g_interruptOnceMade = true;
        Simulate({"--pcap", capture, "--dump", folder + "/dump.txt"});
    };
    EXPECT_EXIT(interrupted(), testing::KilledBySignal(SIGINT), "");
    EXPECT_TRUE(Contains(Stderr(), "DriverSimulator: interrupted: the capture was not written to " + capture + "\n"))
        << Stderr();
    EXPECT_EQ(Names(folder), std::vector<std::string>{});
}

TEST_F(SimulatorFilesDeathTest, AnInterruptSaysSoAndLeavesNoHalfWrittenFile)
{
    const std::string capture = folder + "/wire.pcap";
    const std::string dump = folder + "/dump.txt";
    Put(capture, sc_oldCapture);
    EXPECT_EXIT(Simulate({"--pcap", capture, "--dump", dump}, Out::Interrupted), testing::KilledBySignal(SIGINT), "");
    EXPECT_TRUE(Contains(Stderr(), "DriverSimulator: interrupted: the capture was not written; the file at " + capture +
                                       " is left as it was, and is not from this run\n"))
        << Stderr();
    EXPECT_TRUE(Contains(Stderr(), "DriverSimulator: interrupted: the dump was not written to " + dump + "\n"))
        << Stderr();
    EXPECT_TRUE(Read(capture) == sc_oldCapture);
    // No temporary file left beside it, and no dump.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"wire.pcap"});
}

}  // namespace
