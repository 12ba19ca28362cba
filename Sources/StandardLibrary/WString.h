#pragma once
// The driver's 16-bit (UTF-16) string: object names, descriptions, messages,
// dump lines and registry keyword names. Behaviour and limits: BasicString.h.
#include "StandardLibrary/BasicString.h"

namespace kstd {

class WString : public BasicString<WString, WCHAR> {
public:
    using BasicString::BasicString;
};

extern template class BasicString<WString, WCHAR>;

// Concatenation cannot report a status: under memory exhaustion the result
// holds what succeeded (the left operand alone, or nothing).
template <size_t N>
WString operator+(const WCHAR (&left)[N], const WString& right)
{
    WString result(left);
    result += right;
    return result;
}

template <size_t N>
WString operator+(const WString& left, const WCHAR (&right)[N])
{
    WString result(left);
    result += WString(right);
    return result;
}

inline WString operator+(const WString& left, const WString& right)
{
    WString result(left);
    result += right;
    return result;
}

}  // namespace kstd
