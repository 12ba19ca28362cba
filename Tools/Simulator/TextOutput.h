#pragma once
// The simulator's text: the driver's 16-bit texts narrowed for the console
// (characters beyond ASCII as '?'), a dump writer that prints, and text
// printed into memory.
#include <cstdio>
#include <string>

#include "ObjectTree/DumpWriter.h"
#include "StandardLibrary/WString.h"

namespace simulator {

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
