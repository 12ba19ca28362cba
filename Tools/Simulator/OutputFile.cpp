#include "OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simulator {
namespace {

// What the interrupt handler knows of a file not written yet. It may run at
// any instruction, so a slot is filled before it is armed and only read there.
struct InterruptSlot {
    // Abandoning: its temporary file is being removed; it was not written.
    enum State : int { Free, Filling, Armed, Abandoning };
    std::atomic<int> state{Free};
    // Empty when the file is written in place.
    char temporary[PATH_MAX + 64];
    char notWritten[2 * PATH_MAX];
    size_t notWrittenLength;
    // For the moment between the rename and the slot's release.
    char written[2 * PATH_MAX];
    size_t writtenLength;
};

constexpr int sc_slots = 4;
InterruptSlot g_slots[sc_slots];

void Say(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t done = ::write(STDERR_FILENO, text, length);
        if (done <= 0) {
            return;
        }
        text += done;
        length -= static_cast<size_t>(done);
    }
}

void OnInterrupt(int signal)
{
    bool any = false;
    for (InterruptSlot& slot : g_slots) {
        const int state = slot.state.load();
        if (state != InterruptSlot::Armed && state != InterruptSlot::Abandoning) {
            continue;
        }
        any = true;
        // An armed file's temporary gone already: the rename has put it in place, whole.
        if (slot.temporary[0] != '\0' && ::unlink(slot.temporary) != 0 && errno == ENOENT &&
            state == InterruptSlot::Armed) {
            Say(slot.written, slot.writtenLength);
        } else {
            Say(slot.notWritten, slot.notWrittenLength);
        }
    }
    if (!any) {
        static const char sc_interrupted[] = "DriverSimulator: interrupted\n";
        Say(sc_interrupted, sizeof(sc_interrupted) - 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

size_t Fill(char* buffer, size_t capacity, const std::string& text)
{
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The interrupts held back in its scope: one that comes while a temporary
// file is made and not yet in the interrupt's list waits until it is (the
// files are opened before the run starts a thread of its own).
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&held, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    ~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t m_before;
};

}  // namespace

OutputFile::OutputFile(std::string what) : m_what(std::move(what)) {}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string& error)
{
    Abandon();
    const InterruptsHeld held;
    m_path = path;
    m_existed = false;
    m_inPlace = false;
    const std::string cannot = m_what + " cannot be written to " + path + ": ";
    if (path.empty()) {
        error = m_what + " has no path";
        return false;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = cannot + "it is a folder";
            return false;
        }
        m_existed = true;
        m_inPlace = !S_ISREG(status.st_mode);
        // A file is replaced by a rename, which asks only the folder's
        // permission: the file's own is asked here. To root every file is
        // writable, yet one with no write permission at all was made
        // read-only on purpose, and is refused to root too.
        if (!m_inPlace && ::access(path.c_str(), W_OK) != 0) {
            error = cannot + "the file there may not be written (" + Reason(errno) + ")";
            return false;
        }
        if (!m_inPlace && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            error = cannot + "the file there may not be written (it has no write permission)";
            return false;
        }
    } else if (errno != ENOENT) {
        error = cannot + Reason(errno);
        return false;
    }
    if (m_inPlace) {
        m_target = path;
        m_descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_descriptor < 0) {
            error = cannot + Reason(errno);
            return false;
        }
    } else {
        // Beside the file a link points to, so that the link stays a link.
        char* resolved = m_existed ? ::realpath(path.c_str(), nullptr) : nullptr;
        m_target = resolved != nullptr ? resolved : path;
        std::free(resolved);
        const std::string folder = FolderOf(m_target);
        const std::string name = NameOf(m_target);
        for (int attempt = 0; m_descriptor < 0 && attempt < 100; ++attempt) {
            m_temporary = folder + "/." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
                          ".tmp";
            m_descriptor = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_descriptor < 0 && errno != EEXIST) {
                break;
            }
        }
        // The file that replaces one keeps its permissions.
        if (m_descriptor >= 0 && m_existed && ::fchmod(m_descriptor, status.st_mode & 07777) != 0) {
            error = cannot + Reason(errno);
            Abandon();
            return false;
        }
        if (m_descriptor < 0) {
            const int reason = errno;
            m_temporary.clear();
            struct stat folderStatus {};
            const bool missing = ::stat(folder.c_str(), &folderStatus) != 0;
            error = cannot + (missing && errno == ENOENT ? "the folder " + folder + " does not exist"
                              : !missing && !S_ISDIR(folderStatus.st_mode)
                                  ? folder + " is not a folder"
                                  : "the folder " + folder + " cannot be written to (" + Reason(reason) + ")");
            return false;
        }
    }
    for (int i = 0; i < sc_slots && m_slot < 0; ++i) {
        int expected = InterruptSlot::Free;
        if (g_slots[i].state.compare_exchange_strong(expected, InterruptSlot::Filling)) {
            m_slot = i;
        }
    }
    if (m_slot < 0) {
        // Not one written unseen by the interrupt.
        Abandon();
        error = cannot + "too many files being written at once";
        return false;
    }
    InterruptSlot& slot = g_slots[m_slot];
    Fill(slot.temporary, sizeof(slot.temporary), m_temporary);
    const std::string head = "DriverSimulator: interrupted: " + m_what;
    const std::string notWritten =
        m_inPlace   ? " was not written whole to " + path
        : m_existed ? " was not written; the file at " + path + " is left as it was, and is not from this run"
                    : " was not written to " + path;
    slot.notWrittenLength = Fill(slot.notWritten, sizeof(slot.notWritten), head + notWritten + "\n");
    slot.writtenLength = Fill(slot.written, sizeof(slot.written), head + " was written whole to " + path + "\n");
    slot.state.store(InterruptSlot::Armed);
    return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string& error)
{
    if (m_descriptor < 0) {
        error = m_what + " was not opened";
        return false;
    }
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(m_descriptor, next, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return Fail(done < 0 ? Reason(errno) : "nothing more could be written", error);
        }
        next += done;
        size -= static_cast<size_t>(done);
    }
    // Written through to the disk before it replaces anything: a full disk
    // may only show here.
    if (!m_inPlace && ::fsync(m_descriptor) != 0) {
        return Fail(Reason(errno), error);
    }
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    if (::close(descriptor) != 0) {
        return Fail(Reason(errno), error);
    }
    if (!m_inPlace && ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        return Fail(Reason(errno), error);
    }
    m_temporary.clear();
    Release();
    return true;
}

bool OutputFile::Fail(const std::string& reason, std::string& error)
{
    error = m_what + " could not be written to " + m_path + ": " + reason;
    if (m_existed && !m_inPlace) {
        error += "; the file already there is left as it was";
    }
    Abandon();
    return false;
}

void OutputFile::Abandon()
{
    if (m_slot >= 0) {
        g_slots[m_slot].state.store(InterruptSlot::Abandoning);
    }
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    Release();
}

void OutputFile::Release()
{
    if (m_slot >= 0) {
        g_slots[m_slot].state.store(InterruptSlot::Free);
        m_slot = -1;
    }
}

void OutputFile::RemoveOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // One ignored when the run began (a background job's, nohup's) stays ignored.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

}  // namespace simulator
