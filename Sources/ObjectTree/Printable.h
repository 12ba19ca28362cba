#pragma once
// The print interface of everything that writes itself into a dump:
// attributes, the attributes store and its collections, log and history
// entries, the build information. Print writes the object's text; Dump is the
// fuller form and, unless a class says otherwise, the same. Neither ends the
// text with a line break unless the text itself has one: the caller separates
// lines. Both write nothing for a format other than text (0).
#include "ObjectTree/DumpWriter.h"
#include "Platform/Ntddk.h"

class Printable {
public:
    virtual ~Printable() = default;

    virtual void Print(DumpWriter& /*writer*/, ULONG /*format*/) {}
    virtual void Dump(DumpWriter& writer, ULONG format) { Print(writer, format); }
};
