/*
 * Turns the driver's 16-bit text into one-byte text and reads back the dump the simulator writes.
 * Narrow and StreamDumpWriter map each UTF-16 code unit on its own, so a character outside ASCII,
 * or either half of a surrogate pair, becomes '?'. Heading and FindDumpSections share HeadingText,
 * so a heading printed by one is exactly the line the other looks for. TextBuffer holds a memory
 * stream whose buffer the C library grows; Text flushes it before copying so pending output is
 * included.
 */
#include "TextOutput.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Framework/LinkEventViewerLogger.h"
#include "Framework/WolPatternsEventViewerLogger.h"

namespace simulator {
namespace {

// Each code unit below 0x80 is kept as it is; for example, u'é' (0xE9) becomes '?'.
char NarrowCharacter(char16_t character) { return character < 0x80 ? static_cast<char>(character) : '?'; }

std::string HeadingText(const char* title) { return std::string("==== ") + title + " ===="; }

// A little-endian 32-bit value of the entry's dump data.
uint32_t DumpWord(const std::vector<uint8_t>& data, size_t at)
{
    // Reads the bytes at `at` to `at`+3, lowest first: 01 00 00 00 gives 1.
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

}  // namespace

void Heading(std::FILE* out, const char* title) { std::fprintf(out, "\n%s\n", HeadingText(title).c_str()); }

DumpSections FindDumpSections(const std::string& dump)
{
    DumpSections sections;
    // Pointers to members let one loop fill each field from its title.
    const struct {
        const char* title;
        size_t DumpSections::*line;
    } headings[] = {
        {sc_bannerViewTitle, &DumpSections::bannerView},
        {sc_descriptionViewTitle, &DumpSections::descriptionView},
        {sc_objectInfoViewTitle, &DumpSections::objectInfoView},
        {sc_attributesStoreTitle, &DumpSections::attributesStore},
        {sc_eventLogTitle, &DumpSections::eventLog},
        {sc_cleanupTraceTitle, &DumpSections::cleanupTrace},
    };
    size_t number = 0;
    // Lines are split on '\n', and a last line without one is still counted.
    for (size_t start = 0; start < dump.size();) {
        const size_t end = dump.find('\n', start);
        const std::string line = dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ++number;
        for (const auto& heading : headings) {
            // Only the first line matching a title is taken, so a later line repeating a heading
            // does not move that part.
            if (sections.*heading.line == 0 && line == HeadingText(heading.title)) {
                sections.*heading.line = number;
            }
        }
        // The node's name in the banner view, before the next view begins.
        if (sections.bannerView != 0 && sections.descriptionView == 0 && sections.componentLog == 0 &&
            line == sc_componentLogNode) {
            sections.componentLog = number;
        }
        // With no newline left, the loop ends after this line; a trailing '\n' does not add an
        // empty line.
        start = end == std::string::npos ? dump.size() : end + 1;
    }
    return sections;
}

std::string EventLogMeaning(const platform::error_log::WrittenEntry& entry)
{
    // A wake entry's text names its sources, and is given with its meaning.
    const struct {
        ULONG code;
        const char* meaning;
        bool withText;
    } meanings[] = {
        {framework::sc_eventLinkDown, "link down (or unknown)", false},
        {framework::sc_eventLinkUp10Full, "link up at 10 Mb/s, full duplex", false},
        {framework::sc_eventLinkUp10Half, "link up at 10 Mb/s, half (or unknown) duplex", false},
        {framework::sc_eventLinkUp100Full, "link up at 100 Mb/s, full duplex", false},
        {framework::sc_eventLinkUp100Half, "link up at 100 Mb/s, half (or unknown) duplex", false},
        {framework::sc_eventLinkUp1000, "link up at 1 Gb/s (any duplex)", false},
        {framework::sc_eventLinkUp2500, "link up at 2.5 Gb/s (any duplex)", false},
        {framework::sc_eventWakeSourcesRequested, "the wake sources the system asked for", true},
        {framework::sc_eventWakeSourcesArmedForS5, "the wake sources armed for S5", true},
        {framework::sc_eventWakeTriggered, "what woke the system", true},
    };
    // errorCode is compared as ULONG, the type of the known codes.
    const ULONG code = static_cast<ULONG>(entry.errorCode);
    for (const auto& known : meanings) {
        if (known.code != code) {
            continue;
        }
        if (!known.withText) {
            return known.meaning;
        }
        // Only the first string is shown, in quotes; with no strings it shows "".
        return std::string(known.meaning) + ": \"" + (entry.strings.empty() ? "" : Narrow(entry.strings[0])) + "\"";
    }
    // Any other code is taken as a component failure, and the 96 bytes hold the status text and
    // the source suffix.
    char text[96];
    std::snprintf(text, sizeof(text), "a component's failure, status 0x%08X", static_cast<unsigned>(code));
    std::string meaning = text;
    if (entry.dumpData.size() == 2 * sizeof(uint32_t)) {
        std::snprintf(text, sizeof(text), " (source file %u, line %u)", static_cast<unsigned>(DumpWord(entry.dumpData, 4)),
                      static_cast<unsigned>(DumpWord(entry.dumpData, 0)));
        meaning += text;
    }
    return meaning;
}

std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (char16_t character : text) {
        narrow.push_back(NarrowCharacter(character));
    }
    return narrow;
}

std::string Narrow(const kstd::WString& text)
{
    std::string narrow;
    for (ULONG64 i = 0; i < text.GetLength(); ++i) {
        narrow.push_back(NarrowCharacter(text.GetBuffer()[i]));
    }
    return narrow;
}

void StreamDumpWriter::Write(const WCHAR* text, SIZE_T byteCount)
{
    if (text == nullptr) {
        return;
    }
    // byteCount is in bytes, so it is divided by the character size; an odd trailing byte is
    // dropped.
    for (SIZE_T i = 0; i < byteCount / sizeof(WCHAR); ++i) {
        std::fputc(NarrowCharacter(text[i]), m_stream);
    }
}

// open_memstream stores the buffer pointer and size into m_buffer and m_size, which are declared
// before m_stream and so are initialised first.
TextBuffer::TextBuffer() : m_stream(open_memstream(&m_buffer, &m_size)) {}

TextBuffer::~TextBuffer()
{
    if (m_stream != nullptr) {
        // Closing the stream finalises the buffer, so the buffer is freed only afterwards.
        std::fclose(m_stream);
    }
    std::free(m_buffer);
}

std::string TextBuffer::Text()
{
    std::fflush(m_stream);
    // Copies exactly the m_size bytes the flush left in the buffer.
    return std::string(m_buffer != nullptr ? m_buffer : "", m_size);
}

}  // namespace simulator
