#pragma once
// Where all dump text goes, and the two line helpers every dump uses.
//
// Text is UTF-16 given as a pointer and a length in bytes (twice the character
// count); it need not be terminated. Dumps come in one format, text (0); every
// dump operation writes nothing for any other format.
#include "Platform/Ntddk.h"

constexpr ULONG sc_dumpFormatText = 0;
// The same constant under the name some callers spell it with.
constexpr ULONG DumpFormatText = sc_dumpFormatText;

class DumpWriter {
public:
    virtual ~DumpWriter() = default;

    virtual void Write(const WCHAR* text, SIZE_T byteCount) = 0;
};

// "\n" in the text format. Text is the format a caller means when it names none.
void WriteDumpNewLine(DumpWriter& writer, ULONG format = sc_dumpFormatText);
// 90 '-' and "\n" in the text format.
void WriteDumpSeparator(DumpWriter& writer, ULONG format = sc_dumpFormatText);
