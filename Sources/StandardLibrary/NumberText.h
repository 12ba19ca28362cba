#pragma once
// Every number the driver prints goes through ToWString; durations and the
// local wall-clock time through the time texts below. None of them reports a
// status: when memory runs out the text comes back empty or shortened.
#include <type_traits>

#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace kstd {

// value in radix (2 or more); digit values from letterBase on are written as
// "A", "B", ... (callers pass 10, giving upper-case hexadecimal).
template <typename T>
struct NumberFormat {
    T value;
    T radix;
    std::conditional_t<sizeof(T) == 1, UINT8, UINT16> letterBase;
};

// Digits without leading zeros, "-" in front of a negative value.
template <typename T>
WString ToWString(const NumberFormat<T>& format);

extern template WString ToWString<UINT8>(const NumberFormat<UINT8>&);
extern template WString ToWString<INT16>(const NumberFormat<INT16>&);
extern template WString ToWString<UINT16>(const NumberFormat<UINT16>&);
extern template WString ToWString<INT32>(const NumberFormat<INT32>&);
extern template WString ToWString<UINT32>(const NumberFormat<UINT32>&);
extern template WString ToWString<INT64>(const NumberFormat<INT64>&);
extern template WString ToWString<UINT64>(const NumberFormat<UINT64>&);

// text with "0"s in front up to width characters; text itself when it is at
// least that long.
WString ZeroPad(const WString& text, ULONG64 width);

// Local time as hour, minute, second and milliseconds, each without leading
// zeros, joined by separator ("9:5:30:7").
WString LocalTimeToWString(const WString& separator);

// Durations: hours (not reduced to a day), minutes, seconds, milliseconds and,
// for the first form, microseconds, joined by separator ("1:2:3:4:5").
WString MicrosecondsToWString(ULONG64 microseconds, const WString& separator);
WString MillisecondsToWString(ULONG64 milliseconds, const WString& separator);

inline bool AreAllBitsSet(ULONG value, ULONG mask) { return (value & mask) == mask; }

}  // namespace kstd
