#include "TextOutput.h"

#include <cstdlib>

namespace simulator {
namespace {

char NarrowCharacter(char16_t character) { return character < 0x80 ? static_cast<char>(character) : '?'; }

}  // namespace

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
    for (SIZE_T i = 0; i < byteCount / sizeof(WCHAR); ++i) {
        std::fputc(NarrowCharacter(text[i]), m_stream);
    }
}

TextBuffer::TextBuffer() : m_stream(open_memstream(&m_buffer, &m_size)) {}

TextBuffer::~TextBuffer()
{
    if (m_stream != nullptr) {
        std::fclose(m_stream);
    }
    std::free(m_buffer);
}

std::string TextBuffer::Text()
{
    std::fflush(m_stream);
    return std::string(m_buffer != nullptr ? m_buffer : "", m_size);
}

}  // namespace simulator
