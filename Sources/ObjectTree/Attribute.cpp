/*
 * Writes an attribute's text dump line: its name, then either the prefix and its value text or the
 * invalid marker. Each piece is written as a byte count of UTF-16 code units, with no terminating
 * null.
 */
#include "ObjectTree/Attribute.h"

namespace {

constexpr WCHAR sc_isInvalid[] = u" Is invalid";

// A string without a buffer is written as the empty text.
void WriteText(DumpWriter& writer, const kstd::WString& text)
{
    static constexpr WCHAR sc_noText[] = u"";
    writer.Write(text.GetBuffer() != nullptr ? text.GetBuffer() : sc_noText, text.GetLength() * sizeof(WCHAR));
}

}  // namespace

Attribute::Attribute(const kstd::WString& name) : m_name(name) {}

void Attribute::Print(DumpWriter& writer, ULONG format)
{
    if (format != sc_dumpFormatText) {
        return;
    }
    PrintNameValue(writer);
}

void Attribute::PrintNameValue(DumpWriter& writer)
{
    PrintWithPrefix(writer, u" = ");
}

void Attribute::PrintPieces(DumpWriter& writer, const WCHAR* prefix, SIZE_T prefixLength)
{
    WriteText(writer, m_name);
    if (!m_valid) {
        // The byte count leaves out the literal's terminating null: the element count minus one,
        // times the size of a WCHAR.
        writer.Write(sc_isInvalid, (sizeof(sc_isInvalid) / sizeof(WCHAR) - 1) * sizeof(WCHAR));
        return;
    }
    writer.Write(prefix, prefixLength * sizeof(WCHAR));
    WriteText(writer, ValueText());
}
