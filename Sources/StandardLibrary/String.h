#pragma once
// The driver's 8-bit string, used for the identifiers of the in-flight
// recorder logs. Behaviour and limits: BasicString.h.
#include "StandardLibrary/BasicString.h"

namespace kstd {

class String : public BasicString<String, CHAR> {
public:
    using BasicString::BasicString;
};

extern template class BasicString<String, CHAR>;

// Under memory exhaustion the result holds what succeeded.
template <size_t N>
String operator+(const String& left, const CHAR (&right)[N])
{
    String result(left);
    result += String(right);
    return result;
}

}  // namespace kstd
