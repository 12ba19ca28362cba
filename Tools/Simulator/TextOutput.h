#pragma once
// The simulator's text: the driver's 16-bit texts narrowed for the console
// (characters beyond ASCII as '?'), a dump writer that prints, text printed
// into memory, and what the run's summary tells of the dump: where its parts
// stand, and what each event-log entry written means.
#include <cstddef>
#include <cstdio>
#include <string>

#include "ObjectTree/DumpWriter.h"
#include "Platform/Testing/ErrorLog.h"
#include "StandardLibrary/WString.h"

namespace simulator {

// The dump's headings, the simulator's own lines ("==== TITLE ===="), under
// which the driver's own texts stand as it writes them.
constexpr const char* sc_bannerViewTitle = "Object tree: banner view";
constexpr const char* sc_descriptionViewTitle = "Object tree: description view";
constexpr const char* sc_objectInfoViewTitle = "Object tree: object/info view";
constexpr const char* sc_attributesStoreTitle = "Attributes store";
constexpr const char* sc_eventLogTitle = "Event-log entries written";
constexpr const char* sc_cleanupTraceTitle = "Device removal: what the device cleanup traced";
// The name the component log's node has in the banner view.
constexpr const char* sc_componentLogNode = "Logger";

// "\n==== TITLE ====\n", a heading of the run's text and of the dump.
void Heading(std::FILE* out, const char* title);

// The line (from 1) each part of a dump starts on: its heading's, and for
// the component log the line of its node's name in the banner view; 0 for a
// part the dump does not hold.
struct DumpSections {
    size_t bannerView = 0;
    size_t componentLog = 0;
    size_t descriptionView = 0;
    size_t objectInfoView = 0;
    size_t attributesStore = 0;
    size_t eventLog = 0;
    size_t cleanupTrace = 0;
};
DumpSections FindDumpSections(const std::string& dump);

// What a system event-log entry the driver wrote means, by its code: a link
// report at its speed and duplex, a wake entry (with its text), or else a
// component log's Critical or Error entry, whose code is its status and whose
// dump data are its source line and source-file number.
std::string EventLogMeaning(const platform::error_log::WrittenEntry& entry);

std::string Narrow(const std::u16string& text);
std::string Narrow(const kstd::WString& text);

// Writes dump text to a stream.
class StreamDumpWriter final : public DumpWriter {
public:
    explicit StreamDumpWriter(std::FILE* stream) : m_stream(stream) {}
    void Write(const WCHAR* text, SIZE_T byteCount) override;

private:
    std::FILE* m_stream;
};

// A stream whose text is kept in memory until taken.
class TextBuffer {
public:
    TextBuffer();
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    std::FILE* Stream() { return m_stream; }
    // What was printed so far.
    std::string Text();

private:
    char* m_buffer = nullptr;
    size_t m_size = 0;
    std::FILE* m_stream;
};

}  // namespace simulator
