#pragma once
// One statistics counter of an event source as a dump line: its name, " = "
// and the value in decimal, then "\n". The counter is read atomically.
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/NumberAttribute.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace os_services {

inline void DumpCounter(DumpWriter& writer, const kstd::WString& name, LONG64 volatile& counter)
{
    NumberAttribute<> attribute(name, static_cast<ULONG64>(InterlockedCompareExchange64(&counter, 0, 0)), 10);
    attribute.Print(writer, sc_dumpFormatText);
    WriteDumpNewLine(writer, sc_dumpFormatText);
}

}  // namespace os_services
