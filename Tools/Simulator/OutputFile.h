#pragma once
// A file the simulator writes once its run has made it: whole or not at all.
//
// Opening it, before the run, is what finds a path that cannot be written (a
// folder that is missing or cannot be written, a folder named as the file, a
// file there that the user may not write or that has no write permission),
// so that the run is not made for nothing. A regular file is written to a
// temporary file beside it that replaces it only once written whole, with the
// permissions of the file it replaces; a file that is not a regular one (a
// device, a pipe) is written in place. Every failure, including one only the
// close reports, comes back with its reason; what was at the path before is
// then left as it was.
//
// Once RemoveOnInterrupt has been called, an interrupt (SIGINT, SIGTERM,
// SIGHUP, unless the process began with it ignored) removes the temporary
// file of every file not written yet, says on stderr which files this run did
// not write, and ends the process by the signal (status 130 for SIGINT). An
// interrupt while a file is being opened waits until its temporary file is
// in the interrupt's list.
#include <cstddef>
#include <string>

namespace simulator {

class OutputFile {
public:
    // `what` names the file in messages ("the capture").
    explicit OutputFile(std::string what);
    // A file not written yet is given up.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes ready to write `path`. False, with the reason in `error`, when it
    // cannot be written there.
    bool Open(const std::string& path, std::string& error);
    // Writes `size` bytes and puts them at the path. False, with the reason in
    // `error`, when they could not all be written.
    bool Write(const void* data, size_t size, std::string& error);
    // Gives the file up: the temporary file removed, the path as it was.
    void Abandon();

    const std::string& Path() const { return m_path; }

    static void RemoveOnInterrupt();

private:
    bool Fail(const std::string& reason, std::string& error);
    // Leaves the interrupt's list.
    void Release();

    std::string m_what;
    std::string m_path;
    // Where the bytes go: the temporary file, or the path itself when written in place.
    std::string m_target;
    std::string m_temporary;
    int m_descriptor = -1;
    bool m_inPlace = false;
    bool m_existed = false;
    // The slot of the interrupt's list this file holds; -1 for none.
    int m_slot = -1;
};

}  // namespace simulator
