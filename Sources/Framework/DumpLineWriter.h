#pragma once
// A dump writer that cuts the text it is given into lines and hands each line,
// without its line feed, to a callback: how dumps reach the trace, one message
// per line. An empty line is handed on as a single line feed; text after the
// last line feed stays in the current line and is not handed on.
//
// It belongs to the one call that builds it and takes no lock. A character
// that finds no memory is left out of its line.
#include "ObjectTree/DumpWriter.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class DumpLineWriter final : public DumpWriter {
public:
    using LineCallback = void (*)(const kstd::SharedPointer<kstd::WString>& name, const kstd::WString& line);
    using LineSink = void (*)(const kstd::WString& line);

    DumpLineWriter(kstd::SharedPointer<kstd::WString>&& name, LineCallback lineCallback);
    ~DumpLineWriter() override = default;

    DumpLineWriter(const DumpLineWriter&) = delete;
    DumpLineWriter& operator=(const DumpLineWriter&) = delete;

    void Write(const WCHAR* text, SIZE_T byteCount) override;
    // Write, answering the number of characters consumed: half the byte count,
    // 0 for an absent text.
    SIZE_T WriteCharacters(const WCHAR* text, SIZE_T byteCount);
    // Every character consumed so far, line feeds and NULs included.
    ULONG64 GetCharactersWritten() const { return m_charactersWritten; }
    // Hands the current line on; the line stays until the next character replaces it.
    void EmitLine();

    const kstd::WString& GetCurrentLine() const { return m_currentLine; }

private:
    ULONG64 m_charactersWritten = 0;
    kstd::WString m_currentLine;
    bool m_atLineStart = true;
    kstd::SharedPointer<kstd::WString> m_name;
    // Never set in this driver: the line callback is used.
    LineSink m_lineSink = nullptr;
    LineCallback m_lineCallback;
};
