#pragma once
// One statistics counter of an event source as a dump line: its name, " = "
// and the value in decimal, then "\n". The counter is read untorn.
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/NumberAttribute.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/WString.h"

namespace os_services {

inline void DumpCounter(DumpWriter& writer, const kstd::WString& name, const kstd::InterlockedULong64& counter)
{
    NumberAttribute<> attribute(name, counter.Load(), 10);
    attribute.Print(writer, sc_dumpFormatText);
    WriteDumpNewLine(writer, sc_dumpFormatText);
}

}  // namespace os_services
