/*
 * Splits written UTF-16 text into lines. Every character is counted and NULs are dropped. A line
 * feed passes the current line to the callback and marks the next character as the start of a new
 * line.
 */
#include "Framework/DumpLineWriter.h"

#include "StandardLibrary/Move.h"

namespace {

constexpr WCHAR sc_lineFeed = u'\n';
constexpr WCHAR sc_nul = u'\0';

}  // namespace

DumpLineWriter::DumpLineWriter(kstd::SharedPointer<kstd::WString>&& name, LineCallback lineCallback)
    : m_name(kstd::move(name)), m_lineCallback(lineCallback)
{
}

void DumpLineWriter::Write(const WCHAR* text, SIZE_T byteCount) { (void)WriteCharacters(text, byteCount); }

SIZE_T DumpLineWriter::WriteCharacters(const WCHAR* text, SIZE_T byteCount)
{
    if (text == nullptr) {
        return 0;
    }
    const SIZE_T count = byteCount / sizeof(WCHAR);
    for (SIZE_T i = 0; i < count; ++i) {
        const WCHAR character = text[i];
        ++m_charactersWritten;
        if (character == sc_lineFeed) {
            // Only a line feed at the start of a line replaces the old text with the line feed
            // itself, so an empty line is not handed on as a repeat of the previous one.
            if (m_atLineStart) {
                (void)m_currentLine.Assign(&character, 1);
            }
            EmitLine();
            m_atLineStart = true;
        } else if (character == sc_nul) {
            continue;
        } else if (m_atLineStart) {
            (void)m_currentLine.Assign(&character, 1);
            m_atLineStart = false;
        } else {
            (void)m_currentLine.Append(&character, 1);
        }
    }
    return count;
}

void DumpLineWriter::EmitLine()
{
    // The callback is used only when a name is present; otherwise the sink, when set, gets the
    // bare line.
    if (m_lineCallback != nullptr && m_name) {
        m_lineCallback(m_name, m_currentLine);
    } else if (m_lineSink != nullptr) {
        m_lineSink(m_currentLine);
    }
}
