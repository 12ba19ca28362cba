#pragma once
// Writes text pieces to a dump writer: a literal without its terminator, or a
// string's characters (a string without a buffer as the empty text).
#include <cstddef>

#include "ObjectTree/DumpWriter.h"
#include "StandardLibrary/WString.h"

template <size_t N>
inline void WriteDumpText(DumpWriter& writer, const WCHAR (&literal)[N])
{
    writer.Write(literal, (N - 1) * sizeof(WCHAR));
}

inline void WriteDumpText(DumpWriter& writer, const kstd::WString& text)
{
    static const WCHAR sc_noText[] = u"";
    if (text.GetBuffer() == nullptr) {
        writer.Write(sc_noText, 0);
        return;
    }
    writer.Write(text.GetBuffer(), text.GetLength() * sizeof(WCHAR));
}
