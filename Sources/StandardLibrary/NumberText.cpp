/*
 * Turns numbers, durations and the local clock time into wide text. ToWString is the one digit
 * writer, and the time texts build on it through Decimal. ZeroPad fills from a fixed run of zeros.
 * Each function appends pieces with +=, so running out of memory gives empty or shortened text and
 * no status.
 */
#include "StandardLibrary/NumberText.h"

namespace kstd {

namespace {

// Enough zeros for one step of padding; longer pads take several steps.
constexpr WCHAR sc_zeros[] = u"00000000000000000000000000000000";
// The number of zeros, without the terminating null.
constexpr ULONG64 sc_zerosLength = sizeof(sc_zeros) / sizeof(WCHAR) - 1;

// Plain base ten; letterBase 10 is never reached because decimal digits stay below 10.
WString Decimal(ULONG64 value) { return ToWString(NumberFormat<ULONG64>{value, 10, 10}); }

}  // namespace

// Counts the digits in a first pass and sizes the text, then writes the digits from the last
// position backwards in a second pass over the same divisions.
template <typename T>
WString ToWString(const NumberFormat<T>& format)
{
    using Magnitude = std::make_unsigned_t<T>;

    WString text;
    // A radix below 2 has no digits (0 would divide by zero, 1 never ends).
    if (format.radix < 2) {
        return text;
    }
    if (format.value == 0) {
        text.Resize(1);
        text[0] = u'0';
        return text;
    }

    bool negative = false;
    Magnitude magnitude = static_cast<Magnitude>(format.value);
    if constexpr (std::is_signed_v<T>) {
        if (format.value < 0) {
            negative = true;
            // Unsigned negation: also right for the type's minimum.
            magnitude = static_cast<Magnitude>(Magnitude(0) - magnitude);
        }
    }
    const Magnitude radix = static_cast<Magnitude>(format.radix);

    // Reserves one leading place for the minus sign.
    ULONG64 count = negative ? 1 : 0;
    for (Magnitude rest = magnitude; rest != 0; rest = static_cast<Magnitude>(rest / radix)) {
        ++count;
    }
    // When this fails the digits land in the spare character and the text stays empty.
    text.Resize(count);

    ULONG64 index = count;
    for (Magnitude rest = magnitude; rest != 0; rest = static_cast<Magnitude>(rest / radix)) {
        ULONG64 digit = rest % radix;
        --index;
        // For example, -255 in radix 16 gives a count of 3, then F at index 2 and F at index 1,
        // and '-' goes at index 0, making "-FF". With letterBase 10, digit 11 becomes 'A'+1, which
        // is 'B'.
        text[index] = digit < 10 ? WCHAR(u'0' + digit) : WCHAR(u'A' + (digit - format.letterBase));
    }
    if (negative) {
        text[0] = u'-';
    }
    return text;
}

template WString ToWString<UINT8>(const NumberFormat<UINT8>&);
template WString ToWString<INT16>(const NumberFormat<INT16>&);
template WString ToWString<UINT16>(const NumberFormat<UINT16>&);
template WString ToWString<INT32>(const NumberFormat<INT32>&);
template WString ToWString<UINT32>(const NumberFormat<UINT32>&);
template WString ToWString<INT64>(const NumberFormat<INT64>&);
template WString ToWString<UINT64>(const NumberFormat<UINT64>&);

WString ZeroPad(const WString& text, ULONG64 width)
{
    if (text.GetLength() >= width) {
        return text;
    }
    // For example, "7" padded to width 3 gives a pad of 2, taken as one step of two zeros.
    ULONG64 pad = width - text.GetLength();
    WString result;
    ULONG64 step = pad < sc_zerosLength ? pad : sc_zerosLength;
    (void)result.Assign(sc_zeros, step);
    // Further steps only while the string holds every zero so far.
    for (ULONG64 done = step; done < pad && result.GetLength() == done; done += step) {
        step = pad - done < sc_zerosLength ? pad - done : sc_zerosLength;
        (void)result.Append(sc_zeros, step);
    }
    result += text;
    return result;
}

WString LocalTimeToWString(const WString& separator)
{
    LARGE_INTEGER systemTime;
    LARGE_INTEGER localTime;
    TIME_FIELDS fields;
    KeQuerySystemTimePrecise(&systemTime);
    ExSystemTimeToLocalTime(&systemTime, &localTime);
    RtlTimeToTimeFields(&localTime, &fields);

    // The time fields are short integers, so the INT16 form is used.
    WString text = ToWString(NumberFormat<INT16>{fields.Hour, 10, 10});
    text += separator;
    text += ToWString(NumberFormat<INT16>{fields.Minute, 10, 10});
    text += separator;
    text += ToWString(NumberFormat<INT16>{fields.Second, 10, 10});
    text += separator;
    text += ToWString(NumberFormat<INT16>{fields.Milliseconds, 10, 10});
    return text;
}

WString MicrosecondsToWString(ULONG64 microseconds, const WString& separator)
{
    // For example, 5005 microseconds gives the millisecond text for 5, then the separator and "5".
    WString text = MillisecondsToWString(microseconds / 1000, separator);
    text += separator;
    text += Decimal(microseconds % 1000);
    return text;
}

WString MillisecondsToWString(ULONG64 milliseconds, const WString& separator)
{
    // For example, 3723004 ms gives 3723 seconds and 62 minutes, so the text reads hours 1,
    // minutes 2, seconds 3 and milliseconds 4.
    ULONG64 totalSeconds = milliseconds / 1000;
    ULONG64 totalMinutes = totalSeconds / 60;
    ULONG64 hours = totalMinutes / 60;

    WString text = Decimal(hours);
    text += separator;
    text += Decimal(totalMinutes % 60);
    text += separator;
    text += Decimal(totalSeconds % 60);
    text += separator;
    text += Decimal(milliseconds % 1000);
    return text;
}

}  // namespace kstd
