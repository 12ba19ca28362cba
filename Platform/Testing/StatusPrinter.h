#pragma once
// Statuses in test output: GoogleTest and stream messages show a status as its
// eight hexadecimal digits (0xC000009A), not as the bytes of an unknown type.
// Every test executable includes this header first (Tests/CMakeLists.txt), so
// all of a program's translation units print statuses the same way.
#include <ios>
#include <ostream>

#include "Platform/NtTypes.h"

inline std::ostream& operator<<(std::ostream& stream, NTSTATUS status)
{
    const std::ios_base::fmtflags flags = stream.flags();
    const char fill = stream.fill();
    const std::streamsize width = stream.width();
    stream << "0x" << std::hex << std::uppercase;
    stream.fill('0');
    stream.width(8);
    stream << static_cast<uint32_t>(status);
    stream.flags(flags);
    stream.fill(fill);
    stream.width(width);
    return stream;
}
