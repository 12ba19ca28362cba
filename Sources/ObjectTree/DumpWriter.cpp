/*
 * Writes the line break and the separator line of the text format, passing byte counts that leave
 * out each literal's terminator; both write nothing for any other format.
 */
#include "ObjectTree/DumpWriter.h"

namespace {

constexpr WCHAR sc_newLine[] = u"\n";
constexpr WCHAR sc_separator[] =
    u"------------------------------------------------------------------------------------------\n";
static_assert(sizeof(sc_separator) / sizeof(WCHAR) - 1 == 91, "90 dashes and a line break");

}  // namespace

void WriteDumpNewLine(DumpWriter& writer, ULONG format)
{
    if (format != sc_dumpFormatText) {
        return;
    }
    // One character: (2 - 1) * 2 = 2 bytes.
    writer.Write(sc_newLine, (sizeof(sc_newLine) / sizeof(WCHAR) - 1) * sizeof(WCHAR));
}

void WriteDumpSeparator(DumpWriter& writer, ULONG format)
{
    if (format != sc_dumpFormatText) {
        return;
    }
    writer.Write(sc_separator, (sizeof(sc_separator) / sizeof(WCHAR) - 1) * sizeof(WCHAR));
}
