#pragma once
// Pool tags as four-character constants: the first character lands in the most
// significant byte, so a pool dump (which prints the bytes in memory order)
// shows the text reversed, for example "rtsk" for "kstr".
#include "Platform/Ntddk.h"

namespace kstd {

constexpr ULONG MakePoolTag(const char (&text)[5])
{
    return (ULONG(UCHAR(text[0])) << 24) | (ULONG(UCHAR(text[1])) << 16) | (ULONG(UCHAR(text[2])) << 8) |
           ULONG(UCHAR(text[3]));
}

}  // namespace kstd
